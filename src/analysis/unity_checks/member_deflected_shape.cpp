/*
 * Finds the member's nodes, section and material, turns the solved end displacements, start forces
 * and span loads into a curve in local axes, and rotates the samples into global axes. Both
 * member_deflected_shape forms and member_local_shape go through local_shape_of; they differ in
 * how records are found and in whether the result stays local. A missing record travels down as a
 * null pointer, so the decision what to do without it is made in one place. Nothing here changes a
 * result until store_member_deflected_shape is called.
 */
#include "analysis/unity_checks/member_deflected_shape.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/lookup.h"
#include "functions/deflected_shape/deflected_shape.h"
#include "functions/geometry/member_geometry.h"

namespace keld::unity_checks {

namespace {

using deflected_shape::LocalSample;

// The axes are orthonormal, so this weighted sum is the inverse of the global-to-local rotation.
// For a vertical member with local x = (0, 0, 1), a sample (0.002, 0, 0) becomes the global vector
// (0, 0, 0.002).
Vector3 to_global(const std::array<Eigen::Vector3d, 3>& axes, const LocalSample& s) {
  const Eigen::Vector3d g = s[0] * axes[0] + s[1] * axes[1] + s[2] * axes[2];
  return Vector3{g.x(), g.y(), g.z()};
}

// The record with `id` in `records`, the later one where ids repeat (as in
// the lookup maps), or null.
template <class T>
const T* find_last(const std::vector<T>& records, std::uint32_t id) {
  // Searching from the back makes the first hit the last record with that id. The pointer returned
  // refers into the vector and holds only as long as the vector is not changed.
  const auto it = std::find_if(records.rbegin(), records.rend(), [id](const T& r) { return r.id == id; });
  return it == records.rend() ? nullptr : &*it;
}

std::optional<MemberLocalShape> local_shape_of(const Member& member, const Node* start_node, const Node* end_node,
                                               const Section* section, const Material* material,
                                               const MemberResult& result,
                                               std::span<const results::LoadSegment> segments, std::size_t intervals) {
  // Without both positions there is no length and no axes. Leaving here also means the
  // displacement blocks below are not read for such a member.
  if (start_node == nullptr || end_node == nullptr) return std::nullopt;
  // Between the work points: the local displacements, start forces and span
  // loads of the result all refer to the member between its work points, so
  // the length and axes must too (the nodes themselves for a member without
  // offsets).
  const Vec3 a = member.work_point_start(*start_node);
  const Vec3 b = member.work_point_end(*end_node);
  const double length = geometry::distance(a, b);
  const std::array<Eigen::Vector3d, 3> axes = rotation_rows(a, b, member.rotation_angle);

  // Read whatever the section and material are, since the end displacements are needed for the
  // Hermite shape as well.
  const NodeDisplacement& start = result.local_displacement_start_node();
  const NodeDisplacement& end = result.local_displacement_end_node();

  // Stays empty unless both records are found, as the stiffness takes the section's dimensions and
  // the material's moduli together. Empty props are a valid input and lead to the Hermite shape.
  std::optional<deflected_shape::BeamProps> props;
  if (section != nullptr && material != nullptr) {
    props = deflected_shape::BeamProps::from_member(*section, member.mirror, material->e_mod, material->g_mod);
  }

  return MemberLocalShape{a, b, axes,
                          deflected_shape::local_member_shape_detailed(block_value(result.local_start_forces_block()), segments,
                                                                       length, start, end, props, intervals)};
}

MemberDeflectedShape shape_of(const Member& member, const Node* start_node, const Node* end_node,
                              const Section* section, const Material* material, const MemberResult& result,
                              std::span<const results::LoadSegment> segments) {
  constexpr std::size_t n = kDeflectedShapeIntervals;
  const std::optional<MemberLocalShape> local =
      local_shape_of(member, start_node, end_node, section, material, result, segments, n);
  // A missing node ends as a default shape: an empty sample list and no peak.
  if (!local) return {};
  const std::array<Eigen::Vector3d, 3>& axes = local->axes;
  const deflected_shape::LocalShape& shape = local->shape;

  MemberDeflectedShape out;
  out.member_displacements.reserve(shape.samples.size());
  // The fraction divides by the interval count, not by the number of samples: sample 3 of 11 lies
  // at 3/10 = 0.3 and sample 10 at exactly 1.
  for (std::size_t i = 0; i < shape.samples.size(); ++i) {
    out.member_displacements.push_back(
        {static_cast<double>(i) / static_cast<double>(n), to_global(axes, shape.samples[i])});
  }

  // The peak is sought on the finer grid, so it can lie between two stored samples. Only local y
  // and z enter the measure; axial movement does not count, though the displacement stored for the
  // peak includes it.
  const std::vector<LocalSample>& fine = shape.fine_samples;
  const std::optional<double> peak = deflected_shape::extremum_on_grid(
      fine.size(), [&fine](std::size_t j) { return std::hypot(fine[j][1], fine[j][2]); });
  if (peak.has_value()) {
    // The stored displacement is that of the nearest fine sample; x_frac
    // keeps the refined position.
    const std::size_t m = fine.size() - 1;
    // With 101 fine samples m is 100, so a peak at 0.537 gives 53.7 and picks sample 54, while
    // x_frac stays 0.537. The subtraction above needs at least one fine sample.
    const double nearest = std::round(*peak * static_cast<double>(m));
    // The comparison is false for negative values and for NaN, which therefore go to sample 0
    // instead of through a cast that is undefined for them. The min keeps the index within the
    // grid.
    const std::size_t j = std::min(m, nearest > 0.0 ? static_cast<std::size_t>(nearest) : std::size_t{0});
    out.member_displacement_peak = MemberDisplacementSample{*peak, to_global(axes, fine[j])};
  }
  return out;
}

const Section* section_of(const dof_layout::AssemblyContext& context, const Member& member) {
  return member.section.has_value() ? base::find_record(context.sections_by_id, *member.section) : nullptr;
}

// Accepts the null that section_of may return, so callers can chain the two without a check.
const Material* material_of(const dof_layout::AssemblyContext& context, const Section* section) {
  return section == nullptr ? nullptr : base::find_record(context.materials_by_id, section->material);
}

}  // namespace

// Each row is copied into a vector of its own, so the returned axes do not refer to the local
// matrix.
std::array<Eigen::Vector3d, 3> rotation_rows(const Vec3& start, const Vec3& end, double roll) {
  const Eigen::Matrix3d lambda = geometry::local_rotation_from_positions(start, end, roll);
  return {lambda.row(0).transpose(), lambda.row(1).transpose(), lambda.row(2).transpose()};
}

MemberDeflectedShape member_deflected_shape(const dof_layout::AssemblyContext& context, const Member& member,
                                            const MemberResult& result,
                                            std::span<const results::LoadSegment> segments) {
  const Node* start = base::find_record(context.nodes_by_id, member.start_node_id);
  const Node* end = base::find_record(context.nodes_by_id, member.end_node_id);
  const Section* section = section_of(context, member);
  return shape_of(member, start, end, section, material_of(context, section), result, segments);
}

std::optional<MemberLocalShape> member_local_shape(const dof_layout::AssemblyContext& context, const Member& member,
                                                   const MemberResult& result,
                                                   std::span<const results::LoadSegment> segments,
                                                   std::size_t intervals) {
  const Node* start = base::find_record(context.nodes_by_id, member.start_node_id);
  const Node* end = base::find_record(context.nodes_by_id, member.end_node_id);
  const Section* section = section_of(context, member);
  return local_shape_of(member, start, end, section, material_of(context, section), result, segments, intervals);
}

// Scans the model's vectors on each call, without building a map. Taking the last match keeps the
// outcome equal to that of the context form when ids repeat.
MemberDeflectedShape member_deflected_shape(const KELD& doc, const Member& member, const MemberResult& result,
                                            std::span<const results::LoadSegment> segments) {
  const Model& model = doc.model;
  const Node* start = find_last(model.nodes, member.start_node_id);
  const Node* end = find_last(model.nodes, member.end_node_id);
  const Section* section = member.section.has_value() ? find_last(model.sections, *member.section) : nullptr;
  const Material* material = section == nullptr ? nullptr : find_last(model.materials, section->material);
  return shape_of(member, start, end, section, material, result, segments);
}

// Takes the shape by value so that the sample list can be moved into the result. An empty shape is
// stored too, clearing earlier samples and peak.
void store_member_deflected_shape(MemberResult& result, MemberDeflectedShape shape) {
  result.set_member_displacements(std::move(shape.member_displacements));
  result.set_member_displacement_peak(shape.member_displacement_peak);
}

}  // namespace keld::unity_checks
