#pragma once
// One plate element's stiffness in global axes, in the seven-DOF layout of
// every node, and the element data that assembly, loads and results share:
// its node coordinates, its area, its material's Poisson's ratio and the
// bending theory its matrices use.
//
// Element DOF order: for the k-th node of the element (k = 0..3, in the order
// of `node_ids`) the indices 7k + c, c = 0..6 for UX, UY, UZ, RX, RY, RZ and
// warping, global axes. A triangle gives a 21 × 21 matrix, a quadrilateral a
// 28 × 28 one; the warping rows and columns are zero (plates carry no
// warping stiffness).
//
// Units (SI): coordinates and thickness m, moduli Pa; the matrix N/m on
// translations, N on translation × rotation, N·m on rotations.

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>
#include <fmt/format.h>

#include "base/lookup.h"
#include "functions/plate_element/shell_triangle.h"
#include "models/members/material.h"
#include "models/nodes/node.h"
#include "models/plates/plate_element.h"

namespace keld::plate_element {

// Format strings (fmt::format) of the element's failures.
inline constexpr std::string_view kUnknownNode = "Plate {} references unknown node {}";
inline constexpr std::string_view kUnknownMaterial = "Plate {} references unknown material {}";
inline constexpr std::string_view kZeroShearModulus = "Material {} has zero shear modulus.";
inline constexpr std::string_view kUnsupportedNodeCount =
    "Plate {} has unsupported node count {} (only triangles and quads are supported).";
// A triangle's failure (kDegenerateTriangle, kNearZeroArea) as the element
// reports it: the element, the surface that generated it (when one did) and
// the triangle's corner nodes, then the triangle's own text.
inline constexpr std::string_view kTriangleOfPlate = "Plate {} (triangle of nodes {}, {}, {}): {}";
inline constexpr std::string_view kTriangleOfSurfacePlate =
    "Plate {} of PlateSurface {} (triangle of nodes {}, {}, {}): {}";

using Matrix21 = Eigen::Matrix<double, 21, 21>;

// The coordinates of the element's nodes (global, in the order of
// `node_ids`) from a map of node id to Node (or to a pointer to one), or
// kUnknownNode for the first id the map lacks.
template <class NodeMap>
[[nodiscard]] std::expected<std::vector<Eigen::Vector3d>, std::string> plate_node_coords(const PlateElement& plate,
                                                                                        const NodeMap& nodes) {
  std::vector<Eigen::Vector3d> coords;
  coords.reserve(plate.node_ids.size());
  for (const std::uint32_t id : plate.node_ids) {
    const Node* node = base::find_record(nodes, id);
    if (node == nullptr) return std::unexpected(fmt::format(kUnknownNode, plate.id, id));
    coords.emplace_back(node->x, node->y, node->z);
  }
  return coords;
}

// Area (m²) of an element with `node_count` corners: the triangle
// (p0, p1, p2) for 3, the triangles (p0, p1, p2) and (p0, p2, p3) for 4,
// 0.0 for any other count.
[[nodiscard]] double element_area(std::span<const Eigen::Vector3d> coords, std::size_t node_count);

// ν = E/(2G) − 1 of the material, or kZeroShearModulus when |G| ≤ 1e-9.
[[nodiscard]] std::expected<double, std::string> poisson_ratio(const Material& material);

// The element's size: the largest distance between two of its corners (m).
[[nodiscard]] double element_diameter(std::span<const Eigen::Vector3d> coords);

// The theory an element's matrices and resultants use: `Mindlin` and
// `Kirchhoff` as given; `Auto` by the element's thickness against its own
// size (see the definition for where the line lies and why).
[[nodiscard]] PlateTheory resolve_theory(const PlateElement& plate, std::span<const Eigen::Vector3d> coords);

// Whether an element `diameter` across is too large for the
// shear-deformable triangle at `thickness`: more than twice as large. `Auto`
// takes the Kirchhoff triangle there, and `Mindlin` is warned of there.
[[nodiscard]] bool thin_for_its_size(double thickness, double diameter);

// The failure `error` of the element's triangle on its corners `c`
// (indexes into `node_ids`) with the element and the triangle named
// (kTriangleOfPlate, kTriangleOfSurfacePlate).
[[nodiscard]] std::string triangle_error(const PlateElement& plate, const std::array<int, 3>& c,
                                         std::string_view error);

// Block diagonal of six copies of R (rows ex, ey, ez): local = T · global
// for the translations and the rotations of each corner.
[[nodiscard]] Matrix18 plate_transform_3d(const Eigen::Vector3d& ex, const Eigen::Vector3d& ey,
                                          const Eigen::Vector3d& ez);

// The six-DOF matrix of a triangle in the seven-DOF layout: entry
// (6i + a, 6j + b) goes to (7i + a, 7j + b); the warping rows and columns
// 7i + 6 are zero.
[[nodiscard]] Matrix21 embed_shell_matrix(const Matrix18& k);

// The global 21 × 21 matrix of the triangle p1, p2, p3: Tᵀ K_l T with K_l
// the local stiffness of plate_local_stiffness, embedded in the seven-DOF
// layout. `theory` is already resolved; the frame takes the element's
// `local_x_direction`. The triangle's geometry error is returned unchanged.
[[nodiscard]] std::expected<Matrix21, std::string> triangle_global_k(
    const std::array<Eigen::Vector3d, 3>& corners, const PlateElement& plate, PlateBehavior behavior,
    double e_mod, double nu, double thickness, double offset, PlateTheory theory, PlaneState plane_state,
    const std::optional<OrthotropicPlateMaterial>& orthotropic, const PlateStiffnessModifiers& modifiers);

// The element's global matrix (21 × 21 for 3 nodes, 28 × 28 for 4) from its
// node coordinates, the material's orthotropic data, E and ν (from
// poisson_ratio). A quadrilateral is the mean of its two splits: half of
// each of the triangles (0, 1, 2), (0, 2, 3), (1, 2, 3), (1, 3, 0), each in
// its own frame. The first triangle error is returned, naming the element
// and the triangle (triangle_error); any other node count gives
// kUnsupportedNodeCount.
[[nodiscard]] std::expected<Eigen::MatrixXd, std::string> element_global_k(
    const PlateElement& plate, std::span<const Eigen::Vector3d> coords,
    const std::optional<OrthotropicPlateMaterial>& orthotropic, double e_mod, double nu);


// The element's material and its Poisson's ratio (poisson_ratio), from a
// map of material id to the record (or to a pointer to one):
// kUnknownMaterial, then kZeroShearModulus.
struct PlateMaterial {
  const Material* material = nullptr;
  double nu = 0.0;
};
template <class MaterialMap>
[[nodiscard]] std::expected<PlateMaterial, std::string> plate_material(const PlateElement& plate,
                                                                       const MaterialMap& materials) {
  const Material* material = base::find_record(materials, plate.material);
  if (material == nullptr) return std::unexpected(fmt::format(kUnknownMaterial, plate.id, plate.material));
  const std::expected<double, std::string> nu = poisson_ratio(*material);
  if (!nu) return std::unexpected(nu.error());
  return PlateMaterial{material, *nu};
}

// The material of the element, its Poisson's ratio and the global matrix of
// element_global_k, from maps of node id and material id to the records (or
// to pointers to them): kUnknownNode, kUnknownMaterial, kZeroShearModulus
// and the errors of element_global_k, in that order.
template <class NodeMap, class MaterialMap>
[[nodiscard]] std::expected<Eigen::MatrixXd, std::string> plate_stiffness_global(const PlateElement& plate,
                                                                                 const NodeMap& nodes,
                                                                                 const MaterialMap& materials) {
  std::expected<std::vector<Eigen::Vector3d>, std::string> coords = plate_node_coords(plate, nodes);
  if (!coords) return std::unexpected(std::move(coords.error()));
  const std::expected<PlateMaterial, std::string> m = plate_material(plate, materials);
  if (!m) return std::unexpected(m.error());
  return element_global_k(plate, *coords, m->material->orthotropic_plate, m->material->e_mod, m->nu);
}

}  // namespace keld::plate_element
