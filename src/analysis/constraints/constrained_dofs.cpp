#include "analysis/constraints/constrained_dofs.h"

#include <array>
#include <cstddef>
#include <optional>

#include <Eigen/Eigenvalues>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/rigid_stand_in.h"
#include "functions/dof_layout/node_dof_index.h"
#include "functions/support_utils/end_stiffness.h"

namespace keld::constraints {

namespace {

using ConditionField = std::optional<SupportCondition> NodalSupport::*;
constexpr std::array<ConditionField, 7> kConditions{&NodalSupport::x,  &NodalSupport::y,  &NodalSupport::z,
                                                    &NodalSupport::rx, &NodalSupport::ry, &NodalSupport::rz,
                                                    &NodalSupport::warping_condition};

using SupportMap = std::unordered_map<std::uint32_t, const NodalSupport*, base::SeededHash<std::uint32_t>>;

// Support id -> support; a later support with the same id wins.
SupportMap support_map(const Model& model) {
  SupportMap map;
  map.reserve(model.nodal_supports.size());
  for (const NodalSupport& s : model.nodal_supports) map.insert_or_assign(s.id, &s);
  return map;
}

// Node id -> the first node with that id.
std::unordered_map<std::uint32_t, const Node*, base::SeededHash<std::uint32_t>> first_nodes(const Model& model) {
  std::unordered_map<std::uint32_t, const Node*, base::SeededHash<std::uint32_t>> map;
  map.reserve(model.nodes.size());
  for (const Node& n : model.nodes) map.try_emplace(n.id, &n);
  return map;
}

// One flag per DOF of the layout: true for a zero-energy DOF. The free
// turns it holds are added to `free` when given.
std::vector<char> zero_energy_flags(const KELD& doc, std::vector<FreeTurn>* free = nullptr);

}  // namespace

namespace {

// Sets the flag of every DOF a support holds.
void mark_support_held(const KELD& doc, const support_utils::ReleasedDofs& released, std::vector<char>& held) {
  const Model& model = doc.model;
  const SupportMap supports = support_map(model);
  const std::uint64_t node_dofs = assembly::cached_layout(doc)->node_dofs();
  for (const Node& node : model.nodes) {
    if (!node.nodal_support) continue;
    const auto it = supports.find(*node.nodal_support);
    if (it == supports.end()) continue;
    const std::optional<std::uint64_t> base = dof_layout::node_dofs_within(node.id, node_dofs);
    if (!base) continue;
    for (std::size_t k = 0; k < kConditions.size(); ++k) {
      const std::uint64_t dof = *base + k;
      const std::optional<SupportCondition>& condition = it->second->*kConditions[k];
      if (!condition) {
        // An omitted translation or rotation is held; omitted warping is free.
        if (k < 6) held[dof] = 1;
        continue;
      }
      switch (condition->condition_type) {
        case SupportConditionType::Fixed:
          held[dof] = 1;
          break;
        case SupportConditionType::PositiveOnly:
        case SupportConditionType::NegativeOnly:
          // With a stiffness it is a one-way spring, never held.
          if (!condition->stiffness && !released.contains(dof)) held[dof] = 1;
          break;
        case SupportConditionType::Free:
        case SupportConditionType::Spring:
          break;
      }
    }
  }
}

// Flags rather than a set: the list comes out ascending without a sort.
std::vector<std::uint64_t> flagged(const std::vector<char>& flags) {
  std::vector<std::uint64_t> list;
  for (std::uint64_t i = 0; i < flags.size(); ++i) {
    if (flags[i] != 0) list.push_back(i);
  }
  return list;
}

}  // namespace

std::expected<std::vector<std::uint64_t>, std::string> collect_constrained_dofs_full(
    const KELD& doc, const support_utils::ReleasedDofs& released) {
  std::vector<char> held = zero_energy_flags(doc);
  mark_support_held(doc, released, held);
  return flagged(held);
}

std::vector<std::uint64_t> collect_support_held_dofs(const KELD& doc, const support_utils::ReleasedDofs& released) {
  std::vector<char> held(assembly::cached_layout(doc)->number_of_dofs(), 0);
  mark_support_held(doc, released, held);
  return flagged(held);
}

std::vector<FreeTurn> free_turns(const KELD& doc) {
  std::vector<FreeTurn> free;
  static_cast<void>(zero_energy_flags(doc, &free));
  return free;
}

DofSet detect_zero_energy_dofs(const KELD& doc) {
  const std::vector<char> flags = zero_energy_flags(doc);
  DofSet zero_energy;
  for (std::uint64_t i = 0; i < flags.size(); ++i) {
    if (flags[i] != 0) zero_energy.insert(i);
  }
  return zero_energy;
}

namespace {

constexpr std::uint64_t kNodeDofs = dof_layout::kNodeDofCount;

// The rotation spans of the nodes some member end turns about part of its
// axes only; the nodes something turns about every axis are flagged apart.
struct NodeTurns {
  explicit NodeTurns(std::uint64_t node_dofs) : fully(node_dofs / kNodeDofs, 0) {}

  void full(std::uint32_t node_id) {
    if (node_id >= 1 && node_id - 1 < fully.size()) fully[node_id - 1] = 1;
  }
  void add(std::uint32_t node_id, const Eigen::Matrix3d& span) {
    if (node_id < 1 || node_id - 1 >= fully.size()) return;
    const auto [it, inserted] = partial.try_emplace(node_id, span);
    if (!inserted) it->second += span;
  }

  std::vector<char> fully;
  std::unordered_map<std::uint32_t, Eigen::Matrix3d, base::SeededHash<std::uint32_t>> partial;
};

// A node whose turn only released member ends reach may be free about an
// axis skewed to the global axes: each global rotation is stiffened by some
// end, yet the ends' held axes leave a direction n no end turns. Such a turn
// is held through global components that have a share in n (chosen by
// pivoting over the null space, the components already held first). Holding
// them carries no force: nothing else works on the free turn. A nodal moment
// with a share in the free turn is held too, about a global axis as about a
// skewed one: the hold takes that share, which no reaction balances, and
// the statics of the case reports the mechanism (left free, the turn made
// the operator singular and failed the whole calculation).
void hold_free_turns(const NodeTurns& turns, const std::vector<char>& supported, std::vector<char>& zero_energy,
                     std::vector<FreeTurn>* free) {
  constexpr double kNullEigenvalue = 1e-12;
  constexpr double kShare = 1e-9;
  for (const auto& [id, span_of_ends] : turns.partial) {
    if (turns.fully[id - 1] != 0) continue;
    const std::uint64_t base = kNodeDofs * (id - 1);
    Eigen::Matrix3d span = span_of_ends;
    for (Eigen::Index k = 0; k < 3; ++k) {
      if (supported[base + 3 + static_cast<std::uint64_t>(k)] != 0) span(k, k) += 1.0;
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(span);
    const double scale = std::fmax(1.0, span.trace());
    Eigen::Matrix3d null = Eigen::Matrix3d::Zero();
    Eigen::Index free_axes = 0;
    for (Eigen::Index k = 0; k < 3; ++k) {
      if (eigen.eigenvalues()[k] < kNullEigenvalue * scale) null.col(free_axes++) = eigen.eigenvectors().col(k);
    }
    if (free_axes == 0) continue;
    if (free != nullptr) free->push_back(FreeTurn{id, null.leftCols(free_axes)});
    // Rows of the null basis: each global component's share in the free
    // turns. Take out the components already held, then the largest left.
    Eigen::Matrix<double, 3, Eigen::Dynamic> rows = null.leftCols(free_axes);
    std::array<bool, 3> held{};
    const auto take = [&](Eigen::Index k) {
      held[static_cast<std::size_t>(k)] = true;
      const double norm = rows.row(k).norm();
      if (norm <= kShare) return;
      const Eigen::RowVectorXd unit = rows.row(k) / norm;
      rows -= (rows * unit.transpose()) * unit;
    };
    Eigen::Index count = 0;
    for (Eigen::Index k = 0; k < 3; ++k) {
      if (zero_energy[base + 3 + static_cast<std::uint64_t>(k)] != 0) {
        take(k);
        ++count;
      }
    }
    for (; count < free_axes; ++count) {
      Eigen::Index best = -1;
      double largest = kShare;
      for (Eigen::Index k = 0; k < 3; ++k) {
        if (held[static_cast<std::size_t>(k)]) continue;
        const double norm = rows.row(k).norm();
        if (norm > largest) {
          largest = norm;
          best = k;
        }
      }
      if (best < 0) break;
      zero_energy[base + 3 + static_cast<std::uint64_t>(best)] = 1;
      take(best);
    }
  }
}

std::vector<char> zero_energy_flags(const KELD& doc, std::vector<FreeTurn>* free) {
  const Model& model = doc.model;
  const std::shared_ptr<const dof_layout::DofLayout> layout = assembly::cached_layout(doc);
  const std::uint64_t n_dof = layout->number_of_dofs();
  const std::uint64_t node_dofs = layout->node_dofs();

  std::vector<char> stiffened(n_dof, 0);
  std::vector<char> supported(n_dof, 0);
  std::vector<char> loaded(n_dof, 0);

  const dof_layout::LookupMaps maps = dof_layout::lookup_maps(model);
  const dof_layout::RecordMap<Node> nodes = dof_layout::nodes_by_id(model);
  const auto first = first_nodes(model);
  NodeTurns turns(node_dofs);

  // Members.
  for (const Member& member : model.members) {
    if (!dof_layout::node_dofs_within(member.start_node_id, node_dofs) ||
        !dof_layout::node_dofs_within(member.end_node_id, node_dofs)) {
      continue;
    }
    std::array<bool, 14> marked{};
    const dof_layout::MemberDofs map = layout->member_dofs(member);
    const dof_layout::ElementDofs* direct = map.direct_dofs();
    const auto mark_ends = [&] {
      for (const bool at_end : {false, true}) {
        const support_utils::EndStiffness ends = support_utils::end_stiffness(member, at_end, maps.hinges_by_id, nodes);
        for (std::size_t c = 0; c < 7; ++c) marked[(at_end ? 7 : 0) + c] = ends.components[c];
        const std::uint32_t node = at_end ? member.end_node_id : member.start_node_id;
        // Scissor ends turn their node through extra DOFs: left to the
        // components alone.
        if (direct == nullptr || ends.rotation_span.isIdentity(0.0)) {
          turns.full(node);
        } else {
          turns.add(node, ends.rotation_span);
        }
      }
    };
    switch (member.member_type) {
      case MemberType::Normal:
        mark_ends();
        break;
      case MemberType::Truss:
      case MemberType::Tension:
      case MemberType::Compression:
      case MemberType::Cable:
        // Translations only, engaged or not: an inactive tie keeps a trace
        // of its stiffness.
        for (std::size_t c : {0, 1, 2, 7, 8, 9}) marked[c] = true;
        break;
      case MemberType::Rigid: {
        // A whole link under `LinearMpc` is eliminated and stiffens nothing.
        // A stand-in stiffens what its hinges hold: a link pinned at a node
        // that nothing else turns leaves that node's turn unstiffened.
        // An eliminated link ties every turn of its ends.
        if (!assembly::solved_as_stand_in(doc, member, maps.hinges_by_id)) {
          turns.full(member.start_node_id);
          turns.full(member.end_node_id);
          break;
        }
        mark_ends();
        break;
      }
    }
    for (std::size_t e = 0; e < 14; ++e) {
      if (!marked[e]) continue;
      if (direct != nullptr) {
        stiffened[(*direct)[e]] = 1;
      } else {
        for (std::uint64_t g : map.of_element_dof(e)) stiffened[g] = 1;
      }
    }
  }

  // Plates: translations and rotations of their nodes, not warping.
  for (const PlateElement& plate : model.plate_elements) {
    for (std::uint32_t id : plate.node_ids) {
      if (!first.contains(id)) continue;
      const auto base = dof_layout::node_dofs_within(id, node_dofs);
      if (!base) continue;
      for (std::uint64_t c = 0; c < 6; ++c) stiffened[*base + c] = 1;
      turns.full(id);
    }
  }

  // Supports of every supported node: a spring holds its node whether or
  // not a member reaches it (a mass on a spring has no member at all).
  const SupportMap supports = support_map(model);
  for (const auto& [id, node_record] : first) {
    if (!node_record->nodal_support) continue;
    const auto support = supports.find(*node_record->nodal_support);
    if (support == supports.end()) continue;
    const auto base = dof_layout::node_dofs_within(id, node_dofs);
    if (!base) continue;
    for (std::size_t k = 0; k < 7; ++k) {
      const std::optional<SupportCondition>& condition = support->second->*kConditions[k];
      if (!condition) {
        // A translation or rotation the support leaves out is held, as a
        // `Fixed` one is: it carries a reaction, so a rigid link that ties
        // it to its master's turn needs that turn (a pin at a link's foot
        // written by its free components only must not lock the link's
        // lean). Omitted warping is free.
        if (k < 6) supported[*base + k] = 1;
        continue;
      }
      const bool springs = condition->stiffness && *condition->stiffness > 0.0;
      const bool holds = condition->condition_type == SupportConditionType::Fixed;
      // A curve spring always gives stiffness, but not on warping.
      const bool curve = k < 6 && condition->has_curve();
      if (holds || springs || curve) supported[*base + k] = 1;
    }
  }

  // Nodal loads and moments of every load case.
  for (const LoadCase& lc : doc.analysis.load_cases) {
    for (const NodalLoad& load : lc.nodal_loads) {
      const auto base = dof_layout::node_dofs_within(load.node, node_dofs);
      if (!base || load.magnitude == 0.0) continue;
      for (std::uint64_t i = 0; i < 3; ++i) {
        if (load.direction[i] != 0.0) loaded[*base + i] = 1;
      }
    }
    for (const NodalMoment& moment : lc.nodal_moments) {
      const auto base = dof_layout::node_dofs_within(moment.node, node_dofs);
      if (!base || moment.magnitude == 0.0) continue;
      for (std::uint64_t i = 0; i < 3; ++i) {
        if (moment.direction[i] != 0.0) loaded[*base + 3 + i] = 1;
      }
    }
  }

  // Release springs pass stiffness between a node DOF and its extra DOF, in
  // both directions, until nothing changes (chains of springs need several
  // passes).
  const auto& springs = layout->springs();
  for (bool changed = true; changed;) {
    changed = false;
    for (const dof_layout::ReleaseSpring& spring : springs) {
      const std::uint64_t r = spring.dof;
      for (const auto& [d, coefficient] : spring.terms) {
        (void)coefficient;
        if (d < node_dofs) turns.full(static_cast<std::uint32_t>(d / kNodeDofs + 1));
        if ((stiffened[d] != 0 || supported[d] != 0) && stiffened[r] == 0) {
          stiffened[r] = 1;
          changed = true;
        }
        if ((stiffened[r] != 0 || supported[r] != 0) && stiffened[d] == 0) {
          stiffened[d] = 1;
          changed = true;
        }
      }
    }
  }

  std::vector<char> zero_energy(n_dof, 0);
  for (std::uint64_t i = 0; i < n_dof; ++i) {
    zero_energy[i] = static_cast<char>(stiffened[i] == 0 && supported[i] == 0 && loaded[i] == 0);
  }
  if (!turns.partial.empty()) hold_free_turns(turns, supported, zero_energy, free);
  return zero_energy;
}

}  // namespace

}  // namespace keld::constraints
