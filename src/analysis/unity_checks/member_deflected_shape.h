#pragma once
// The deflected shape of a member in global axes, as member result recovery
// stores it: 11 samples from the start node (x_frac 0) to the end node
// (x_frac 1), and the sample of largest transverse deflection.
//
// Runs on the SI working copy (roll angles in radians) with the member's
// result of one load case or combination and that result's span loads on the
// member. Length, local axes and x_frac are those of the member between its
// work points (its nodes moved by the end offsets), the span over which the
// result's local displacements, start forces and span loads are given.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include <Eigen/Core>

#include "functions/deflected_shape/deflected_shape.h"
#include "functions/dof_layout/assembly_context.h"
#include "functions/results/load_segment.h"
#include "models/keld/keld.h"
#include "models/results/member_result.h"

namespace keld::unity_checks {

// The member's local axes x, y, z as global unit vectors, from its start and
// end positions and roll angle (radians): the rows of the rotation that the
// element transformation uses. Throws std::logic_error for coincident
// positions, like the transformation.
[[nodiscard]] std::array<Eigen::Vector3d, 3> rotation_rows(const Vec3& start, const Vec3& end, double roll);

struct MemberDeflectedShape {
  std::vector<MemberDisplacementSample> member_displacements;
  std::optional<MemberDisplacementSample> member_displacement_peak;

  bool operator==(const MemberDeflectedShape&) const = default;
};

// The number of intervals between the stored samples.
inline constexpr std::size_t kDeflectedShapeIntervals = 10;

// The shape of `member` from its result's local end displacements (required;
// an absent block throws std::logic_error) and local start forces (without
// them only the Hermite shape is possible). A member whose section or
// material is missing, or whose stiffness is unusable, gets the Hermite
// shape; one whose end node is missing gets no samples and no peak.
//
// The context form looks nodes, sections and materials up in the context's
// maps: use it when handling many members. The document form builds the maps
// on each call.
[[nodiscard]] MemberDeflectedShape member_deflected_shape(const dof_layout::AssemblyContext& context,
                                                          const Member& member, const MemberResult& result,
                                                          std::span<const results::LoadSegment> segments);
[[nodiscard]] MemberDeflectedShape member_deflected_shape(const KELD& doc, const Member& member,
                                                          const MemberResult& result,
                                                          std::span<const results::LoadSegment> segments);

// The member's shape in its local axes with `intervals` equal intervals
// (deflected_shape::local_member_shape_detailed), from the same data as
// member_deflected_shape, with where it lies: its work points and its local
// axes. None when a node of the member is missing.
struct MemberLocalShape {
  Vec3 start;  // work points: the span the samples divide
  Vec3 end;
  std::array<Eigen::Vector3d, 3> axes;
  deflected_shape::LocalShape shape;
};
[[nodiscard]] std::optional<MemberLocalShape> member_local_shape(const dof_layout::AssemblyContext& context,
                                                                 const Member& member, const MemberResult& result,
                                                                 std::span<const results::LoadSegment> segments,
                                                                 std::size_t intervals);

// Stores the shape in the result, replacing what was there.
void store_member_deflected_shape(MemberResult& result, MemberDeflectedShape shape);

// The step of member result recovery: when the option
// include_member_deflected_shape is set, stores the shape of every member of
// the model (in model order) that has an entry in `member_results`;
// `segments_of(member)` gives that member's span loads of this result (an
// empty span when it has none). Without the option the results stay as they
// are.
template <class SegmentsOf>
void fill_member_deflected_shapes(const KELD& doc, const dof_layout::AssemblyContext& context,
                                  std::map<std::uint32_t, MemberResult>& member_results, SegmentsOf&& segments_of) {
  if (!doc.analysis.options.include_member_deflected_shape || member_results.empty()) return;
  for (const Member& member : doc.model.members) {
    const auto it = member_results.find(member.id);
    if (it == member_results.end()) continue;
    const std::span<const results::LoadSegment> segments = segments_of(member);
    store_member_deflected_shape(it->second, member_deflected_shape(context, member, it->second, segments));
  }
}

}  // namespace keld::unity_checks
