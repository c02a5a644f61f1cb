/*
 * Moves a model's nodes to the imperfect geometry of one load combination. The cases that list the
 * combination are picked first, then the unmoved node positions are copied into a map. Bows of
 * member sets and leans of the whole structure read only that copy and add to one shared offset
 * map. The coordinates change in a last pass, so no contribution sees the movement caused by
 * another.
 */
#include "functions/imperfections/imperfections.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace keld::imperfections {

namespace {

constexpr double kNegligible = 1e-12;

void add_offset(DisplacementMap& offsets, std::uint32_t node_id, const Position& delta) {
  // try_emplace leaves an existing total alone, so the zero start applies only to a node's first
  // contribution.
  Position& total = offsets.try_emplace(node_id, Position{0.0, 0.0, 0.0}).first->second;
  for (std::size_t k = 0; k < 3; ++k) total[k] += delta[k];
}

[[nodiscard]] double distance(const Position& a, const Position& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

}  // namespace

std::vector<SetNode> ordered_set_nodes(const MemberSet& set, const MemberMap& members, const PositionMap& positions) {
  if (set.member_ids.empty()) return {};
  const auto first = members.find(set.member_ids.front());
  if (first == members.end()) return {};
  // Distances are measured from the start node of the first listed member, so the order of
  // `member_ids` decides which end of the set stays in place.
  const auto base = positions.find(first->second->start_node_id);
  if (base == positions.end()) return {};

  std::vector<SetNode> nodes;
  std::unordered_set<std::uint32_t, base::SeededHash<std::uint32_t>> seen;
  const auto take = [&](std::uint32_t node_id) {
    // Neighbouring members share nodes; without this check a shared node would appear twice and
    // its offset would be added twice.
    if (!seen.insert(node_id).second) return;
    const auto at = positions.find(node_id);
    if (at == positions.end()) return;
    nodes.emplace_back(node_id, distance(at->second, base->second));
  };
  for (const std::uint32_t member_id : set.member_ids) {
    const auto m = members.find(member_id);
    if (m == members.end()) continue;
    take(m->second->start_node_id);
    take(m->second->end_node_id);
  }
  // `<` is false both ways for a distance that is not a number, so such a
  // node keeps its place among its neighbours.
  std::ranges::stable_sort(nodes, [](const SetNode& a, const SetNode& b) { return a.second < b.second; });
  return nodes;
}

void apply_translation_sway(const TranslationImperfection& imperfection, const MemberSetMap& sets,
                            const MemberMap& members, const PositionMap& positions, DisplacementMap& offsets) {
  const std::array<double, 3>& axis = imperfection.axis;
  const double axis_length = std::hypot(axis[0], axis[1], axis[2]);
  // For an axis of zero length these components are not finite; the length check in the loop skips
  // the set before they are used.
  const Position unit{axis[0] / axis_length, axis[1] / axis_length, axis[2] / axis_length};
  for (const std::uint32_t set_id : imperfection.memberset_ids) {
    const auto set = sets.find(set_id);
    if (set == sets.end() || set->second->member_ids.empty()) continue;
    const std::vector<SetNode> nodes = ordered_set_nodes(*set->second, members, positions);
    if (nodes.empty() || axis_length < kNegligible) continue;
    double d_max = 0.0;
    // std::max keeps `d_max` when the distance is NaN, so such a node does not set the scale for
    // the others.
    for (const SetNode& n : nodes) d_max = std::max(d_max, n.second);
    // Keeps the division by `d_max` below away from zero, for instance when all nodes of the set
    // coincide.
    if (d_max <= kNegligible) continue;
    for (const auto& [node_id, d] : nodes) {
      // The offset grows linearly from the base point: with nodes at 0, 2 and 4 m and a magnitude
      // of 0.01 m they move by 0, 0.005 and 0.01 m.
      const double s = d / d_max * imperfection.magnitude;
      add_offset(offsets, node_id, {s * unit[0], s * unit[1], s * unit[2]});
    }
  }
}

void apply_sway_lean(const SwayImperfection& imperfection, const std::vector<std::uint32_t>& node_order,
                     const PositionMap& positions, DisplacementMap& offsets) {
  for (const std::uint32_t node_id : node_order) {
    const auto at = positions.find(node_id);
    if (at == positions.end()) continue;
    add_offset(offsets, node_id, imperfection.displacement_at(at->second));
  }
}

void apply_imperfections_for_combination(const std::vector<ImperfectionCase>& imperfection_cases, Model& model,
                                         std::uint32_t combination_id) {
  std::vector<const ImperfectionCase*> cases;
  for (const ImperfectionCase& c : imperfection_cases) {
    // A case is taken once even if it lists the combination more than once.
    if (std::ranges::find(c.load_combinations, combination_id) != c.load_combinations.end()) cases.push_back(&c);
  }
  if (cases.empty()) return;

  PositionMap positions;
  std::vector<std::uint32_t> node_order;
  node_order.reserve(model.nodes.size());
  for (const Node& n : model.nodes) {
    positions.try_emplace(n.id, Position{n.x, n.y, n.z});
    node_order.push_back(n.id);
  }
  MemberSetMap sets;
  // The maps hold pointers into `model`, so its member sets and members must not be added, removed
  // or reordered while the maps are in use. For a repeated id the first record counts.
  for (const MemberSet& s : model.member_sets) sets.try_emplace(s.id, &s);
  MemberMap members;
  for (const Member& m : model.members) members.try_emplace(m.id, &m);

  DisplacementMap offsets;
  for (const ImperfectionCase* c : cases) {
    for (const TranslationImperfection& t : c->translation_imperfections) {
      apply_translation_sway(t, sets, members, positions, offsets);
    }
    for (const SwayImperfection& s : c->sway_imperfections) apply_sway_lean(s, node_order, positions, offsets);
  }

  for (Node& n : model.nodes) {
    const auto offset = offsets.find(n.id);
    // A node that received no contribution keeps its exact coordinates.
    if (offset == offsets.end()) continue;
    n.x += offset->second[0];
    n.y += offset->second[1];
    n.z += offset->second[2];
  }
}

}  // namespace keld::imperfections
