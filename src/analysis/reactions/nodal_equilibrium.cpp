#include "analysis/reactions/nodal_equilibrium.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/element_assembly.h"
#include "analysis/assembly/rigid_stand_in.h"
#include "analysis/assembly/stand_in_table.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/rigid_links/rigid_elimination.h"
#include "analysis/results/fixed_end_forces.h"
#include "functions/dof_layout/dof_layout.h"
#include "functions/dof_layout/node_dof_index.h"
#include "functions/dofs/element_dofs.h"
#include "functions/load_assembler/member_loads.h"
#include "functions/rigid_graph/group_reactions.h"
#include "functions/rigid_graph/rigid_graph.h"
#include "functions/sparse/sparse_matrix.h"

namespace keld::reactions {

namespace {

struct Component {
  std::optional<SupportCondition> NodalSupport::*condition;
  std::string_view kind;
  std::string_view axis;
};

// The six components the composition reports; warping carries no wrench.
constexpr std::array<Component, 6> kComponents{{
    {&NodalSupport::x, "displacement", "X"},
    {&NodalSupport::y, "displacement", "Y"},
    {&NodalSupport::z, "displacement", "Z"},
    {&NodalSupport::rx, "rotation", "X"},
    {&NodalSupport::ry, "rotation", "Y"},
    {&NodalSupport::rz, "rotation", "Z"},
}};

bool is_sprung(const SupportCondition& condition) {
  return condition.has_curve() || condition.condition_type == SupportConditionType::Spring;
}

// The spring entries of the supports (the operator's own walk, so that a
// reaction reads exactly the stiffness the solve used), UX..RZ only: warping
// carries no wrench. An entry outside a vector of `length` entries is a
// broken invariant (std::out_of_range).
std::expected<std::vector<support_utils::SpringEntry>, std::string> spring_dofs(
    const KELD& doc, std::uint64_t length, const support_utils::SupportReactionMap& support_forces,
    const support_utils::ReleasedDofs& released) {
  auto entries = support_utils::collect_support_spring_entries_with_forces(doc.model, doc.model.nodal_supports,
                                                                           &support_forces, released);
  if (!entries) return entries;
  std::erase_if(*entries, [](const support_utils::SpringEntry& e) { return e.dof % 7 == 6; });
  for (const support_utils::SpringEntry& e : *entries) {
    if (e.dof >= length) {
      throw std::out_of_range(fmt::format("Spring DOF {} lies outside a vector of {} entries.", e.dof, length));
    }
  }
  return entries;
}

void require_length(const Eigen::VectorXd& v, std::uint64_t length, std::string_view what) {
  if (static_cast<std::uint64_t>(v.size()) != length) {
    throw std::out_of_range(
        fmt::format("{} has {} entries; the DOF layout has {}.", what, v.size(), length));
  }
}

void add_node_forces(WrenchMap& w, std::uint32_t node, const NodeForces& f) {
  NodeWrench& target = w[node];
  target.add_force({f.fx, f.fy, f.fz});
  target.add_moment({f.mx, f.my, f.mz});
}

// Member id -> a member that carries no end forces.
using IdleMembers = std::unordered_map<std::uint32_t, const Member*, base::SeededHash<std::uint32_t>>;

// The balance less the span loads of the members that carry no end forces:
// the solve applied their equivalent end forces at the members' nodes (a
// rigid link's then travel with the roll-up), and no end force of theirs
// brings them back. Each is taken back as the solve applied it: as the load
// vector holds it, and on current chords also the change the corotational
// solve adds at u (the load resolved on the member's chord at u less the
// same on its undeformed chord), so that the ends share it as they did in
// the solve. Nothing to do, and no load visited, without such a member or
// without loads.
void subtract_idle_span_loads(const KELD& doc, const IdleMembers& idle, const loads::LoadSelection& selection,
                              const loads::HingeLoadState& hinges, SpanLoadAxes axes, const Eigen::VectorXd& u,
                              WrenchMap& w) {
  if (idle.empty() || !selection) return;
  results::MemberSpanLoads::MemberIds ids;
  ids.reserve(idle.size());
  for (const auto& [id, member] : idle) ids.insert(id);
  const results::MemberSpanLoads span_loads(doc, selection, ids);
  std::optional<dof_layout::AssemblyContext> context;
  std::optional<assembly::MemberElements> elements;
  const load_assembler::SpanLoadState state = loads::span_load_state(hinges);
  const assembly::ElementStateInputs element_state{.hinge_forces = hinges.hinge_forces,
                                                   .hinge_state = hinges.hinge_state};
  for (const auto& [id, member] : idle) {
    const std::span<const results::FactoredLoad> on_member = span_loads.of(id);
    if (on_member.empty()) continue;
    if (!context) context.emplace(doc.model, assembly::cached_layout(doc));
    dofs::Vector14 sum = dofs::Vector14::Zero();
    for (const results::FactoredLoad& l : on_member) {
      if (const auto f = load_assembler::member_span_load_forces(*member, *l.load, *context, state)) {
        sum += l.factor * *f;
      }
    }
    if (axes == SpanLoadAxes::CurrentChords) {
      if (!elements) elements.emplace(doc, *context, assembly::member_stiffness_options(doc));
      const dofs::Vector14 u_e = context->layout->member_dofs(*member).gather(u);
      const dofs::Vector14 at_rest = dofs::Vector14::Zero();
      for (const results::FactoredLoad& l : on_member) {
        const auto turned = assembly::corotational_span_load_forces(*elements, *member, *l.load, u_e, element_state);
        const auto straight =
            assembly::corotational_span_load_forces(*elements, *member, *l.load, at_rest, element_state);
        if (turned) sum += l.factor * *turned;
        if (straight) sum -= l.factor * *straight;
      }
    }
    NodeWrench& start = w[member->start_node_id];
    start.sub_wrench({.force = {sum[0], sum[1], sum[2]}, .moment = {sum[3], sum[4], sum[5]}});
    NodeWrench& end = w[member->end_node_id];
    end.sub_wrench({.force = {sum[7], sum[8], sum[9]}, .moment = {sum[10], sum[11], sum[12]}});
  }
}

}  // namespace

bool carries_end_forces(const Member& m, const assembly::ActiveMap& active) {
  if (m.member_type == MemberType::Rigid) return false;
  if (m.member_type != MemberType::Tension && m.member_type != MemberType::Compression) return true;
  const auto it = active.find(m.id);
  return it == active.end() || it->second;
}

void NodeWrench::add_force(const Vec3& f) {
  for (std::size_t i = 0; i < 3; ++i) force[i] += f[i];
}

void NodeWrench::add_moment(const Vec3& m) {
  for (std::size_t i = 0; i < 3; ++i) moment[i] += m[i];
}

void NodeWrench::sub_wrench(const NodeWrench& other) {
  for (std::size_t i = 0; i < 3; ++i) {
    force[i] -= other.force[i];
    moment[i] -= other.moment[i];
  }
}

void NodeWrench::sub_component(std::size_t k, double value) {
  if (k < 3) {
    force[k] -= value;
  } else if (k < 6) {
    moment[k - 3] -= value;
  } else {
    throw std::out_of_range(fmt::format("A wrench has six components; {} was asked for.", k));
  }
}

double NodeWrench::component(std::size_t k) const {
  if (k < 3) return force[k];
  if (k < 6) return moment[k - 3];
  throw std::out_of_range(fmt::format("A wrench has six components; {} was asked for.", k));
}

bool NodeWrench::is_zero() const {
  for (std::size_t i = 0; i < 3; ++i) {
    if (force[i] != 0.0 || moment[i] != 0.0) return false;
  }
  return true;
}

Vec3 cross_r_x_f(const Vec3& r, const Vec3& f) { return cross(r, f); }

void add_load_case_nodal_wrenches(const KELD& doc, std::uint32_t load_case_id, double factor, WrenchMap& out) {
  for (const LoadCase& lc : doc.analysis.load_cases) {
    if (lc.id != load_case_id) continue;
    for (const NodalLoad& load : lc.nodal_loads) {
      const double s = factor * load.magnitude;
      out[load.node].add_force({s * load.direction[0], s * load.direction[1], s * load.direction[2]});
    }
    for (const NodalMoment& moment : lc.nodal_moments) {
      const double s = factor * moment.magnitude;
      out[moment.node].add_moment({s * moment.direction[0], s * moment.direction[1], s * moment.direction[2]});
    }
    return;  // the first case with the id only
  }
}

WrenchMap gather_external_nodal_wrenches_for_result_type(const KELD& doc, ResultType kind) {
  WrenchMap out;
  if (kind.is_load_case()) {
    add_load_case_nodal_wrenches(doc, kind.id, 1.0, out);
    return out;
  }
  for (const LoadCombination& combination : doc.analysis.load_combinations) {
    if (combination.id != kind.id) continue;
    for (const LoadCaseFactor& entry : combination.load_case_factors) {
      add_load_case_nodal_wrenches(doc, entry.load_case_id, entry.factor, out);
    }
    break;
  }
  return out;
}

WrenchMap nodal_wrenches_of_load_vector(const KELD& doc, const Eigen::VectorXd& f) {
  const std::shared_ptr<const dof_layout::DofLayout> layout = assembly::cached_layout(doc);
  require_length(f, layout->number_of_dofs(), "The load vector");
  WrenchMap out;
  for (const Node& node : doc.model.nodes) {
    if (node.id == 0) continue;
    // Component 5 is the last one a wrench has; checking it checks the block.
    const auto b = static_cast<Eigen::Index>(dof_layout::node_dof_index(node.id, 5, layout->node_dofs())) - 5;
    if (f.segment(b, 6).isZero(0.0)) continue;
    NodeWrench& w = out[node.id];
    w.add_force({f(b), f(b + 1), f(b + 2)});
    w.add_moment({f(b + 3), f(b + 4), f(b + 5)});
  }
  for (const dof_layout::ReleasedDof& extra : layout->released()) {
    const double value = f(static_cast<Eigen::Index>(extra.index));
    if (value == 0.0) continue;
    const Vec3 along{value * extra.direction[0], value * extra.direction[1], value * extra.direction[2]};
    if (extra.block == 0) {
      out[extra.node_id].add_force(along);
    } else {
      out[extra.node_id].add_moment(along);
    }
  }
  return out;
}

SprungComponents sprung_support_dofs(const KELD& doc) {
  SprungComponents out;
  support_utils::visit_unique_supported_nodes(
      doc.model, doc.model.nodal_supports, [&](const Node& node, const NodalSupport& support) {
        std::array<bool, 6> flags{};
        bool any = false;
        for (std::size_t c = 0; c < kComponents.size(); ++c) {
          const std::optional<SupportCondition>& condition = support.*kComponents[c].condition;
          flags[c] = condition && is_sprung(*condition);
          any = any || flags[c];
        }
        if (any) out.emplace(node.id, flags);
        return true;
      });
  return out;
}

std::expected<Eigen::VectorXd, std::string> compute_support_spring_reaction_vector_verbose(
    const KELD& doc, const Eigen::VectorXd& u, const support_utils::SupportReactionMap& support_forces,
    const support_utils::ReleasedDofs& released) {
  const std::uint64_t n = assembly::number_of_dofs(doc);
  require_length(u, n, "The displacement vector");
  auto springs = spring_dofs(doc, n, support_forces, released);
  if (!springs) return std::unexpected(std::move(springs.error()));
  Eigen::VectorXd rs = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(n));
  for (const support_utils::SpringEntry& s : *springs) {
    const auto d = static_cast<Eigen::Index>(s.dof);
    rs(d) -= s.stiffness * u(d);
  }
  return rs;
}

namespace {

// The arm `lever` from node `from` to node `to`, on the undeformed geometry
// (`displaced` null) or on the displaced one: plus the move of `to` less
// that of `from`.
Vec3 arm_between(const std::array<double, 3>& lever, std::uint32_t from, std::uint32_t to,
                 const Eigen::VectorXd* displaced) {
  Vec3 arm{lever[0], lever[1], lever[2]};
  if (displaced == nullptr) return arm;
  const auto length = static_cast<std::uint64_t>(displaced->size());
  for (unsigned c = 0; c < 3; ++c) {
    arm[c] += (*displaced)(static_cast<Eigen::Index>(dof_layout::node_dof_index(to, c, length))) -
              (*displaced)(static_cast<Eigen::Index>(dof_layout::node_dof_index(from, c, length)));
  }
  return arm;
}

// The displacements whose geometry the group statics take, or null for the
// undeformed one.
const Eigen::VectorXd* displaced_by(GroupStatics statics, const Eigen::VectorXd& u) {
  return statics == GroupStatics::Displaced ? &u : nullptr;
}

void roll_up(const rigid_graph::RigidGraph& graph, const KELD& doc, WrenchMap& wrenches, const Eigen::VectorXd& rs,
             const Eigen::VectorXd* displaced) {
  if (graph.edges.empty()) return;
  const SprungComponents sprung = sprung_support_dofs(doc);
  const auto length = static_cast<std::uint64_t>(rs.size());
  for (const rigid_graph::RigidEdge& edge : graph.edges_sorted_child_first()) {
    NodeWrench w;
    if (const auto it = wrenches.find(edge.child); it != wrenches.end()) {
      w = it->second;
      wrenches.erase(it);
    }
    if (const auto it = sprung.find(edge.child); it != sprung.end()) {
      for (unsigned c = 0; c < 6; ++c) {
        if (it->second[c]) {
          w.sub_component(c, rs(static_cast<Eigen::Index>(dof_layout::node_dof_index(edge.child, c, length))));
        }
      }
    }
    if (w.is_zero()) continue;
    NodeWrench& parent = wrenches[edge.parent];
    parent.add_force(w.force);
    parent.add_moment(w.moment);
    parent.add_moment(cross_r_x_f(arm_between(edge.r, edge.parent, edge.child, displaced), w.force));
  }
}

void set_component(NodeWrench& w, unsigned c, double value) {
  (c < 3 ? w.force[c] : w.moment[c - 3]) = value;
}

// Shares the wrench of every rigid group that holds several supports among
// their held components (functions/rigid_graph/group_reactions.h). The
// roll-up has put the whole group's wrench (less the spring shares of its
// other nodes) at the master, taken about the master; the master's own
// springs come off it here. Statics alone does not say which support of a
// rigid group carries which share (the group moves as one body); the split
// balances the group exactly whenever its held components can, and each
// support reports only components it holds.
void share_group_wrenches(const rigid_graph::RigidGraph& graph, const KELD& doc, WrenchMap& wrenches,
                          const Eigen::VectorXd& rs, const support_utils::ReleasedDofs& released,
                          const Eigen::VectorXd* displaced) {
  const auto groups = graph.groups_with_several_supports();
  if (groups.empty()) return;
  const auto length = static_cast<std::uint64_t>(rs.size());

  std::unordered_map<std::uint32_t, const NodalSupport*, base::SeededHash<std::uint32_t>> support_of;
  support_utils::visit_unique_supported_nodes(doc.model, doc.model.nodal_supports,
                                              [&](const Node& node, const NodalSupport& support) {
                                                support_of.emplace(node.id, &support);
                                                return true;
                                              });
  // Every group node's lever from its master, round-off dropped: a share
  // carried as a couple over a round-off arm would be the group's round-off
  // divided by it (±1.3e6 kN over the 5.5e-17 m of a link whose end lay at
  // Y = 0.1 + 0.2).
  const auto levers = graph.master_levers();

  const auto dof = [&](std::uint32_t node, unsigned c) { return dof_layout::node_dof_index(node, c, length); };
  const auto held_mask = [&](std::uint32_t node) {
    rigid_graph::HeldMask mask{};
    const auto it = support_of.find(node);
    if (it == support_of.end()) return mask;
    for (unsigned c = 0; c < kComponents.size(); ++c) {
      mask[c] = support_utils::holds_rigidly(it->second->*kComponents[c].condition, dof(node, c), released);
    }
    return mask;
  };

  for (const auto& [master, supported] : groups) {
    // The group's wrench about the master, less the master's own springs.
    NodeWrench total = wrenches.contains(master) ? wrenches.at(master) : NodeWrench{};
    if (const auto it = support_of.find(master); it != support_of.end()) {
      for (unsigned c = 0; c < kComponents.size(); ++c) {
        const std::optional<SupportCondition>& condition = it->second->*kComponents[c].condition;
        if (condition && is_sprung(*condition)) total.sub_component(c, rs(static_cast<Eigen::Index>(dof(master, c))));
      }
    }
    rigid_graph::Wrench b;
    for (unsigned c = 0; c < 6; ++c) b(c) = total.component(c);
    std::vector<std::uint32_t> other_nodes;
    std::vector<rigid_graph::GroupSupport> others;
    for (const std::uint32_t n : supported) {
      if (n == master) continue;
      other_nodes.push_back(n);
      const Vec3 arm = arm_between(levers.at(n).r, master, n, displaced);
      rigid_graph::GroupSupport other{{arm[0], arm[1], arm[2]}, held_mask(n), std::nullopt};
      if (displaced != nullptr) other.undeformed_arm = levers.at(n).r;
      others.push_back(other);
    }
    const rigid_graph::HeldMask master_holds = held_mask(master);
    const std::optional<rigid_graph::GroupReactionShare> share =
        rigid_graph::share_group_reaction(b, master_holds, others, rigid_graph::SharedComponents::EveryFree);
    if (!share) continue;  // the master holds all it is given

    // The others report their shares; the master what remains of the
    // components it holds, and nothing where it holds none.
    for (std::size_t i = 0; i < other_nodes.size(); ++i) {
      wrenches.erase(other_nodes[i]);
      for (unsigned c = 0; c < 6; ++c) {
        if (others[i].holds[c]) set_component(wrenches[other_nodes[i]], c, share->others[i](c));
      }
    }
    NodeWrench kept;
    for (unsigned c = 0; c < 6; ++c) {
      if (master_holds[c]) set_component(kept, c, share->master(c));
    }
    wrenches.insert_or_assign(master, kept);
  }
}

// The six reaction entries of supported node `node` from its balance in
// `w` (zero when absent), each by the component's condition: held and
// absent report the balance, Free 0, Spring and curve their rs, one-way the
// balance clamped to its sign when `clamp_one_way`.
void set_support_reactions(std::uint32_t node, const NodalSupport& support, const WrenchMap& w,
                           const Eigen::VectorXd& rs, bool clamp_one_way, Eigen::VectorXd& r) {
  const auto n = static_cast<std::uint64_t>(r.size());
  const auto it = w.find(node);
  const NodeWrench balance = it == w.end() ? NodeWrench{} : it->second;
  for (unsigned c = 0; c < kComponents.size(); ++c) {
    const auto d = static_cast<Eigen::Index>(dof_layout::node_dof_index(node, c, n));
    const std::optional<SupportCondition>& condition = support.*kComponents[c].condition;
    const double value = balance.component(c);
    if (!condition) {
      r(d) = value;
      continue;
    }
    if (condition->has_curve()) {
      r(d) = rs(d);
      continue;
    }
    switch (condition->condition_type) {
      case SupportConditionType::Fixed:
        r(d) = value;
        break;
      case SupportConditionType::Free:
        r(d) = 0.0;
        break;
      case SupportConditionType::Spring:
        r(d) = rs(d);
        break;
      case SupportConditionType::PositiveOnly:
        // fmax / fmin give 0 for a NaN balance.
        r(d) = clamp_one_way ? std::fmax(value, 0.0) : value;
        break;
      case SupportConditionType::NegativeOnly:
        r(d) = clamp_one_way ? std::fmin(value, 0.0) : value;
        break;
    }
  }
}

// Takes the end forces of the stand-ins of Rigid members (all of them under
// the RigidMember strategy, the hinged links under either) out of a residual
// K·u - f: what the stiff links carry between the nodes of a rigid group is
// no reaction, and leaving it in would share the group's reactions by the
// stand-ins' arbitrary stiffness rather than as the composition does. Each
// stand-in is taken as the assembly added it.
std::expected<void, std::string> remove_stand_in_forces(const KELD& doc, const Eigen::VectorXd& u,
                                                        Eigen::VectorXd& r) {
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  // Built side by side before the loop below, which adds in member order.
  const assembly::StandInTable stand_ins(doc, context);
  const assembly::MemberElements elements(doc, context, assembly::member_stiffness_options(doc), &stand_ins);
  for (const Member& m : doc.model.members) {
    if (m.member_type != MemberType::Rigid) continue;
    auto k = elements.elastic_stiffness(m, assembly::member_state(m, {}));
    if (!k) return std::unexpected(std::move(k.error()));
    if (!*k) continue;
    const dof_layout::MemberDofs map = elements.element(m).dofs();
    const dofs::Vector14 forces = **k * map.gather(u);
    map.scatter_add(-forces, r);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> roll_up_wrenches_via_rigid_links(const KELD& doc, WrenchMap& wrenches,
                                                                  const Eigen::VectorXd& rs) {
  auto graph = rigid_graph::RigidGraph::build(doc.model, rigid_graph::LinkSet::All);
  if (!graph) return std::unexpected(std::move(graph.error()));
  roll_up(*graph, doc, wrenches, rs, nullptr);
  return {};
}

std::expected<void, std::string> share_rigid_group_reactions(const KELD& doc, WrenchMap& wrenches,
                                                             const Eigen::VectorXd& rs,
                                                             const support_utils::ReleasedDofs& released,
                                                             GroupStatics statics, const Eigen::VectorXd& u) {
  auto graph = rigid_graph::RigidGraph::build(doc.model, rigid_graph::LinkSet::All);
  if (!graph) return std::unexpected(std::move(graph.error()));
  const Eigen::VectorXd* displaced = displaced_by(statics, u);
  roll_up(*graph, doc, wrenches, rs, displaced);
  share_group_wrenches(*graph, doc, wrenches, rs, released, displaced);
  return {};
}

std::expected<Eigen::VectorXd, std::string> reaction_vector_from_member_results(
    const KELD& doc, const WrenchMap& external, const loads::LoadSelection& span_loads,
    const loads::HingeLoadState& hinges, SpanLoadAxes span_load_axes, GroupStatics statics, const Eigen::VectorXd& u,
    const assembly::ActiveMap& active, const results::MemberResultMap& member_results,
    const std::map<std::uint32_t, PlateResult>& plate_results, OneWayReactions one_way,
    const support_utils::SupportReactionMap& support_forces, const support_utils::ReleasedDofs& released) {
  const bool clamp_one_way = one_way == OneWayReactions::Clamped;
  const std::uint64_t n = assembly::number_of_dofs(doc);
  require_length(u, n, "The displacement vector");

  // Members whose end forces enter the balance, every member's end nodes,
  // and the members that bring their span loads instead.
  struct EndNodes {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
  };
  std::unordered_set<std::uint32_t, base::SeededHash<std::uint32_t>> deformable;
  std::unordered_map<std::uint32_t, EndNodes, base::SeededHash<std::uint32_t>> end_nodes;
  IdleMembers idle;
  deformable.reserve(doc.model.members.size());
  end_nodes.reserve(doc.model.members.size());
  for (const Member& m : doc.model.members) {
    end_nodes.insert_or_assign(m.id, EndNodes{m.start_node_id, m.end_node_id});
    if (carries_end_forces(m, active)) {
      deformable.insert(m.id);
    } else {
      idle.insert_or_assign(m.id, &m);
    }
  }

  WrenchMap w;
  for (const auto& [plate_id, plate] : plate_results) {
    for (const auto& [node, forces] : plate.nodal_forces_global) add_node_forces(w, node, forces);
  }
  for (const auto& [member_id, result] : member_results) {
    if (!deformable.contains(member_id)) continue;
    const auto ends = end_nodes.find(member_id);
    if (ends == end_nodes.end()) continue;
    add_node_forces(w, ends->second.start, result.start_node_forces());
    add_node_forces(w, ends->second.end, result.end_node_forces());
  }
  for (const auto& [node, applied] : external) w[node].sub_wrench(applied);
  subtract_idle_span_loads(doc, idle, span_loads, hinges, span_load_axes, u, w);

  auto rs = compute_support_spring_reaction_vector_verbose(doc, u, support_forces, released);
  if (!rs) return std::unexpected(std::move(rs.error()));
  if (auto rolled = share_rigid_group_reactions(doc, w, *rs, released, statics, u); !rolled) {
    return std::unexpected(std::move(rolled.error()));
  }

  Eigen::VectorXd r = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(n));
  support_utils::visit_unique_supported_nodes(
      doc.model, doc.model.nodal_supports, [&](const Node& node, const NodalSupport& support) {
        set_support_reactions(node.id, support, w, *rs, clamp_one_way, r);
        return true;
      });
  return r;
}

std::expected<Eigen::VectorXd, std::string> reaction_vector_from_residual(const KELD& doc,
                                                                         const sparse::SparseMatrix& k,
                                                                         const Eigen::VectorXd& u,
                                                                         const Eigen::VectorXd& f,
                                                                         const support_utils::ReleasedDofs& released) {
  const std::uint64_t n = assembly::number_of_dofs(doc);
  require_length(u, n, "The displacement vector");
  require_length(f, n, "The load vector");
  if (k.nrows() != n || k.ncols() != n) {
    throw std::out_of_range(fmt::format("The stiffness is {} × {}; the DOF layout has {} DOFs.", k.nrows(),
                                        k.ncols(), n));
  }
  Eigen::VectorXd r = sparse::spmm_sparse_dense(k, u) - f;
  const bool eliminated = rigid_links::needs_dense_rigid_path(doc);
  const bool stand_ins = assembly::has_stand_ins(doc);
  if (stand_ins) {
    if (auto removed = remove_stand_in_forces(doc, u, r); !removed) return std::unexpected(std::move(removed.error()));
  }
  if (eliminated || stand_ins) {
    // The links have no stiffness in K (eliminated, or their stand-ins
    // taken out above): the residual at a node of a rigid group is what its
    // links bring there (the loads of its own span included), so the
    // group's residuals are rolled up to its supports as the composition
    // rolls up its balances, whichever strategy solved it.
    auto graph = rigid_graph::RigidGraph::build(doc.model, rigid_graph::LinkSet::All);
    if (!graph) return std::unexpected(std::move(graph.error()));
    std::unordered_set<std::uint32_t, base::SeededHash<std::uint32_t>> linked;
    for (const rigid_graph::RigidEdge& edge : graph->edges) {
      linked.insert(edge.parent);
      linked.insert(edge.child);
    }
    WrenchMap w;
    for (const std::uint32_t node : linked) {
      // Component 5 is the last one a wrench has; checking it checks the block.
      const auto b = static_cast<Eigen::Index>(dof_layout::node_dof_index(node, 5, n)) - 5;
      w[node] = NodeWrench{.force = {r(b), r(b + 1), r(b + 2)}, .moment = {r(b + 3), r(b + 4), r(b + 5)}};
    }
    auto rs = compute_support_spring_reaction_vector_verbose(doc, u, {}, released);
    if (!rs) return std::unexpected(std::move(rs.error()));
    // A residual is read only of first-order solves: the undeformed geometry.
    roll_up(*graph, doc, w, *rs, nullptr);
    share_group_wrenches(*graph, doc, w, *rs, released, nullptr);
    support_utils::visit_unique_supported_nodes(
        doc.model, doc.model.nodal_supports, [&](const Node& node, const NodalSupport& support) {
          if (linked.contains(node.id)) set_support_reactions(node.id, support, w, *rs, true, r);
          return true;
        });
  }
  auto springs = spring_dofs(doc, n, {}, released);
  if (!springs) return std::unexpected(std::move(springs.error()));
  for (const support_utils::SpringEntry& s : *springs) {
    const auto d = static_cast<Eigen::Index>(s.dof);
    r(d) = -s.stiffness * u(d);
  }
  return r;
}

}  // namespace keld::reactions
