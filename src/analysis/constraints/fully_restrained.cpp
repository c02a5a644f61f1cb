/*
 * Looks for a model that cannot move. It gathers the distinct node ids of members and plates,
 * follows each id to its node and on to its support, and gives up at the first one missing or not
 * fully fixed.
 */
#include "analysis/constraints/fully_restrained.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/hashing.h"
#include "models/results/message_codes.h"

namespace keld::constraints {

std::optional<SolverMessage> fully_restrained_warning(const KELD& doc) {
  const Model& model = doc.model;
  std::unordered_set<std::uint32_t, base::SeededHash<std::uint32_t>> structural;
  for (const Member& m : model.members) {
    structural.insert(m.start_node_id);
    structural.insert(m.end_node_id);
  }
  for (const PlateElement& p : model.plate_elements) structural.insert(p.node_ids.begin(), p.node_ids.end());
  // Without this, a model with no members or plates would pass the loop below untested and be
  // warned about zero nodes.
  if (structural.empty()) return std::nullopt;

  std::unordered_map<std::uint32_t, const NodalSupport*, base::SeededHash<std::uint32_t>> supports;
  // With duplicate ids the last support wins here, whereas the first node wins below.
  for (const NodalSupport& s : model.nodal_supports) supports.insert_or_assign(s.id, &s);
  std::unordered_map<std::uint32_t, const Node*, base::SeededHash<std::uint32_t>> nodes;
  for (const Node& n : model.nodes) nodes.try_emplace(n.id, &n);

  for (std::uint32_t id : structural) {
    const auto node = nodes.find(id);
    if (node == nodes.end() || !node->second->nodal_support) return std::nullopt;
    const auto support = supports.find(*node->second->nodal_support);
    if (support == supports.end() || !support->second->is_fully_fixed()) return std::nullopt;
  }
  return SolverMessage{
      std::string(kFullyRestrainedModelCode),
      fmt::format(kFullyRestrainedModelText,
                  structural.size())};
}

}  // namespace keld::constraints
