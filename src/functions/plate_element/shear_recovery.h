#pragma once
// Transverse shear of plate elements from equilibrium of the moment field
// around them.
//
// The discrete Kirchhoff triangle has no shear strain, the shear-deformable
// triangle's constant shear strain is poor across its split, and the
// moments of an element say little of their own gradient at its centroid,
// so the shear per width is taken from equilibrium of moments: with the moment
// tensor m (mx, my, mxy; positive when the plate curves concave towards
// +local z) the force on the section whose outward normal is +local x,
// along +local z, is
//
//   qx = −(∂mx/∂x + ∂mxy/∂y),   qy = −(∂mxy/∂x + ∂my/∂y),
//
// the sign that the shear-deformable triangle's own γ·G·t carries (the
// classical texts, with z down and moments sagging, write the same law
// without the minus). The gradient comes from a least-squares quadratic
// through the centroid moments of the element and its neighbours, all
// turned into the element's frame, and is read at the element's centroid:
// exact for moments varying up to quadratically, whatever side of the
// element the neighbours lie on, so it holds at edges and supports.
//
// The patch is two rings of neighbours: the elements sharing a node with
// the element and those sharing a node with them, not counting "break"
// nodes: where a support or a member holds the plate the shear jumps (a line
// of supported nodes between two spans), so the field is not fitted across
// it. Two rings rather than one: an element's moments carry an error of the
// order of the element's size, which a gradient over neighbours one element
// away would divide by that size; on unstructured triangles the largest
// error halves (the quadrilateral grid's stays). When the patch does not
// fix a quadratic (two rows of elements), a linear fit; when it does not fix
// that either (an element alone, or with neighbours all in one line) the
// shear is not recovered.
//
// Only elements close to the element's own plane take part (normals within
// kCoplanarDegrees): across a fold the moments of the other face are not
// moments about the same axes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <Eigen/Core>

namespace keld::plate_element {

// Largest angle between the normals of two elements whose moments are
// fitted together (degrees).
inline constexpr double kCoplanarDegrees = 10.0;

// One element's moments as a sample of the field: where they hold (the
// element's area centroid, global), the element's frame (unit axes, global
// components) and the moment tensor [[mx, mxy], [mxy, my]] in that frame.
struct MomentSample {
  Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
  Eigen::Vector3d ex = Eigen::Vector3d::UnitX();
  Eigen::Vector3d ey = Eigen::Vector3d::UnitY();
  Eigen::Vector3d ez = Eigen::Vector3d::UnitZ();
  Eigen::Matrix2d m = Eigen::Matrix2d::Zero();
};

// (qx, qy) of `self` in its frame from the samples of `patch` (which may
// or may not hold `self` itself; the fit takes it once either way, and
// leaves out samples out of its plane). None when the samples fix no
// linear field.
[[nodiscard]] std::optional<Eigen::Vector2d> equilibrium_shear(const MomentSample& self,
                                                               std::span<const MomentSample* const> patch);

// One mesh of elements: for element i its sample, its corner nodes and
// whether it carries bending (a membrane's zero moments are no sample). A
// node id is any 32-bit number; `is_break(id)` says whether the field is not
// fitted across it.
struct ShearMesh {
  std::span<const MomentSample> samples;
  std::span<const std::vector<std::uint32_t>* const> nodes;
  std::span<const bool> bending;
};

// equilibrium_shear of every bending element, in parallel; none for the
// others and where the shear is not recovered.
template <class IsBreak>
[[nodiscard]] std::vector<std::optional<Eigen::Vector2d>> recover_shear(const ShearMesh& mesh,
                                                                        const IsBreak& is_break);

namespace detail {
// The node → element incidence of the mesh (elements without bending left
// out), break nodes left out, as compressed rows over the node ids present.
struct Incidence {
  std::vector<std::uint32_t> ids;        // sorted node ids
  std::vector<std::size_t> start;        // ids.size() + 1 offsets into `elements`
  std::vector<std::uint32_t> elements;   // element indexes
  // position in `ids` by node id, where the ids are dense enough (node ids
  // are positions in a working copy); else found by bisection
  std::vector<std::uint32_t> position;
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;
  [[nodiscard]] std::span<const std::uint32_t> of(std::uint32_t node) const;
};
[[nodiscard]] Incidence incidence(const ShearMesh& mesh, const std::vector<bool>& node_is_break_sorted,
                                  const std::vector<std::uint32_t>& sorted_ids);
[[nodiscard]] std::vector<std::uint32_t> sorted_node_ids(const ShearMesh& mesh);
[[nodiscard]] std::vector<std::optional<Eigen::Vector2d>> recover_with(const ShearMesh& mesh,
                                                                       const Incidence& incidence);
}  // namespace detail

template <class IsBreak>
std::vector<std::optional<Eigen::Vector2d>> recover_shear(const ShearMesh& mesh, const IsBreak& is_break) {
  const std::vector<std::uint32_t> ids = detail::sorted_node_ids(mesh);
  std::vector<bool> breaks(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) breaks[k] = is_break(ids[k]);
  return detail::recover_with(mesh, detail::incidence(mesh, breaks, ids));
}

}  // namespace keld::plate_element
