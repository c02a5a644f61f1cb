#include "functions/plate_element/plate_element.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace keld::plate_element {

namespace {

constexpr double kZeroShearModulusTolerance = 1e-9;  // Pa

// `Auto` takes the discrete Kirchhoff triangle for an element thinner than
// this share of its diameter; see resolve_theory.
constexpr double kThinElementRatio = 0.5;

// The quadrilateral's triangles: both splits, along 0–2 and along 1–3.
constexpr std::array<std::array<int, 3>, 4> kQuadTriangles{{{0, 1, 2}, {0, 2, 3}, {1, 2, 3}, {1, 3, 0}}};

double triangle_area(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c) {
  return 0.5 * (b - a).cross(c - a).norm();
}

}  // namespace

double element_diameter(std::span<const Eigen::Vector3d> coords) {
  double diameter = 0.0;
  for (std::size_t i = 0; i < coords.size(); ++i) {
    for (std::size_t j = i + 1; j < coords.size(); ++j) diameter = std::max(diameter, (coords[i] - coords[j]).norm());
  }
  return diameter;
}

double element_area(std::span<const Eigen::Vector3d> coords, std::size_t node_count) {
  if (node_count == 3) return triangle_area(coords[0], coords[1], coords[2]);
  if (node_count == 4) return triangle_area(coords[0], coords[1], coords[2]) + triangle_area(coords[0], coords[2], coords[3]);
  return 0.0;
}

std::expected<double, std::string> poisson_ratio(const Material& material) {
  if (std::abs(material.g_mod) <= kZeroShearModulusTolerance) {
    return std::unexpected(fmt::format(kZeroShearModulus, material.id));
  }
  return material.e_mod / (2.0 * material.g_mod) - 1.0;
}

// The shear-deformable triangle takes its transverse shear from the shear
// gaps of linear fields, which cannot all vanish under pure bending: a
// parasitic shear energy of relative size ~ (h/t)² locks the element when it
// is thin against its own size h. On a 16 × 16 quadrilateral mesh of a
// simply supported square plate it is 12 % too stiff at t/a = 0.01 and 93 %
// at t/a = 0.001. The discrete Kirchhoff triangle does not lock, but it has
// no shear deformation: on that plate of span a it misses 5.2·(t/a)² of the
// deflection, and no refinement removes it. So `Auto` weighs the thickness
// against the element's diameter h (its largest corner distance: the
// diagonal of a square cell, for the quadrilateral and for each of its
// triangles alike). On that plate, meshed 4, 8 and 16 cells a side in
// triangles or quadrilaterals with t/a from 0.001 to 0.2, the two elements'
// errors against the shear-deformable closed form cross at t/h ≈ 0.57 on
// every mesh (t/a = 0.2, 0.1, 0.05 on 4, 8, 16 cells: within 1.5 points of
// each other). Below the crossing locking takes over (t/h = 0.28: 11–13 %
// low against 2–3 %; t/h = 0.11: 12–37 % against under 2 %); above it the
// shear-deformable triangle converges to the thick plate and the Kirchhoff
// one does not (t/h = 1.1: 1.5–5 % against 5–18 %). The line sits just
// below the crossing, at t = h/2, so that a mesh fine enough to resolve
// the thickness (t/a = 1/20 on 16 cells, t/h = 0.57) keeps the shear
// deformation. Elements of one mesh may fall on either side; both triangles
// use the same nodal w, rx, ry and assemble together.
PlateTheory resolve_theory(const PlateElement& plate, std::span<const Eigen::Vector3d> coords) {
  if (plate.theory != PlateTheory::Auto) return plate.theory;
  return thin_for_its_size(plate.thickness, element_diameter(coords)) ? PlateTheory::Kirchhoff
                                                                      : PlateTheory::Mindlin;
}

bool thin_for_its_size(double thickness, double diameter) { return thickness < kThinElementRatio * diameter; }

std::string triangle_error(const PlateElement& plate, const std::array<int, 3>& c, std::string_view error) {
  const auto node = [&](int k) { return plate.node_ids.at(static_cast<std::size_t>(c[static_cast<std::size_t>(k)])); };
  if (plate.source_surface_id) {
    return fmt::format(kTriangleOfSurfacePlate, plate.id, *plate.source_surface_id, node(0), node(1), node(2), error);
  }
  return fmt::format(kTriangleOfPlate, plate.id, node(0), node(1), node(2), error);
}

Matrix18 plate_transform_3d(const Eigen::Vector3d& ex, const Eigen::Vector3d& ey, const Eigen::Vector3d& ez) {
  Matrix3 r;
  r.row(0) = ex.transpose();
  r.row(1) = ey.transpose();
  r.row(2) = ez.transpose();
  Matrix18 t = Matrix18::Zero();
  for (int block = 0; block < 6; ++block) t.block<3, 3>(3 * block, 3 * block) = r;
  return t;
}

Matrix21 embed_shell_matrix(const Matrix18& k) {
  Matrix21 out = Matrix21::Zero();
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out.block<6, 6>(7 * i, 7 * j) = k.block<6, 6>(6 * i, 6 * j);
  }
  return out;
}

std::expected<Matrix21, std::string> triangle_global_k(const std::array<Eigen::Vector3d, 3>& corners,
                                                       const PlateElement& plate, PlateBehavior behavior,
                                                       double e_mod, double nu, double thickness, double offset,
                                                       PlateTheory theory, PlaneState plane_state,
                                                       const std::optional<OrthotropicPlateMaterial>& orthotropic,
                                                       const PlateStiffnessModifiers& modifiers) {
  const std::expected<PlateGeometry, std::string> geometry =
      triangle_geometry(corners[0], corners[1], corners[2], plate);
  if (!geometry) return std::unexpected(geometry.error());
  const Matrix18 k_local = plate_local_stiffness(*geometry, behavior, theory, plane_state, orthotropic, e_mod, nu,
                                                 thickness, offset, modifiers);
  const Matrix18 t = plate_transform_3d(geometry->ex, geometry->ey, geometry->ez);
  return embed_shell_matrix(t.transpose() * k_local * t);
}

std::expected<Eigen::MatrixXd, std::string> element_global_k(const PlateElement& plate,
                                                             std::span<const Eigen::Vector3d> coords,
                                                             const std::optional<OrthotropicPlateMaterial>& orthotropic,
                                                             double e_mod, double nu) {
  const std::size_t count = plate.node_ids.size();
  if (count != 3 && count != 4) return std::unexpected(fmt::format(kUnsupportedNodeCount, plate.id, count));
  if (coords.size() != count) {
    throw std::logic_error(fmt::format("Plate {}: {} node coordinates for {} nodes.", plate.id, coords.size(), count));
  }
  const PlateStiffnessModifiers modifiers = plate.stiffness_modifiers.value_or(PlateStiffnessModifiers{});
  const PlateTheory theory = resolve_theory(plate, coords);
  const auto triangle = [&](const std::array<int, 3>& c) -> std::expected<Matrix21, std::string> {
    std::expected<Matrix21, std::string> k =
        triangle_global_k({coords[c[0]], coords[c[1]], coords[c[2]]}, plate, plate.behavior, e_mod, nu,
                          plate.thickness, plate.offset, theory, plate.plane_state, orthotropic, modifiers);
    if (!k) return std::unexpected(triangle_error(plate, c, k.error()));
    return k;
  };

  if (count == 3) {
    std::expected<Matrix21, std::string> k = triangle({0, 1, 2});
    if (!k) return std::unexpected(std::move(k.error()));
    return Eigen::MatrixXd(*k);
  }
  Eigen::MatrixXd k = Eigen::MatrixXd::Zero(28, 28);
  for (const std::array<int, 3>& corners : kQuadTriangles) {
    std::expected<Matrix21, std::string> kt = triangle(corners);
    if (!kt) return std::unexpected(std::move(kt.error()));
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) k.block<7, 7>(7 * corners[i], 7 * corners[j]) += 0.5 * kt->block<7, 7>(7 * i, 7 * j);
    }
  }
  return k;
}

}  // namespace keld::plate_element
