#include "analysis/reactions/reaction_warnings.h"

#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/hashing.h"
#include "functions/elements/member_element.h"
#include "functions/hinge_and_release_operations/release_modes.h"
#include "functions/rigid_graph/rigid_graph.h"
#include "models/results/message_codes.h"

namespace keld::reactions {

namespace {

template <class Record>
using ById = std::unordered_map<std::uint32_t, const Record*, base::SeededHash<std::uint32_t>>;

// Grounded: every translation of the node's support is held outright, so a
// spring to the ground there adds nothing the support would not carry.
bool is_grounded(const ById<Node>& nodes, const ById<NodalSupport>& supports, std::uint32_t node_id) {
  const auto node = nodes.find(node_id);
  if (node == nodes.end() || !node->second->nodal_support) return false;
  const auto support = supports.find(*node->second->nodal_support);
  if (support == supports.end()) return false;
  const NodalSupport& s = *support->second;
  for (const auto* condition : {&s.x, &s.y, &s.z}) {
    if (!*condition) continue;
    if ((*condition)->condition_type != SupportConditionType::Fixed || (*condition)->has_curve()) return false;
  }
  return true;
}

bool has_translational_spring(const hinge_and_release_operations::AxisModeTriple& modes) {
  for (const auto& mode : modes) {
    if (mode.kind == hinge_and_release_operations::AxisMode::Kind::Spring && mode.stiffness > 0.0) return true;
  }
  return false;
}

}  // namespace

std::optional<SolverMessage> rigid_supports_combined_warning(const Model& model) {
  const auto graph = rigid_graph::RigidGraph::build(model);
  if (!graph) return std::nullopt;
  std::vector<std::string> groups;
  for (const auto& [master, supported] : graph->groups_with_several_supports()) {
    std::vector<std::uint32_t> others;
    for (const std::uint32_t id : supported) {
      if (id != master) others.push_back(id);
    }
    groups.push_back(fmt::format("node {} (with {})", master, fmt::join(others, ", ")));
  }
  if (groups.empty()) return std::nullopt;
  return SolverMessage{
      std::string(kRigidSupportsCombinedCode),
      fmt::format(kRigidSupportsCombinedText,
                  fmt::join(groups, "; "))};
}

std::optional<SolverMessage> truss_hinge_springs_grounded_warning(const Model& model) {
  ById<MemberHinge> hinges;
  for (const MemberHinge& h : model.member_hinges) hinges.insert_or_assign(h.id, &h);
  ById<NodalSupport> supports;
  for (const NodalSupport& s : model.nodal_supports) supports.insert_or_assign(s.id, &s);
  ById<Node> nodes;
  for (const Node& n : model.nodes) nodes.emplace(n.id, &n);

  std::vector<std::string> lines;
  for (const Member& m : model.members) {
    if (m.member_type != MemberType::Truss && m.member_type != MemberType::Tension &&
        m.member_type != MemberType::Compression) {
      continue;
    }
    const MemberHinge* start = hinge_and_release_operations::find_hinge(hinges, m.start_hinge);
    const MemberHinge* end = hinge_and_release_operations::find_hinge(hinges, m.end_hinge);
    if (start == nullptr && end == nullptr) continue;
    // The hinges' own modes: no forces known, no memory.
    const auto modes = elements::member_end_modes(start, end, m.id, elements::MemberState{}, false);
    if (has_translational_spring(modes.start_translations) && !is_grounded(nodes, supports, m.start_node_id)) {
      lines.push_back(fmt::format("member {} at node {}", m.id, m.start_node_id));
    }
    if (has_translational_spring(modes.end_translations) && !is_grounded(nodes, supports, m.end_node_id)) {
      lines.push_back(fmt::format("member {} at node {}", m.id, m.end_node_id));
    }
  }
  if (lines.empty()) return std::nullopt;
  return SolverMessage{
      std::string(kTrussHingeSpringsGroundedCode),
      fmt::format(kTrussHingeSpringsGroundedText,
                  fmt::join(lines, ", "))};
}

}  // namespace keld::reactions
