/*
 * Measures how far a chain of members bows away from the straight line between its displaced ends.
 * Both overloads of member_set_deflection run the same template and differ just in where the span
 * loads come from. The template picks the chain's ends, reads how far they moved, samples the
 * deflected shape of the members, subtracts the movement of the chord at the same place and keeps
 * the one sample the aggregation prefers. Missing data ends in an empty optional, or in a skipped
 * member, instead of a wrong number. Nothing is stored between calls; all input comes from the
 * context and the combination's results.
 */
#include "analysis/unity_checks/chord_deflection.h"

#include <cmath>
#include <map>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <Eigen/Core>

#include "analysis/unity_checks/member_deflected_shape.h"
#include "functions/geometry/member_geometry.h"

namespace keld::unity_checks {

namespace {

// Samples of each member's shape along its span.
constexpr std::size_t kChordIntervals = 20;

Eigen::Vector3d position(const Node& n) { return {n.x, n.y, n.z}; }

// The order matters: 0 to 2 are translations, 3 to 5 rotations and 6 warp, the same indices that
// member_end_displacement uses for the released flags.
std::array<double, 7> as_array(const NodeDisplacement& d) { return {d.dx, d.dy, d.dz, d.rx, d.ry, d.rz, d.warp}; }

struct Chord {
  std::uint32_t first = 0;   // node ids of its ends
  std::uint32_t second = 0;
};

// The chain's two ends: the nodes that end exactly one member when there are
// exactly two of them, ascending by id; otherwise the farthest pair of the
// chain's nodes (the first pair found keeps a tie).
std::optional<Chord> chain_ends(std::span<const std::uint32_t> member_ids, const EvalCtx& ctx) {
  // Counts how many member ends meet at each node. Members 1-2 and 2-3 give node 1 once, node 2
  // twice and node 3 once, so the chord runs from 1 to 3. The ordered map makes the chord's
  // direction independent of the order in which the members are listed, which fixes the sign of
  // the deflection and the meaning of s.
  std::map<std::uint32_t, int> uses;
  for (const std::uint32_t id : member_ids) {
    const Member* m = ctx.member(id);
    if (m == nullptr) continue;
    ++uses[m->start_node_id];
    ++uses[m->end_node_id];
  }
  std::vector<std::uint32_t> once;
  for (const auto& [node, count] : uses)
    if (count == 1) once.push_back(node);
  // A closed loop has no node used once and a three-legged branch has three; both go on to the
  // search for the farthest pair.
  if (once.size() == 2) return Chord{once[0], once[1]};  // the map is ascending

  std::vector<std::pair<std::uint32_t, Eigen::Vector3d>> nodes;
  for (const auto& entry : uses)
    if (const Node* n = ctx.node(entry.first)) nodes.emplace_back(entry.first, position(*n));
  if (nodes.size() < 2) return std::nullopt;
  Chord best{nodes[0].first, nodes[1].first};
  // Starting below zero lets the first pair count even at distance 0, and the strict comparison
  // below keeps the earlier of two equally distant pairs.
  double farthest = -1.0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    for (std::size_t j = i + 1; j < nodes.size(); ++j) {
      const double d = (nodes[j].second - nodes[i].second).norm();
      if (d > farthest) {
        farthest = d;
        best = {nodes[i].first, nodes[j].first};
      }
    }
  }
  return best;
}

// The translation of a chain end: from the first member that ends there (so
// that a released end follows that member), else from the node.
std::optional<Eigen::Vector3d> end_translation(std::uint32_t node_id, std::span<const std::uint32_t> member_ids,
                                               const Results& combination, const EvalCtx& ctx) {
  for (const std::uint32_t id : member_ids) {
    const Member* m = ctx.member(id);
    if (m == nullptr || (m->start_node_id != node_id && m->end_node_id != node_id)) continue;
    // The flag passed is true when the node is not the member's start, so a member that has the
    // node at both ends answers with its start. The first member touching the node decides: when
    // it has no displacement, no other member is tried.
    const std::optional<std::array<double, 7>> d =
        member_end_displacement(*m, m->start_node_id != node_id, combination, ctx);
    if (!d) return std::nullopt;
    return Eigen::Vector3d{(*d)[0], (*d)[1], (*d)[2]};
  }
  const auto it = combination.displacement_nodes.find(node_id);
  if (it == combination.displacement_nodes.end()) return std::nullopt;
  return Eigen::Vector3d{it->second.dx, it->second.dy, it->second.dz};
}

// Whether `candidate` is strictly better than `best` under the aggregation.
bool improves(const Aggregation& aggregation, const ChordDeflection& candidate, const ChordDeflection& best) {
  // The signed value is kept whatever the criterion: under MaxAbs a sample of -0.008 beats one of
  // 0.005 and is returned as -0.008.
  return std::visit(
      [&]([[maybe_unused]] const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, aggregation::MaxAbs>) {
          return std::abs(candidate.value) > std::abs(best.value);
        } else if constexpr (std::is_same_v<A, aggregation::Max>) {
          return candidate.value > best.value;
        } else if constexpr (std::is_same_v<A, aggregation::Min>) {
          return candidate.value < best.value;
        } else if constexpr (std::is_same_v<A, aggregation::AtFraction>) {
          // Takes the sample nearest the fraction, without interpolating: for 0.5, a sample at s =
          // 0.48 (0.02 away) beats one at 0.55 (0.05 away).
          return std::abs(candidate.s - a.fraction) < std::abs(best.s - a.fraction);
        } else if constexpr (std::is_same_v<A, aggregation::Start>) {
          // The absolute value is needed because s can be negative, when a chain reaches back
          // beyond the chord's first end.
          return std::abs(candidate.s) < std::abs(best.s);
        } else {
          // A new aggregation alternative fails to compile here instead of being silently treated
          // as End.
          static_assert(std::is_same_v<A, aggregation::End>);
          return std::abs(1.0 - candidate.s) < std::abs(1.0 - best.s);
        }
      },
      aggregation);
}

// `segments_of` is called with a member, its transformation matrix and its length between work
// points, and returns the span loads that bend the member between its ends. Passing it in lets
// both public overloads share the rest of the calculation.
template <class SegmentsOf>
std::optional<ChordDeflection> deflection(std::span<const std::uint32_t> member_ids, const Results& combination,
                                          const EvalCtx& ctx, DeflectionComponent component,
                                          const Aggregation& aggregation, SegmentsOf&& segments_of) {
  if (member_ids.empty()) return std::nullopt;
  const std::optional<Chord> ends = chain_ends(member_ids, ctx);
  if (!ends) return std::nullopt;
  const Node* first = ctx.node(ends->first);
  const Node* second = ctx.node(ends->second);
  if (first == nullptr || second == nullptr) return std::nullopt;
  const Eigen::Vector3d p_t = position(*first);
  const Eigen::Vector3d p_o = position(*second);

  const std::optional<Eigen::Vector3d> d_t = end_translation(ends->first, member_ids, combination, ctx);
  if (!d_t) return std::nullopt;
  const std::optional<Eigen::Vector3d> d_o = end_translation(ends->second, member_ids, combination, ctx);
  if (!d_o) return std::nullopt;

  const double length = (p_o - p_t).norm();
  // Written as a negated comparison so that a NaN length is turned away too; it also guards the
  // divisions by `length` that follow.
  if (!(length >= 1e-9)) return std::nullopt;
  const Eigen::Vector3d u = (p_o - p_t) / length;

  // The chord's y and z axes: those of a member along it with the roll of
  // the first member listed.
  const Member* lead = ctx.member(member_ids.front());
  if (lead == nullptr) return std::nullopt;
  const std::array<Eigen::Vector3d, 3> chord_axes =
      rotation_rows(Vec3{first->x, first->y, first->z}, Vec3{second->x, second->y, second->z}, lead->rotation_angle);

  std::optional<ChordDeflection> best;
  for (const std::uint32_t id : member_ids) {
    const Member* m = ctx.member(id);
    if (m == nullptr) continue;
    const auto result = combination.member_results.find(id);
    if (result == combination.member_results.end()) continue;
    const Node* a = ctx.node(m->start_node_id);
    const Node* b = ctx.node(m->end_node_id);
    if (a == nullptr || b == nullptr) continue;

    // The shape's span, axes, local displacements and span loads are all
    // those of the member between its work points.
    const Vec3 wa = m->work_point_start(*a);
    const Vec3 wb = m->work_point_end(*b);
    const dofs::Matrix14 transform =
        geometry::calculate_transformation_matrix_3d_from_positions(wa, wb, m->rotation_angle);
    const std::vector<results::LoadSegment> segments = segments_of(*m, transform, geometry::distance(wa, wb));
    const std::optional<MemberLocalShape> local =
        member_local_shape(ctx.context, *m, result->second, segments, kChordIntervals);
    // A member without a shape adds no samples, while the rest of the chain still counts.
    if (!local) continue;

    const Eigen::Vector3d start = geometry::to_eigen(local->start);
    const Eigen::Vector3d span = geometry::to_eigen(local->end) - start;
    const std::vector<deflected_shape::LocalSample>& samples = local->shape.samples;
    const std::size_t n = samples.size();
    for (std::size_t k = 0; k < n; ++k) {
      // Spreads the samples evenly from start to end: with 21 samples, k = 5 lies at 5/20 = 0.25.
      // A single sample would otherwise divide 0 by 0.
      const double f = n == 1 ? 0.0 : static_cast<double>(k) / static_cast<double>(n - 1);
      const Eigen::Vector3d p = start + f * span;
      // Projects the undeformed sample point onto the undeformed chord: on a 6 m chord, a point
      // 1.5 m along it gives s = 0.25. Points of a chain that is not straight are placed by this
      // projection, not by the distance along the members.
      const double s = (p - p_t).dot(u) / length;
      const deflected_shape::LocalSample& w = samples[k];
      // The shape is in the member's own axes, which may differ from one member to the next, so it
      // goes through global axes before it is compared with the chord.
      const Eigen::Vector3d global = w[0] * local->axes[0] + w[1] * local->axes[1] + w[2] * local->axes[2];
      // Removes the movement of the chord itself. With ends that move 2 mm and 6 mm down, the
      // chord at s = 0.25 has moved 0.75·2 + 0.25·6 = 3 mm, so a sample that moved 10 mm down
      // keeps 7 mm. The part along the chord drops out in the projections below.
      const Eigen::Vector3d relative = global - ((1.0 - s) * *d_t + s * *d_o);
      const double y = relative.dot(chord_axes[1]);
      const double z = relative.dot(chord_axes[2]);
      double value = 0.0;
      switch (component) {
        case DeflectionComponent::LocalY:
          value = y;
          break;
        case DeflectionComponent::LocalZ:
          value = z;
          break;
        case DeflectionComponent::Magnitude:
          // Never negative, so under this component Max and MaxAbs choose the same sample.
          value = std::hypot(y, z);
          break;
      }
      const ChordDeflection sample{value, s};
      if (!best || improves(aggregation, sample, *best)) best = sample;
    }
  }
  return best;
}

}  // namespace

// Starts from the node's displacement and overwrites the released components with the member's
// own, so a member without releases at this end needs no result of its own.
std::optional<std::array<double, 7>> member_end_displacement(const Member& member, bool at_end,
                                                             const Results& combination, const EvalCtx& ctx) {
  const auto node = combination.displacement_nodes.find(at_end ? member.end_node_id : member.start_node_id);
  if (node == combination.displacement_nodes.end()) return std::nullopt;
  std::array<double, 7> out = as_array(node->second);

  const std::array<bool, 7> released = ctx.context.layout->released_components(member.id, at_end);
  bool any = false;
  // Warp, index 6, is left out here and in the loop below: it stays the node's value even when its
  // flag is set.
  for (std::size_t c = 0; c < 6; ++c) any = any || released[c];
  if (!any) return out;

  // A released component is not the node's: it is the member's own end
  // displacement, which its result holds in local axes.
  const auto result = combination.member_results.find(member.id);
  if (result == combination.member_results.end()) return std::nullopt;
  const Node* a = ctx.node(member.start_node_id);
  const Node* b = ctx.node(member.end_node_id);
  if (a == nullptr || b == nullptr) return std::nullopt;
  const std::array<double, 7> local = as_array(at_end ? result->second.local_displacement_end_node()
                                                      : result->second.local_displacement_start_node());
  const std::array<Eigen::Vector3d, 3> axes =
      rotation_rows(member.work_point_start(*a), member.work_point_end(*b), member.rotation_angle);
  // The rows of `axes` are the member's local axes in global coordinates, so summing them weighted
  // by the local components turns the vector to global axes.
  const Eigen::Vector3d translation = local[0] * axes[0] + local[1] * axes[1] + local[2] * axes[2];
  const Eigen::Vector3d rotation = local[3] * axes[0] + local[4] * axes[1] + local[5] * axes[2];
  for (std::size_t c = 0; c < 3; ++c) {
    // The flags apply to global components, hence the turn to global axes first. With just flag 2
    // set, dz comes from the member and the other six values stay the node's.
    if (released[c]) out[c] = translation[static_cast<Eigen::Index>(c)];
    if (released[c + 3]) out[c + 3] = rotation[static_cast<Eigen::Index>(c)];
  }
  return out;
}

std::optional<ChordDeflection> member_set_deflection(std::span<const std::uint32_t> member_ids,
                                                     const Results& combination, const EvalCtx& ctx,
                                                     DeflectionComponent component, const Aggregation& aggregation) {
  return deflection(member_ids, combination, ctx, component, aggregation,
                    [&](const Member& m, const dofs::Matrix14& transform, double length) {
                      // Looks the loads up in the document for one member at a time, under the
                      // combination's result type; `.second` is the list of load segments.
                      return results::compute_feq_for_member(m.id, transform, ctx.document,
                                                             combination.result_type, length)
                          .second;
                    });
}

std::optional<ChordDeflection> member_set_deflection(std::span<const std::uint32_t> member_ids,
                                                     const Results& combination, const EvalCtx& ctx,
                                                     DeflectionComponent component, const Aggregation& aggregation,
                                                     const results::MemberSpanLoads& span_loads) {
  return deflection(member_ids, combination, ctx, component, aggregation,
                    [&](const Member& m, const dofs::Matrix14& transform, double length) {
                      // `span_loads` must belong to the same combination as `combination`; the two
                      // are not compared here.
                      return span_loads.fixed_end_loads(m.id, transform, length).second;
                    });
}

}  // namespace keld::unity_checks
