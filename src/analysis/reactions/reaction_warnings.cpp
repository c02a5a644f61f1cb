/*
 * Composes two optional solver messages, each empty when there is nothing to report. The first
 * concerns rigid groups with several supports: the group data is drawn from the model once, then
 * tested against a result's reactions by comparing them with the smallest set that has the same
 * resultant. The second needs the model alone and lists the ends of truss, tension and compression
 * members where a hinge has a translational spring and the node's support does not hold every
 * translation.
 */
#include "analysis/reactions/reaction_warnings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include <Eigen/Dense>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/hashing.h"
#include "functions/elements/member_element.h"
#include "functions/hinge_and_release_operations/release_modes.h"
#include "functions/rigid_graph/rigid_graph.h"
#include "functions/support_utils/support_springs.h"
#include "models/results/message_codes.h"

namespace keld::reactions {

namespace {

// The share of a result's largest reaction below which the part of a
// group's reactions that statics leaves open is round-off.
constexpr double kOpenShare = 1e-9;

// Holds bare pointers into the model's lists, so a map must not outlive the model or a change to
// those lists.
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
    // An absent condition counts as held, like a Fixed one without a curve; any other type, or a
    // curve, means the node is not grounded.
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

double component(const NodeForces& f, unsigned c) {
  // Only c = 0..5 is valid; the bimoment is left out because the statics below balance forces and
  // moments alone.
  const std::array<double, 6> v{f.fx, f.fy, f.fz, f.mx, f.my, f.mz};
  return v[c];
}

// Whether the reported held reactions of one group's supports carry a part
// that statics leaves open: the reactions x (forces, moments over the
// group's size L) less the least of them that gives the same resultant A·x
// on the group, against the result's largest reaction. Only that part
// depends on how the group's reactions were shared out.
bool statics_leaves_open(std::span<const std::uint32_t> supported, std::span<const std::array<double, 3>> arms,
                         std::span<const std::array<bool, 6>> held,
                         const std::map<std::uint32_t, ReactionNodeResult>& reactions) {
  double size = 0.0;
  for (const std::array<double, 3>& r : arms) size = std::max(size, std::hypot(r[0], r[1], r[2]));
  // With every arm zero there is no length to scale by, and 1 avoids dividing by zero further
  // down.
  if (!(size > 0.0)) size = 1.0;
  double scale = 0.0;
  for (const auto& [id, r] : reactions) {
    for (unsigned c = 0; c < 6; ++c) {
      // The maximum runs over the whole result, not just this group. Moments are divided by the
      // group size to compare with forces: a moment of 10 in a group of size 2 counts as 5.
      scale = std::max(scale, std::fabs(component(r.nodal_forces, c)) / (c < 3 ? 1.0 : size));
    }
  }
  if (!(scale > 0.0)) return false;

  std::vector<std::pair<std::size_t, unsigned>> unknowns;
  for (std::size_t i = 0; i < supported.size(); ++i) {
    for (unsigned c = 0; c < 6; ++c) {
      if (held[i][c]) unknowns.emplace_back(i, c);
    }
  }
  const auto m = static_cast<Eigen::Index>(unknowns.size());
  // A single held component is fixed by the resultant, since its column in the matrix is never
  // zero; at least two are needed for a choice.
  if (m < 2) return false;
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(6, m);
  Eigen::VectorXd x(m);
  for (Eigen::Index j = 0; j < m; ++j) {
    const auto [i, c] = unknowns[static_cast<std::size_t>(j)];
    const Eigen::Vector3d arm = Eigen::Vector3d(arms[i][0], arms[i][1], arms[i][2]) / size;
    const auto reported = reactions.find(supported[i]);
    const double value = reported == reactions.end() ? 0.0 : component(reported->second.nodal_forces, c);
    // Each column is the resultant of a unit reaction on the group: a force also brings its moment
    // over the arm, a moment only itself. Arms and moments are both divided by the size, so all
    // six rows and all unknowns share the unit of force.
    if (c < 3) {
      const Eigen::Vector3d e = Eigen::Vector3d::Unit(c);
      a.block<3, 1>(0, j) = e;
      a.block<3, 1>(3, j) = arm.cross(e);
      x(j) = value;
    } else {
      a(c, j) = 1.0;
      x(j) = value / size;
    }
  }
  // The decomposition gives the solution of smallest norm even when columns depend on each other,
  // so the difference is a set of reactions in balance with itself. Two supports 2 apart along X
  // that both hold only UX have equal columns: reported 10 and 0 compare with 5 and 5, and the
  // difference of 5 is open. If both held only UZ, the moment row would tell them apart and the
  // difference would vanish to round-off.
  const Eigen::VectorXd least = a.completeOrthogonalDecomposition().solve(a * x);
  return (x - least).lpNorm<Eigen::Infinity>() > kOpenShare * scale;
}

}  // namespace

SupportGroups SupportGroups::of(const Model& model) {
  SupportGroups out;
  const auto graph = rigid_graph::RigidGraph::build(model, rigid_graph::LinkSet::Whole);
  // A rigid graph that cannot be built yields no groups, hence no warning, and its error is not
  // passed on.
  if (!graph) return out;
  const auto several = graph->groups_with_several_supports();
  if (several.empty()) return out;
  const auto levers = graph->master_levers();
  for (const auto& [master, supported] : several) {
    // The empty set marks no DOF as released, so the held components do not depend on the contact
    // state of any one result.
    const auto held = support_utils::rigidly_held_components(model, supported, support_utils::ReleasedDofs{});
    Group g{.master = master, .supported = supported, .arms = {}, .held = {}};
    // arms and held grow in step with supported, because the test reads all three by the same
    // index. A node without a lever gets a zero arm, and one without an entry holds nothing.
    for (const std::uint32_t n : supported) {
      const auto lever = levers.find(n);
      g.arms.push_back(lever == levers.end() ? std::array<double, 3>{} : lever->second.r);
      const auto h = held.find(n);
      g.held.push_back(h == held.end() ? std::array<bool, 6>{} : h->second);
    }
    out.groups_.push_back(std::move(g));
  }
  return out;
}

std::optional<SolverMessage> SupportGroups::rigid_supports_combined_warning(const Results& result) const {
  std::vector<std::string> groups;
  for (const Group& g : groups_) {
    if (!statics_leaves_open(g.supported, g.arms, g.held, result.reaction_nodes)) continue;
    std::vector<std::uint32_t> others;
    for (const std::uint32_t id : g.supported) {
      // The master heads the text, so it is left out of the list: supports 4, 7 and 9 with master
      // 4 read "node 4 (with 7, 9)".
      if (id != g.master) others.push_back(id);
    }
    groups.push_back(fmt::format("node {} (with {})", g.master, fmt::join(others, ", ")));
  }
  if (groups.empty()) return std::nullopt;
  return SolverMessage{std::string(kRigidSupportsCombinedCode),
                       fmt::format(kRigidSupportsCombinedText, fmt::join(groups, "; "))};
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
    // Without a hinge at either end there is no hinge spring to report.
    if (start == nullptr && end == nullptr) continue;
    // The hinges' own modes: no forces known, no memory.
    const auto modes = elements::member_end_modes(start, end, m.id, elements::MemberState{}, false);
    // Each end is judged by its own node, so one member can add two entries, and a spring at a
    // fully held node adds none.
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
