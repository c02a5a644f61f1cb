#include "analysis/reactions/nodal_equilibrium.h"

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "functions/dof_layout/dof_layout.h"
#include "functions/dof_layout/node_dof_index.h"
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

}  // namespace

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

std::expected<void, std::string> roll_up_wrenches_via_rigid_links(const KELD& doc, WrenchMap& wrenches,
                                                                  const Eigen::VectorXd& rs) {
  auto graph = rigid_graph::RigidGraph::build(doc.model);
  if (!graph) return std::unexpected(std::move(graph.error()));
  if (graph->edges.empty()) return {};
  const SprungComponents sprung = sprung_support_dofs(doc);
  const auto length = static_cast<std::uint64_t>(rs.size());
  for (const rigid_graph::RigidEdge& edge : graph->edges_sorted_child_first()) {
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
    parent.add_moment(cross_r_x_f(edge.r, w.force));
  }
  return {};
}

std::expected<Eigen::VectorXd, std::string> reaction_vector_from_member_results(
    const KELD& doc, const WrenchMap& external, const Eigen::VectorXd& u, const assembly::ActiveMap& active,
    const results::MemberResultMap& member_results, const std::map<std::uint32_t, PlateResult>& plate_results,
    OneWayReactions one_way, const support_utils::SupportReactionMap& support_forces,
    const support_utils::ReleasedDofs& released) {
  const bool clamp_one_way = one_way == OneWayReactions::Clamped;
  const std::uint64_t n = assembly::number_of_dofs(doc);
  require_length(u, n, "The displacement vector");

  // Members whose end forces enter the balance, and every member's end
  // nodes. A rigid member carries its force as a link, not as a result; an
  // idle tie or strut carries none.
  struct EndNodes {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
  };
  std::unordered_set<std::uint32_t, base::SeededHash<std::uint32_t>> deformable;
  std::unordered_map<std::uint32_t, EndNodes, base::SeededHash<std::uint32_t>> end_nodes;
  deformable.reserve(doc.model.members.size());
  end_nodes.reserve(doc.model.members.size());
  for (const Member& m : doc.model.members) {
    end_nodes.insert_or_assign(m.id, EndNodes{m.start_node_id, m.end_node_id});
    bool in_balance = m.member_type != MemberType::Rigid;
    if (m.member_type == MemberType::Tension || m.member_type == MemberType::Compression) {
      const auto it = active.find(m.id);
      in_balance = it == active.end() || it->second;
    }
    if (in_balance) deformable.insert(m.id);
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

  auto rs = compute_support_spring_reaction_vector_verbose(doc, u, support_forces, released);
  if (!rs) return std::unexpected(std::move(rs.error()));
  if (auto rolled = roll_up_wrenches_via_rigid_links(doc, w, *rs); !rolled) {
    return std::unexpected(std::move(rolled.error()));
  }

  Eigen::VectorXd r = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(n));
  support_utils::visit_unique_supported_nodes(
      doc.model, doc.model.nodal_supports, [&](const Node& node, const NodalSupport& support) {
        const auto it = w.find(node.id);
        const NodeWrench balance = it == w.end() ? NodeWrench{} : it->second;
        for (unsigned c = 0; c < kComponents.size(); ++c) {
          const auto d = static_cast<Eigen::Index>(dof_layout::node_dof_index(node.id, c, n));
          const std::optional<SupportCondition>& condition = support.*kComponents[c].condition;
          const double value = balance.component(c);
          if (!condition) {
            r(d) = value;
            continue;
          }
          if (condition->has_curve()) {
            r(d) = (*rs)(d);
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
              r(d) = (*rs)(d);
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
  auto springs = spring_dofs(doc, n, {}, released);
  if (!springs) return std::unexpected(std::move(springs.error()));
  for (const support_utils::SpringEntry& s : *springs) {
    const auto d = static_cast<Eigen::Index>(s.dof);
    r(d) = -s.stiffness * u(d);
  }
  return r;
}

}  // namespace keld::reactions
