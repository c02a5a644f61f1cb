#include "analysis/pipeline/equilibrium.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/geometric_stiffness.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/second_order/residual_diagnostics.h"
#include "analysis/second_order/second_order_entries.h"
#include "base/hashing.h"
#include "base/lookup.h"
#include "base/number_format.h"
#include "functions/dof_layout/node_dof_index.h"
#include "functions/elements/truss_element.h"
#include "models/results/message_codes.h"
#include "models/units/unit_system.h"

namespace keld::pipeline {

namespace {

constexpr double kScaleFloor = 1e-9;
constexpr double kTolerance = 0.01;
constexpr double kDisplacedTolerance = 0.05;
constexpr std::array<std::string_view, 3> kAxes{"X", "Y", "Z"};

[[nodiscard]] Eigen::Vector3d vec(double x, double y, double z) { return {x, y, z}; }

// The largest absolute component, 0 for a zero vector.
[[nodiscard]] double largest(const Eigen::Vector3d& v) {
  double m = 0.0;
  for (int k = 0; k < 3; ++k) m = std::max(m, std::abs(v[k]));
  return m;
}

struct Residual {
  std::string_view axis = kAxes[0];
  double value = 0.0;
  double applied = 0.0;  // the applied component on that axis
};

// The component with the largest |applied + reaction|; the earlier axis on
// a tie, X when all balance exactly.
[[nodiscard]] Residual residual_axis(const Eigen::Vector3d& applied, const Eigen::Vector3d& reaction) {
  Residual best{.applied = applied[0]};
  for (int k = 0; k < 3; ++k) {
    const double s = applied[k] + reaction[k];
    if (std::abs(s) > std::abs(best.value)) best = {kAxes[static_cast<std::size_t>(k)], s, applied[k]};
  }
  return best;
}

struct Scales {
  double force = 0.0;
  double moment = 0.0;
};

[[nodiscard]] Scales load_scales(const Eigen::Ref<const Eigen::VectorXd>& f, const dof_layout::DofLayout& layout) {
  Scales s;
  for (const dof_layout::ReleasedDof& r : layout.released()) {
    const double v = std::abs(f[static_cast<Eigen::Index>(r.index)]);
    (r.block == 0 ? s.force : s.moment) += v;
  }
  const auto node_dofs = static_cast<Eigen::Index>(layout.node_dofs());
  for (Eigen::Index base = 0; base + 7 <= node_dofs; base += 7) {
    for (Eigen::Index k = 0; k < 3; ++k) {
      s.force += std::abs(f[base + k]);
      s.moment += std::abs(f[base + 3 + k]);
    }
  }
  return s;
}

[[nodiscard]] AppliedWrenches applied_on(const NodePositions& positions, const dof_layout::DofLayout& layout,
                                         const Eigen::Ref<const Eigen::VectorXd>& f,
                                         const NodeDisplacements* displacements) {
  AppliedWrenches aw;
  aw.undeformed = applied_wrench(f, positions, nullptr, layout);
  aw.deformed = applied_wrench(f, positions, displacements, layout);
  const Scales s = load_scales(f, layout);
  aw.force_scale = s.force;
  aw.moment_scale = s.moment;
  return aw;
}

[[nodiscard]] bool finite(const NodeDisplacement& d) {
  return std::isfinite(d.dx) && std::isfinite(d.dy) && std::isfinite(d.dz) && std::isfinite(d.rx) &&
         std::isfinite(d.ry) && std::isfinite(d.rz) && std::isfinite(d.warp);
}

[[nodiscard]] bool finite(const NodeForces& f) {
  return std::isfinite(f.fx) && std::isfinite(f.fy) && std::isfinite(f.fz) && std::isfinite(f.mx) &&
         std::isfinite(f.my) && std::isfinite(f.mz) && std::isfinite(f.bw);
}

// A number that is not finite means the solve broke down, whatever the
// tests of statics would make of it (a NaN fails every comparison and so
// would pass them all).
[[nodiscard]] std::optional<std::string> non_finite_detail(const Results& r) {
  for (const auto& [id, d] : r.displacement_nodes) {
    if (!finite(d)) return fmt::format("the solved displacement of node {} is not a finite number", id);
  }
  for (const auto& [id, reaction] : r.reaction_nodes) {
    if (!finite(reaction.nodal_forces)) return fmt::format("the reaction at node {} is not a finite number", id);
  }
  return std::nullopt;
}

// An SI value of the check as the message shows it: in the document's
// units, with three decimals and the unit's label.
[[nodiscard]] std::string shown(const units::UnitSystem& units, Dimension d, double si) {
  return fmt::format("{} {}", base::Fixed{units.to_display(d, si), 3}, units.label(d));
}

// The statics tests of one result against its applied wrenches; empty when
// they pass. The tests run in SI; the numbers they quote are shown in the
// document's units. A test measures the miss against its scale, which the
// reactions themselves may set (a mechanism's reactions can be anything);
// the message quotes the miss against what was applied on the same axis,
// the figure the engineer can check against the loads.
[[nodiscard]] std::string statics_detail(const Results& r, const AppliedWrenches& aw, double extent,
                                         const units::UnitSystem& units) {
  const Wrench r0 = reaction_wrench(r.reaction_nodes, nullptr);

  // Without applied forces (moments only) the reaction forces are pure
  // round-off and would set their own scale; the applied couples over the
  // model's size floor it, the scale the moment test works at.
  double force_scale = std::max({aw.force_scale, largest(aw.undeformed.force), largest(r0.force)});
  if (extent > 0.0) force_scale = std::max(force_scale, aw.moment_scale / extent);
  if (force_scale > kScaleFloor) {
    const Residual miss = residual_axis(aw.undeformed.force, r0.force);
    if (std::abs(miss.value) > kTolerance * force_scale) {
      return fmt::format(
          "global equilibrium does not close in {}: the reactions miss the applied load by {} against {} applied",
          miss.axis, shown(units, Dimension::Force, std::abs(miss.value)),
          shown(units, Dimension::Force, std::abs(miss.applied)));
    }
  }

  const bool linear = !r.outcome.displaced_geometry;
  const Wrench& applied = linear ? aw.undeformed : aw.deformed;
  const Wrench r1 = linear ? r0 : reaction_wrench(r.reaction_nodes, &r.displacement_nodes);
  const double tolerance = linear ? kTolerance : kDisplacedTolerance;
  const double applied_force = std::max(aw.force_scale, largest(aw.undeformed.force));
  // Couples that balance each other leave no resultant, and the reaction
  // moments are round-off then: the applied couples floor the scale too.
  const double moment_scale =
      std::max({applied_force * extent, largest(applied.moment), largest(r1.moment), aw.moment_scale});
  if (moment_scale > kScaleFloor) {
    const Residual miss = residual_axis(applied.moment, r1.moment);
    if (std::abs(miss.value) > tolerance * moment_scale) {
      return fmt::format(
          "global moment equilibrium does not close about {}: taken about the origin, the reactions miss the "
          "applied moment by {} against {}",
          miss.axis, shown(units, Dimension::Moment, std::abs(miss.value)),
          shown(units, Dimension::Moment, std::abs(miss.applied)));
    }
  }
  return {};
}

// Under small rotations (linear, P-delta) no node travels as far as the
// model is large; one that does stands for a mechanism. A corotational
// answer may (a cantilever rolled into a circle brings its tip back to the
// root): its statics on the displaced geometry are what judge it.
[[nodiscard]] std::string extent_detail(const Results& r, double extent, const units::UnitSystem& units) {
  if (!(extent > 0.0) || r.outcome.large_rotations) return {};
  double u = 0.0;
  for (const auto& [id, d] : r.displacement_nodes) u = std::max({u, std::abs(d.dx), std::abs(d.dy), std::abs(d.dz)});
  if (u > extent) {
    return fmt::format("the solved displacement reaches {} against a model extent of {}, which is not a deflection",
                       shown(units, Dimension::Length, u), shown(units, Dimension::Length, extent));
  }
  return {};
}

// A moment with a share in a free turn (constraints::FreeTurn) beyond this
// share of its size turns what nothing holds.
constexpr double kFreeTurnShare = 1e-9;

// The first moment of load vector `f` with a share in a free turn, as the
// message tells it; empty when there is none. The solve held that turn, so
// its numbers answer the rest of the load: the share left out is small
// beside the model's loads as often as not, and no test of statics would
// tell it.
[[nodiscard]] std::string free_turn_detail(const Eigen::Ref<const Eigen::VectorXd>& f,
                                           const std::vector<constraints::FreeTurn>& turns, std::uint64_t node_dofs,
                                           const units::UnitSystem& units) {
  for (const constraints::FreeTurn& turn : turns) {
    const std::optional<std::uint64_t> base = dof_layout::node_dofs_within(turn.node, node_dofs);
    if (!base || static_cast<Eigen::Index>(*base + 6) > f.size()) continue;
    const Eigen::Vector3d m = f.segment<3>(static_cast<Eigen::Index>(*base + 3));
    const double share = (turn.axes.transpose() * m).norm();
    if (share > kFreeTurnShare * m.norm()) {
      return fmt::format("a moment of {} at node {} acts about an axis of its turn that no member end or support holds",
                         shown(units, Dimension::Moment, share), turn.node);
    }
  }
  return {};
}

void check_one(Results& r, const WrenchMap& wrenches, double extent, const units::UnitSystem& units,
               std::string detail) {
  const std::optional<std::string> broken = non_finite_detail(r);
  if (r.outcome.failure_reported) {
    // Already explained by the solver's own error; still never converged.
    if (broken.has_value()) r.solver_diagnostics.converged = false;
    return;
  }
  if (detail.empty()) detail = broken.value_or(std::string{});
  if (detail.empty()) {
    const auto aw = wrenches.find(result_key(r));
    if (aw != wrenches.end()) detail = statics_detail(r, aw->second, extent, units);
  }
  if (detail.empty()) detail = extent_detail(r, extent, units);
  if (detail.empty()) return;
  r.errors_and_warnings.errors.push_back(SolverMessage{
      std::string(kSingularModelCode),
      fmt::format(kSingularModelText,
                  r.name, detail)});
  r.solver_diagnostics.converged = false;
}

// The load vectors of the results still missing from the map: each load
// case's vector is assembled once and shared by the combinations using it.
class LoadVectors {
 public:
  LoadVectors(const KELD& doc, const solver_state::SolverState& state)
      : doc_(doc), hinges_(loads::hinge_load_state(state)) {}

  [[nodiscard]] Eigen::VectorXd load_case(std::uint32_t id) {
    Eigen::VectorXd f = core(id);
    loads::add_pretension_equiv_load(doc_, f);
    return f;
  }

  // None when the document holds no combination with that id.
  [[nodiscard]] std::optional<Eigen::VectorXd> combination(std::uint32_t id) {
    const LoadCombination* combination = base::first_with_id(doc_.analysis.load_combinations, id);
    if (combination == nullptr) return std::nullopt;
    Eigen::VectorXd f = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(assembly::number_of_dofs(doc_)));
    for (const LoadCaseFactor& term : combination->load_case_factors) {
      if (base::first_with_id(doc_.analysis.load_cases, term.load_case_id) == nullptr) continue;
      f += term.factor * core(term.load_case_id);
    }
    loads::add_pretension_equiv_load(doc_, f);
    return f;
  }

 private:
  const Eigen::VectorXd& core(std::uint32_t id) {
    auto it = cores_.find(id);
    if (it == cores_.end()) it = cores_.emplace(id, loads::assemble_load_vector_for_case_core(doc_, id, hinges_)).first;
    return it->second;
  }

  const KELD& doc_;
  loads::HingeLoadState hinges_;
  std::unordered_map<std::uint32_t, Eigen::VectorXd, base::SeededHash<std::uint32_t>> cores_;
};

}  // namespace

ResultKey result_key(const Results& results) { return {results.result_type.is_load_combination(), results.name}; }

NodePositions node_positions(const Model& model) {
  NodePositions positions;
  positions.reserve(model.nodes.size());
  for (const Node& n : model.nodes) positions.try_emplace(n.id, vec(n.x, n.y, n.z));
  return positions;
}

Eigen::Vector3d node_arm(const NodePositions& positions, const NodeDisplacements* displacements,
                         std::uint32_t node_id) {
  Eigen::Vector3d r = Eigen::Vector3d::Zero();
  if (const auto p = positions.find(node_id); p != positions.end()) r = p->second;
  if (displacements != nullptr) {
    if (const auto d = displacements->find(node_id); d != displacements->end()) {
      r += vec(d->second.dx, d->second.dy, d->second.dz);
    }
  }
  return r;
}

void add_to_wrench(Wrench& w, const Eigen::Vector3d& r, const Eigen::Vector3d& f) {
  w.force += f;
  w.moment += r.cross(f);
}

Wrench applied_wrench(const Eigen::Ref<const Eigen::VectorXd>& f, const NodePositions& positions,
                      const NodeDisplacements* displacements, const dof_layout::DofLayout& layout) {
  if (static_cast<std::uint64_t>(f.size()) < layout.number_of_dofs()) {
    throw std::logic_error(fmt::format("A load vector of {} entries does not fit a layout of {} DOFs.", f.size(),
                                       layout.number_of_dofs()));
  }
  Wrench w;
  for (const dof_layout::ReleasedDof& r : layout.released()) {
    const double v = f[static_cast<Eigen::Index>(r.index)];
    const Eigen::Vector3d along = vec(r.direction[0], r.direction[1], r.direction[2]);
    if (r.block == 3) {
      w.moment += v * along;
    } else if (v != 0.0) {
      add_to_wrench(w, node_arm(positions, displacements, r.node_id), v * along);
    }
  }
  const auto node_dofs = static_cast<Eigen::Index>(layout.node_dofs());
  std::uint32_t node_id = 1;
  for (Eigen::Index base = 0; base + 7 <= node_dofs; base += 7, ++node_id) {
    const Eigen::Vector3d force = f.segment<3>(base);
    const Eigen::Vector3d moment = f.segment<3>(base + 3);
    if (force.isZero(0.0) && moment.isZero(0.0)) continue;
    add_to_wrench(w, node_arm(positions, displacements, node_id), force);
    w.moment += moment;
  }
  return w;
}

AppliedWrenches applied_wrenches(const KELD& doc, const Eigen::Ref<const Eigen::VectorXd>& f,
                                 const NodeDisplacements* displacements) {
  const std::shared_ptr<const dof_layout::DofLayout> layout = assembly::cached_layout(doc);
  return applied_on(node_positions(doc.model), *layout, f, displacements);
}

void add_cable_weight(const KELD& doc, const ResultType& type, const NodeDisplacements* displacements,
                      AppliedWrenches& aw) {
  const auto is_cable = [](const Member& m) { return m.member_type == MemberType::Cable; };
  if (!doc.analysis.options.enable_self_weight || std::ranges::none_of(doc.model.members, is_cable)) return;
  // Unscaled here: the combination's factor on the self-weight case is
  // applied below.
  const assembly::GravityParams gravity = assembly::gravity_params(doc, 1.0);
  const double scale =
      type.is_load_combination() ? second_order::self_weight_factor_for_combination(doc, type.id) : 1.0;
  const double magnitude = gravity.magnitude * scale;
  const Eigen::Vector3d direction = vec(gravity.direction[0], gravity.direction[1], gravity.direction[2]);
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  const NodePositions positions = node_positions(doc.model);
  const auto translation = [&](std::uint32_t node_id) -> Eigen::Vector3d {
    if (displacements == nullptr) return Eigen::Vector3d::Zero();
    const auto d = displacements->find(node_id);
    return d == displacements->end() ? Eigen::Vector3d::Zero() : vec(d->second.dx, d->second.dy, d->second.dz);
  };
  for (const Member& m : doc.model.members) {
    if (!is_cable(m)) continue;
    dofs::Vector14 u_e = dofs::Vector14::Zero();
    u_e.segment<3>(0) = translation(m.start_node_id);
    u_e.segment<3>(7) = translation(m.end_node_id);
    const std::optional<elements::CableState> state = elements::solve_cable_state(
        m, context.nodes_by_id, context.materials_by_id, context.sections_by_id, u_e, magnitude, direction,
        gravity.self_weight);
    if (!state) continue;
    // The cable is in equilibrium under its end forces and its weight.
    const Eigen::Vector3d weight = -(state->start_force + state->end_force);
    if (weight.isZero(0.0)) continue;
    const auto moment = [&](const NodeDisplacements* at) -> Eigen::Vector3d {
      return -(node_arm(positions, at, m.start_node_id).cross(state->start_force) +
               node_arm(positions, at, m.end_node_id).cross(state->end_force));
    };
    aw.undeformed.force += weight;
    aw.undeformed.moment += moment(nullptr);
    aw.deformed.force += weight;
    aw.deformed.moment += moment(displacements);
    aw.force_scale += weight.cwiseAbs().sum();
  }
}

Wrench reaction_wrench(const ReactionNodes& reactions, const NodeDisplacements* displacements) {
  Wrench w;
  for (const auto& [id, reaction] : reactions) {
    Eigen::Vector3d r = vec(reaction.location.x, reaction.location.y, reaction.location.z);
    if (displacements != nullptr) {
      if (const auto d = displacements->find(id); d != displacements->end()) {
        r += vec(d->second.dx, d->second.dy, d->second.dz);
      }
    }
    const NodeForces& f = reaction.nodal_forces;
    add_to_wrench(w, r, vec(f.fx, f.fy, f.fz));
    w.moment += vec(f.mx, f.my, f.mz);
  }
  return w;
}

void check_equilibrium(KELD& working_copy, const solver_state::SolverState& state, WrenchMap& wrenches) {
  if (!working_copy.results.has_value()) return;
  const double extent = second_order::model_extent(working_copy.model.nodes);
  // The document's unit settings: the working copy's numbers are SI, the
  // messages quote them as the document gives its own.
  const units::UnitSystem units = units::UnitSystem::from_settings(working_copy.settings.unit_settings);

  std::map<ResultKey, std::string> on_free_turns;
  {
    const KELD& doc = working_copy;
    const std::shared_ptr<const dof_layout::DofLayout> layout = assembly::cached_layout(doc);
    const NodePositions positions = node_positions(doc.model);
    const bool moments = std::ranges::any_of(doc.analysis.load_cases,
                                             [](const LoadCase& lc) { return !lc.nodal_moments.empty(); });
    const std::vector<constraints::FreeTurn> turns =
        moments ? constraints::free_turns(doc) : std::vector<constraints::FreeTurn>{};
    LoadVectors vectors(doc, state);
    for (const auto* group : {&doc.results->loadcases, &doc.results->loadcombinations}) {
      for (const auto& [name, r] : *group) {
        ResultKey key = result_key(r);
        if (wrenches.contains(key) && turns.empty()) continue;
        std::optional<Eigen::VectorXd> f;
        if (r.result_type.is_load_combination()) {
          f = vectors.combination(r.result_type.id);
        } else {
          f = vectors.load_case(r.result_type.id);
        }
        if (!f.has_value()) continue;
        if (std::string detail = free_turn_detail(*f, turns, layout->node_dofs(), units); !detail.empty()) {
          on_free_turns.emplace(key, std::move(detail));
        }
        if (wrenches.contains(key)) continue;
        AppliedWrenches aw = applied_on(positions, *layout, *f, &r.displacement_nodes);
        add_cable_weight(doc, r.result_type, &r.displacement_nodes, aw);
        wrenches.emplace(std::move(key), std::move(aw));
      }
    }
  }

  for (auto* group : {&working_copy.results->loadcases, &working_copy.results->loadcombinations}) {
    for (auto& [name, r] : *group) {
      const auto held = on_free_turns.find(result_key(r));
      check_one(r, wrenches, extent, units, held == on_free_turns.end() ? std::string{} : held->second);
    }
  }
}

}  // namespace keld::pipeline
