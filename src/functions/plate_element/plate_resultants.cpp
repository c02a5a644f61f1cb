/*
 * Recovers an element's membrane forces, moments and shears from its global nodal displacements.
 * Each triangle's displacements are turned into its own frame, converted to strains and
 * curvatures, and multiplied by the material matrices. The results are then rotated into the frame
 * of triangle 0 1 2 and averaged by area, a quadrilateral using the split 0 1 2 and 0 2 3. The
 * displacement vector must hold seven entries for each node, in the order of `node_ids`.
 */
#include "functions/plate_element/plate_resultants.h"

#include <array>
#include <limits>

#include <fmt/format.h>

#include "functions/plate_element/shell_triangle.h"

namespace keld::plate_element {

namespace {

// Resultants of one triangle in its own frame, with the frame.
struct TriangleResultants {
  Eigen::Matrix2d n;  // membrane tensor [[nx, nxy], [nxy, ny]]
  Eigen::Matrix2d m;  // moment tensor [[mx, mxy], [mxy, my]]
  Eigen::Vector2d q;  // (qx, qy)
  Eigen::Vector3d ex;
  Eigen::Vector3d ey;
  double area = 0.0;
};

// Takes (x, y, xy) components; the full symmetric form lets a change of axes be written as R · t ·
// Rᵀ.
Eigen::Matrix2d tensor(const Eigen::Vector3d& v) {
  Eigen::Matrix2d t;
  t << v[0], v[2], v[2], v[1];
  return t;
}

// Stiffness modifiers applied to the finished resultants, which are linear in stiffness: at equal
// displacements a bending factor of 0.5 halves the moments.
struct Factors {
  double membrane = 1.0;
  double bending = 1.0;
  double shear = 1.0;
};

std::expected<TriangleResultants, std::string> triangle_resultants(
    const PlateElement& plate, const std::array<Eigen::Vector3d, 3>& corners, const std::array<int, 3>& nodes,
    const std::optional<OrthotropicPlateMaterial>& orthotropic, double e_mod, double nu, PlateTheory theory,
    const Factors& factors, const Eigen::Ref<const Eigen::VectorXd>& u) {
  const std::expected<PlateGeometry, std::string> g = triangle_geometry(corners[0], corners[1], corners[2], plate);
  if (!g) return std::unexpected(g.error());
  Eigen::Matrix<double, 18, 1> shell;
  // Drops the warping entry and picks the triangle's corners: in triangle 0 2 3, corner 1 is
  // element node 2, so entries 14 to 19 of `u` go to 6 to 11.
  for (int i = 0; i < 3; ++i) shell.segment<6>(6 * i) = u.segment<6>(7 * nodes[static_cast<std::size_t>(i)]);
  const Eigen::Matrix<double, 18, 1> local = plate_transform_3d(g->ex, g->ey, g->ez) * shell;
  Eigen::Matrix<double, 6, 1> u_m;
  for (std::size_t i = 0; i < kMembraneDofs.size(); ++i) u_m[static_cast<Eigen::Index>(i)] = local[kMembraneDofs[i]];
  Eigen::Matrix<double, 9, 1> u_b;
  for (std::size_t i = 0; i < kBendingDofs.size(); ++i) u_b[static_cast<Eigen::Index>(i)] = local[kBendingDofs[i]];

  const double t = plate.thickness;
  const Eigen::Vector3d n =
      t * membrane_constitutive(plate.plane_state, orthotropic, e_mod, nu) * cst_b_matrix(g->corners) * u_m;
  // Bending stiffness grows with the cube of thickness: t = 0.2 m gives a factor of 0.008 / 12,
  // about 6.7e-4 m³.
  const Matrix3 d_b = bending_constitutive(orthotropic, e_mod, nu) * (t * t * t / 12.0);
  Eigen::Vector3d m;
  Eigen::Vector2d q = Eigen::Vector2d::Zero();
  if (theory == PlateTheory::Kirchhoff) {
    // Curvature varies across this triangle, so it is sampled at the centroid, area coordinates
    // (1/3, 1/3).
    m = d_b * dkt_b_matrix(dkt_geometry(g->corners), g->corners, 1.0 / 3.0, 1.0 / 3.0) * u_b;
    // No shear strain: the element alone has no shear to give (a membrane's
    // is zero all the same).
    if (plate.behavior == PlateBehavior::Shell) q.setConstant(std::numeric_limits<double>::quiet_NaN());
  } else {
    const ShapeGradients gradients = linear_shape_gradients(g->corners);
    m = d_b * mindlin_curvature_matrix(gradients) * u_b;
    const std::array<double, 2> shear = shear_moduli(orthotropic, e_mod, nu);
    // 5/6 is the usual shear correction for a plate whose shear strain is taken as constant
    // through the thickness.
    const Eigen::Vector2d d_s(5.0 / 6.0 * shear[0] * t, 5.0 / 6.0 * shear[1] * t);
    q = factors.shear * d_s.asDiagonal() * (shear_gap_matrix(g->corners, gradients) * u_b);
  }
  return TriangleResultants{.n = factors.membrane * tensor(n),
                            .m = factors.bending * tensor(m),
                            .q = q,
                            .ex = g->ex,
                            .ey = g->ey,
                            .area = 0.5 * (corners[1] - corners[0]).cross(corners[2] - corners[0]).norm()};
}

}  // namespace

std::expected<PlateResultants, std::string> element_resultants(const PlateElement& plate,
                                                               std::span<const Eigen::Vector3d> coords,
                                                               const std::optional<OrthotropicPlateMaterial>& orthotropic,
                                                               double e_mod, double nu,
                                                               const Eigen::Ref<const Eigen::VectorXd>& u) {
  const std::size_t count = plate.node_ids.size();
  // Must come before the corners are read below; it also keeps count - 2 at 1 or 2, within the
  // triangle table.
  if (count != 3 && count != 4) return std::unexpected(fmt::format(kUnsupportedNodeCount, plate.id, count));
  const std::expected<PlateGeometry, std::string> frame = triangle_geometry(coords[0], coords[1], coords[2], plate);
  if (!frame) return std::unexpected(triangle_error(plate, {0, 1, 2}, frame.error()));

  const PlateStiffnessModifiers modifiers = plate.stiffness_modifiers.value_or(PlateStiffnessModifiers{});
  const bool shell = plate.behavior == PlateBehavior::Shell;
  // Without shell behavior the moments and shears are multiplied by zero, whatever the rotations
  // in `u`.
  const Factors factors{.membrane = modifiers.membrane,
                        .bending = shell ? modifiers.bending : 0.0,
                        .shear = shell ? modifiers.shear : 0.0};
  // Resolved once from all corners, so both triangles of a quadrilateral use the same theory.
  const PlateTheory theory = resolve_theory(plate, coords);

  constexpr std::array<std::array<int, 3>, 2> kTriangles{{{0, 1, 2}, {0, 2, 3}}};
  Eigen::Matrix2d n = Eigen::Matrix2d::Zero();
  Eigen::Matrix2d m = Eigen::Matrix2d::Zero();
  Eigen::Vector2d q = Eigen::Vector2d::Zero();
  double weight = 0.0;
  for (std::size_t k = 0; k < count - 2; ++k) {
    const std::array<int, 3>& c = kTriangles[k];
    const std::expected<TriangleResultants, std::string> r =
        triangle_resultants(plate, {coords[c[0]], coords[c[1]], coords[c[2]]}, c, orthotropic, e_mod, nu, theory,
                            factors, u);
    if (!r) return std::unexpected(triangle_error(plate, c, r.error()));
    // rot(i, j): the element's axis i against the triangle's axis j.
    Eigen::Matrix2d rot;
    // For the first triangle this is the identity. If the triangle's axes are turned by 90°, a
    // pure nx of 10 there becomes ny = 10 in the element's frame.
    rot << frame->ex.dot(r->ex), frame->ex.dot(r->ey), frame->ey.dot(r->ex), frame->ey.dot(r->ey);
    n += r->area * rot * r->n * rot.transpose();
    m += r->area * rot * r->m * rot.transpose();
    // An undefined (NaN) shear passes through this sum to qx and qy, while the separate sums for n
    // and m stay usable.
    q += r->area * rot * r->q;
    weight += r->area;
  }
  if (weight > 0.0) {
    // Larger triangles count for more: mx of 4 on 1 m² and 8 on 3 m² average to 28 / 4 = 7.
    n /= weight;
    m /= weight;
    q /= weight;
  }
  return PlateResultants{.nx = n(0, 0), .ny = n(1, 1), .nxy = n(0, 1), .mx = m(0, 0), .my = m(1, 1),
                         .mxy = m(0, 1), .qx = q[0], .qy = q[1]};
}

}  // namespace keld::plate_element
