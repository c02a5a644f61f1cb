#include "analysis/second_order/corotational.h"

#include "analysis/second_order/hinge_relaxation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/element_assembly.h"
#include "analysis/assembly/rigid_stand_in.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/constraints/reduced_boundary_conditions.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/reactions/reaction_nodes.h"
#include "functions/dof_layout/node_dof_index.h"
#include "functions/geometry/corotational.h"
#include "functions/rigid_graph/rigid_graph.h"
#include "functions/rigid_graph/turned_links.h"
#include "functions/sparse/sparse_matrix.h"
#include "models/keld/model_features.h"

namespace keld::second_order {

namespace {

namespace hro = hinge_and_release_operations;
using dof_layout::AssemblyContext;

// Triplets a member adds to the tangent: its full 14 × 14 block.
constexpr std::size_t kTripletsPerMember = 196;
// Backtracking: at most this many trial steps, halving from the full step.
constexpr int kBacktrackTrials = 6;
// Attempts of the correction, each with twice the increments of the last.
constexpr int kAttempts = 4;
constexpr unsigned kMinimumIncrements = 10;
constexpr std::uint32_t kMinimumIterationCap = 20;

std::expected<std::vector<support_utils::SpringEntry>, std::string> support_springs(
    const KELD& model, const support_utils::SupportReactionMap& support_forces,
    const support_utils::ReleasedDofs& released) {
  return support_utils::collect_support_spring_entries_with_forces(model.model, model.model.nodal_supports,
                                                                   &support_forces, released);
}

// ‖x‖ on the retained coordinates when rigid links are eliminated (the
// load at a slave DOF is carried by its master), else ‖x‖: the load scale
// of the residual ratio.
[[nodiscard]] double reduced_norm(const rigid_graph::RigidElimination* elimination, const Eigen::VectorXd& x) {
  if (elimination == nullptr) return x.norm();
  return elimination->C.transpose_times(x).norm();
}

// u − α du with each node's rotation taken as a turn: its rotation vector θ
// becomes that of exp(−α[δω]×) exp([θ]×), δω the node's rotation rows of
// du, rather than θ − α δω. The element tangents act on the turns of the
// node frames, so this is the step they foresee. Released DOFs and the
// rest of u add as before.
[[nodiscard]] Eigen::VectorXd turned_step(const Eigen::VectorXd& u, const Eigen::VectorXd& du, double alpha,
                                          Eigen::Index node_dofs) {
  constexpr Eigen::Index kStride = dof_layout::kNodeDofCount;
  Eigen::VectorXd out = u - alpha * du;
  for (Eigen::Index first = 0; first + kStride <= node_dofs; first += kStride) {
    const Eigen::Vector3d turn = -alpha * du.segment<3>(first + 3);
    if (turn.isZero(0.0)) continue;
    const Eigen::Matrix3d turned =
        geometry::rotation_matrix_from_vector(turn) * geometry::rotation_matrix_from_vector(u.segment<3>(first + 3));
    out.segment<3>(first + 3) = geometry::rotation_vector_from_matrix(turned);
  }
  return out;
}

}  // namespace

bool corotational_correction_runs(const KELD& model) {
  if (has_cable_members(model.model)) return false;
  const std::optional<NonlinearMethod>& method = model.analysis.options.nonlinear_method;
  if (method) return *method == NonlinearMethod::Corotational;
  return !has_hinged_member_ends(model.model) && !assembly::has_scissor_hinges(model);
}

double corotational_axial_force(const Member& member, const AssemblyContext& context, const hro::EndModes& modes,
                                double elongation) {
  const elements::MemberElementOptions options;
  return elements::MemberElement(member, context, options).corotational_axial_force(modes, elongation);
}

std::expected<std::optional<std::pair<dofs::Matrix14, bool>>, std::string> corotational_element_stiffness(
    const KELD& model, const Member& member, const AssemblyContext& context) {
  std::optional<assembly::RigidStandIn> stand_in;
  if (member.member_type == MemberType::Rigid) {
    std::expected<assembly::RigidStandIn, std::string> s = assembly::rigid_member_stand_in(model, member, context);
    if (!s) return std::unexpected(std::move(s.error()));
    stand_in = std::move(*s);
  }
  const elements::MemberElementOptions options;
  return elements::MemberElement(member, context, options, stand_in ? &*stand_in : nullptr)
      .corotational_local_stiffness();
}

std::expected<Eigen::VectorXd, std::string> assemble_corotational_internal_forces_ctx(
    const KELD& model, const AssemblyContext& context, const Eigen::Ref<const Eigen::VectorXd>& u,
    const assembly::ActiveMap& active, const support_utils::SupportReactionMap& support_forces,
    const hro::HingeForceMap& hinge_forces, const HingeSecantState& hinge_state,
    const support_utils::ReleasedDofs& released, const load_assembler::ScaledSpanForces& span_forces,
    const assembly::StandInTable* stand_ins) {
  const dof_layout::DofLayout& layout = *context.layout;
  Eigen::VectorXd f_int = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(layout.number_of_dofs()));
  const assembly::MemberElements elements(model, context, assembly::member_stiffness_options(model), stand_ins);
  const assembly::ElementStateInputs inputs{
      .active = &active, .hinge_forces = &hinge_forces, .hinge_state = &hinge_state, .span_forces = span_forces};

  // Sequential in member order: the sums never depend on scheduling.
  for (const Member& member : elements.members()) {
    const dof_layout::MemberDofs dofs = layout.member_dofs(member);
    std::expected<std::optional<dofs::Vector14>, std::string> f = elements.with_stand_in(
        member, [&](const elements::MemberElement& e) {
          return e.corotational_internal_force(dofs.gather(u), assembly::member_state(member, inputs));
        });
    if (!f) return std::unexpected(std::move(f.error()));
    if (*f) dofs.scatter_add(**f, f_int);
  }

  layout.add_spring_forces(u, f_int);
  std::expected<std::vector<support_utils::SpringEntry>, std::string> springs = support_springs(model, support_forces, released);
  if (!springs) return std::unexpected(std::move(springs.error()));
  for (const support_utils::SpringEntry& spring : *springs) {
    const auto i = static_cast<Eigen::Index>(spring.dof);
    f_int(i) += spring.stiffness * u(i);
  }
  return f_int;
}

std::expected<sparse::SparseMatrix, std::string> assemble_corotational_tangent_stiffness_sparse_ctx(
    const KELD& model, const AssemblyContext& context, const Eigen::Ref<const Eigen::VectorXd>& u,
    const assembly::ActiveMap& active, const support_utils::SupportReactionMap& support_forces,
    const hro::HingeForceMap& hinge_forces, const HingeSecantState& hinge_state,
    const support_utils::ReleasedDofs& released, const load_assembler::ScaledSpanForces& span_forces,
    const assembly::StandInTable* stand_ins) {
  const dof_layout::DofLayout& layout = *context.layout;
  sparse::SparseAssembler assembler = sparse::SparseAssembler::with_capacity(
      layout.number_of_dofs(), kTripletsPerMember * model.model.members.size());
  const assembly::MemberElements elements(model, context, assembly::member_stiffness_options(model), stand_ins);
  const assembly::ElementStateInputs inputs{
      .active = &active, .hinge_forces = &hinge_forces, .hinge_state = &hinge_state, .span_forces = span_forces};

  for (const Member& member : elements.members()) {
    const dof_layout::MemberDofs dofs = layout.member_dofs(member);
    std::expected<std::optional<dofs::Matrix14>, std::string> k = elements.with_stand_in(
        member, [&](const elements::MemberElement& e) {
          return e.corotational_tangent(dofs.gather(u), assembly::member_state(member, inputs));
        });
    if (!k) return std::unexpected(std::move(k.error()));
    if (*k) dofs.assemble(**k, assembler);
  }

  for (const dof_layout::StiffnessTriplet& t : layout.spring_entries()) assembler.add(t.row, t.col, t.value);
  std::expected<std::vector<support_utils::SpringEntry>, std::string> springs = support_springs(model, support_forces, released);
  if (!springs) return std::unexpected(std::move(springs.error()));
  for (const support_utils::SpringEntry& spring : *springs) assembler.add(spring.dof, spring.dof, spring.stiffness);
  return assembler.to_csc();
}

Eigen::VectorXd span_load_vector(const KELD& model, const AssemblyContext& context, const LoadSelector& selector,
                                 const Eigen::Ref<const Eigen::VectorXd>& u, const hro::HingeForceMap& hinge_forces,
                                 const HingeSecantState& hinge_state) {
  const dof_layout::DofLayout& layout = *context.layout;
  Eigen::VectorXd f = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(layout.number_of_dofs()));

  std::vector<LoadCaseFactor> factors;
  if (selector.is_load_combination()) {
    const auto& combinations = model.analysis.load_combinations;
    const auto it = std::ranges::find_if(combinations, [&](const LoadCombination& c) { return c.id == selector.id; });
    if (it == combinations.end()) return f;
    factors = it->load_case_factors;
  } else {
    factors.push_back(LoadCaseFactor{selector.id, 1.0});
  }

  const assembly::MemberElements elements(model, context, assembly::member_stiffness_options(model));
  const assembly::ElementStateInputs inputs{.hinge_forces = &hinge_forces, .hinge_state = &hinge_state};
  std::unordered_map<std::uint32_t, const Member*> members;
  members.reserve(model.model.members.size());
  for (const Member& m : model.model.members) members.emplace(m.id, &m);  // first match wins

  for (const LoadCaseFactor& factor : factors) {
    const auto& cases = model.analysis.load_cases;
    const auto lc = std::ranges::find_if(cases, [&](const LoadCase& c) { return c.id == factor.load_case_id; });
    if (lc == cases.end()) continue;
    for (const DistributedLoad& load : lc->all_distributed_loads()) {
      const auto found = members.find(load.member);
      if (found == members.end()) continue;
      const Member& member = *found->second;
      const dof_layout::MemberDofs dofs = layout.member_dofs(member);
      const std::optional<dofs::Vector14> f_e =
          assembly::corotational_span_load_forces(elements, member, load, dofs.gather(u), inputs);
      if (!f_e) continue;
      dofs.scatter_add(factor.factor * *f_e, f);
    }
  }
  return f;
}

std::expected<bool, std::string> support_springs_settled(const KELD& model, const Eigen::VectorXd& f_int,
                                                         const Eigen::VectorXd& u,
                                                         support_utils::SupportReactionMap& recorded,
                                                         const support_utils::ReleasedDofs& released,
                                                         double tolerance) {
  std::expected<std::vector<support_utils::SpringEntry>, std::string> before = support_springs(model, recorded, released);
  if (!before) return std::unexpected(std::move(before.error()));
  // A spring's reaction is its own force −k·u; f_int at its DOF holds that
  // force back (≈ 0 at equilibrium), so it is read from the state instead.
  support_utils::SupportReactionMap current =
      reactions::extract_support_node_forces_at_state(model, f_int, u, *before);
  std::expected<std::vector<support_utils::SpringEntry>, std::string> after = support_springs(model, current, released);
  if (!after) return std::unexpected(std::move(after.error()));

  bool settled = before->size() == after->size();
  for (std::size_t i = 0; settled && i < before->size(); ++i) {
    const double k_before = (*before)[i].stiffness;
    const double k_after = (*after)[i].stiffness;
    // Written so that a NaN stiffness never settles.
    settled = (*before)[i].dof == (*after)[i].dof &&
              std::fabs(k_before - k_after) <= tolerance * std::max(std::fabs(k_before), std::fabs(k_after));
  }
  if (!settled) recorded = std::move(current);
  return settled;
}

std::expected<CorotationalOutcome, std::string> run_corotational_correction(const KELD& model,
                                                                            const AssemblyContext& context,
                                                                            const CorotationalInputs& inputs) {
  if (inputs.f == nullptr || inputs.active == nullptr || inputs.hinge_forces == nullptr ||
      inputs.hinge_state == nullptr || inputs.released == nullptr) {
    throw std::logic_error("Corotational correction without its load, active map, hinge data or released supports.");
  }
  if (inputs.constrained.has_value() == (inputs.elimination != nullptr)) {
    throw std::logic_error("Corotational correction needs exactly one of held DOFs and rigid elimination.");
  }
  const Eigen::VectorXd& f_ref = *inputs.f;
  const assembly::ActiveMap& active = *inputs.active;
  // The curve hinges as the correction's state has them: followed at every
  // state where the document has curves, else as the load steps left them.
  hro::HingeForceMap hinge_forces = *inputs.hinge_forces;
  HingeSecantState hinge_state = *inputs.hinge_state;
  HingeRotations rotations_before;
  const support_utils::ReleasedDofs& released = *inputs.released;
  const auto n = static_cast<Eigen::Index>(context.layout->number_of_dofs());
  if (f_ref.size() != n) throw std::logic_error("Matrix index out of bounds.");

  // The DOFs whose residual is a reaction, not an imbalance.
  std::vector<std::uint64_t> constrained;
  if (inputs.constrained) {
    constrained.assign(inputs.constrained->begin(), inputs.constrained->end());
  } else {
    // The rigid-link path: the elimination keeps the zero-energy DOFs a
    // rigid link needs (a master's rotation that moves its slaves), and the
    // span loads of a rigid member load them; only what the supports hold
    // leaves the residual, as in the reduced system that is solved.
    constrained = constraints::collect_support_held_dofs(model, released);
  }
  // The reduced coordinates the supports hold: on the rigid-link path a
  // slave's residual reaches its master's coordinates, and where those are
  // held it is a reaction the link carries, not a residual.
  std::vector<Eigen::Index> held_reduced;
  if (inputs.elimination != nullptr) {
    for (const std::uint64_t dof : constrained) {
      if (const auto it = inputs.elimination->full_to_reduced.find(dof); it != inputs.elimination->full_to_reduced.end()) {
        held_reduced.push_back(static_cast<Eigen::Index>(it->second));
      }
    }
  }
  // ‖r‖ (the held DOFs already zeroed), on the rigid-link path ‖Cᵀ r‖
  // with the held reduced coordinates left out.
  const auto held_out_norm = [&](const Eigen::VectorXd& r, const rigid_graph::RigidElimination* elimination) {
    if (elimination == nullptr) return r.norm();
    Eigen::VectorXd g = elimination->C.transpose_times(r);
    for (const Eigen::Index i : held_reduced) g(i) = 0.0;
    return g.norm();
  };

  const std::optional<std::uint32_t>& max_iterations = model.analysis.options.max_iterations;
  const std::uint32_t iteration_cap =
      max_iterations ? std::max(*max_iterations, kMinimumIterationCap) : kMinimumIterationCap;

  // The span loads as the undeformed members carry them; F already holds
  // these, so only their change with the member axes is added.
  std::optional<Eigen::VectorXd> s0;
  if (inputs.has_distributed_loads) {
    s0 = span_load_vector(model, context, inputs.selector, Eigen::VectorXd::Zero(n), hinge_forces, hinge_state);
  }
  const auto external_load = [&](double lambda, const Eigen::VectorXd& u) -> Eigen::VectorXd {
    if (!s0) return lambda * f_ref;
    return lambda * (f_ref + span_load_vector(model, context, inputs.selector, u, hinge_forces, hinge_state) - *s0);
  };

  // On the rigid-link path a slave follows its master's turn of any size,
  // x_s = x_m + R(θ_m) r (functions/rigid_graph/turned_links.h): the
  // elimination at a state is C with the levers turned, and the forces the
  // links carry get their second-order term from that turn, not from the
  // small-rotation P-delta term of the load steps.
  std::vector<rigid_graph::Follower> followers;
  if (inputs.elimination != nullptr) {
    auto graph = rigid_graph::RigidGraph::build(model.model, rigid_graph::LinkSet::Whole);
    if (!graph) return std::unexpected(std::move(graph.error()));
    followers = rigid_graph::followers(*graph, static_cast<std::uint64_t>(n));
  }
  // The held slave DOFs whose support takes a force the master's supports
  // do not (a link's foot held where its master at the top is free, a hold
  // whose row ties a translation to a turn): their reactions are found at
  // every state and act over the turned arm (take_slave_reactions). The
  // other held DOFs sorted, for the slaves' held forces carried over their
  // turned arms.
  std::vector<std::uint64_t> reacting;
  std::vector<std::uint64_t> held_sorted;
  std::vector<std::uint64_t> fixed_reduced;
  // (held slave DOF, the master DOF its hold fixes exactly): the master
  // coordinate that keeps the slave on its support once the link turns.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> held_by_pivot;
  if (!followers.empty()) {
    held_sorted = constrained;
    std::ranges::sort(held_sorted);
    const std::vector<constraints::HeldFullDof> holds = constraints::held_support_dofs(model);
    const std::vector<constraints::HeldJudgement> judged = constraints::judge_held_dofs(
        holds, constraints::retained_variables(holds, inputs.elimination->full_to_reduced), inputs.elimination->C);
    std::unordered_map<std::uint64_t, std::uint64_t> pivot_owner;  // reduced pivot → held slave DOF
    for (std::size_t t = 0; t < holds.size(); ++t) {
      if (!std::ranges::binary_search(held_sorted, holds[t].dof)) continue;
      if (judged[t].retained) {
        fixed_reduced.push_back(*judged[t].retained);
      } else if (!judged[t].already_held) {
        reacting.push_back(holds[t].dof);
        if (judged[t].pivot) pivot_owner.emplace(*judged[t].pivot, holds[t].dof);
      }
    }
    for (const auto& [full, reduced] : inputs.elimination->full_to_reduced) {
      if (const auto it = pivot_owner.find(reduced); it != pivot_owner.end()) held_by_pivot.emplace_back(it->second, full);
    }
    std::ranges::sort(held_by_pivot);
    std::ranges::sort(reacting);
    std::ranges::sort(fixed_reduced);
    std::erase_if(held_sorted, [&](std::uint64_t d) { return std::ranges::binary_search(reacting, d); });
  }
  struct Residual {
    Eigen::VectorXd r;
    double ratio = 0.0;
    // On the rigid-link path: f_int − f_ext before the held DOFs were
    // zeroed, whose slave forces the turned links' tangent reads.
    Eigen::VectorXd unheld;
  };
  // The residual at a state whose elimination is `elimination` (none off
  // the rigid-link path).
  const auto residual = [&](const Eigen::VectorXd& f_int, const Eigen::VectorXd& f_ext, const Eigen::VectorXd& u,
                            const rigid_graph::RigidElimination* elimination) {
    Residual out{f_int - f_ext, 0.0, {}};
    if (!followers.empty()) {
      if (elimination != nullptr) rigid_graph::take_slave_reactions(followers, *elimination, reacting, fixed_reduced, out.r);
      out.unheld = out.r;
      rigid_graph::carry_held_slave_forces(followers, u, held_sorted, out.r);
    }
    for (const std::uint64_t dof : constrained) {
      if (dof < static_cast<std::uint64_t>(n) && !std::ranges::binary_search(reacting, dof)) {
        out.r(static_cast<Eigen::Index>(dof)) = 0.0;
      }
    }
    out.ratio = held_out_norm(out.r, elimination) / std::max(reduced_norm(elimination, f_ext), 1.0);
    return out;
  };

  const auto elimination_at = [&](const Eigen::VectorXd& u) -> std::optional<rigid_graph::RigidElimination> {
    if (inputs.elimination == nullptr) return std::nullopt;
    return rigid_graph::turned_elimination(*inputs.elimination, followers, u);
  };
  const auto pointer = [](const std::optional<rigid_graph::RigidElimination>& e) {
    return e ? &*e : nullptr;
  };
  CorotationalOutcome outcome;
  support_utils::SupportReactionMap recorded;
  // The load factor of the increment: the offset arms carry its share of
  // the span loads.
  double increment_factor = 0.0;
  const auto span_forces = [&]() -> load_assembler::ScaledSpanForces {
    if (inputs.span_forces == nullptr || inputs.span_forces->empty()) return {};
    return {inputs.span_forces, increment_factor};
  };
  const auto internal_forces_with = [&](const Eigen::VectorXd& u, const hro::HingeForceMap& forces,
                                        const HingeSecantState& state) {
    return assemble_corotational_internal_forces_ctx(model, context, u, active, recorded, forces, state, released,
                                                     span_forces(), inputs.stand_ins);
  };
  // At a trial state the hinges are settled there on a copy, failures not
  // latched: the residual is one function of u.
  const auto internal_forces = [&](const Eigen::VectorXd& u) {
    if (!inputs.has_hinge_curves) return internal_forces_with(u, hinge_forces, hinge_state);
    HingeSecantState state = hinge_state;
    SecantGap gap;
    const hro::HingeForceMap forces =
        settle_hinges_at(model, u, hinge_forces, state, inputs.selector, gap, false, true);
    return internal_forces_with(u, forces, state);
  };
  const std::optional<std::span<const std::uint64_t>> held =
      inputs.elimination == nullptr ? std::optional<std::span<const std::uint64_t>>(constrained) : std::nullopt;

  // Adding a correction δθ to a rotation vector θ turns the node by
  // T(θ) δθ, not by δθ: an error of order θ that a member's own stiffness
  // absorbs, but a rigid link, far stiffer than what it joins (a stand-in)
  // or exact (an eliminated one, whose slaves follow the master's frame),
  // meets a rigid turn so taken with its stiffness times θ, or a slave off
  // where the tangent foresaw it, and the correction diverges or stalls.
  // Where rigid links take part the nodes are turned, and on the rigid-link
  // path the slaves then follow their masters; elsewhere corrections add
  // as they always have.
  const bool turn_rotations = has_rigid_members(model.model);
  const auto node_dofs = static_cast<Eigen::Index>(context.layout->node_dofs());
  const auto step = [&](const Eigen::VectorXd& u, const Eigen::VectorXd& du, double alpha) -> Eigen::VectorXd {
    if (!turn_rotations) return u - alpha * du;
    Eigen::VectorXd out = turned_step(u, du, alpha, node_dofs);
    rigid_graph::follow_masters(followers, out);
    // A slave held where its master is free stays on its support: the
    // solve holds the master's coordinate as the undeformed link ties it,
    // and the turned link would lift the slave off by L(1 − cos θ) (a
    // leaning strut's top not coming down as it leans). The slave moves
    // one for one with that coordinate.
    if (!held_by_pivot.empty()) {
      for (const auto& [slave, master] : held_by_pivot) {
        out(static_cast<Eigen::Index>(master)) -= out(static_cast<Eigen::Index>(slave));
      }
      rigid_graph::follow_masters(followers, out);
    }
    return out;
  };

  unsigned increments = std::max(inputs.base_steps, kMinimumIncrements);
  for (int attempt = 0; attempt < kAttempts; ++attempt, increments *= 2) {
    Eigen::VectorXd u_c = Eigen::VectorXd::Zero(n);
    recorded.clear();
    hinge_forces = *inputs.hinge_forces;
    hinge_state = *inputs.hinge_state;
    rotations_before.clear();
    bool solve_failed = false;
    bool attempt_converged = true;
    // The increment that ended at the residual floor, while no later one
    // met the tolerance.
    std::optional<FloorRecord> floor;

    for (unsigned k = 1; k <= increments && attempt_converged; ++k) {
      const double lambda = static_cast<double>(k) / static_cast<double>(increments);
      increment_factor = lambda;
      bool increment_converged = false;
      // The ratio before the last correction of this increment: whether a
      // small correction still makes progress.
      double previous_ratio = std::numeric_limits<double>::infinity();

      for (std::uint32_t iteration = 0; iteration < iteration_cap; ++iteration) {
        if (inputs.has_hinge_curves) {
          // The hinges of the state iterated from: settled there, failures
          // latched; the rotations before, for the chords of the tangent.
          HingeRotations now = hinge_rotations(model, hinge_forces, hinge_state);
          SecantGap gap;
          hinge_forces = settle_hinges_at(model, u_c, std::move(hinge_forces), hinge_state, inputs.selector, gap,
                                          true, true);
          if (iteration > 0) rotations_before = std::move(now);
        }
        const Eigen::VectorXd f_ext = external_load(lambda, u_c);
        auto forces = internal_forces_with(u_c, hinge_forces, hinge_state);
        if (!forces) return std::unexpected(std::move(forces.error()));
        const Eigen::VectorXd* f_int = &*forces;
        const std::optional<rigid_graph::RigidElimination> elimination = elimination_at(u_c);
        const Residual res = residual(*f_int, f_ext, u_c, pointer(elimination));
        ++outcome.iterations;
        outcome.last_ratio = res.ratio;
        const double ratio_before = std::exchange(previous_ratio, res.ratio);

        // Converged unless the support curves have moved under this state;
        // then the next iteration runs on the new secants.
        const auto settled = [&]() -> std::expected<bool, std::string> {
          if (!inputs.has_support_curves) return true;
          return support_springs_settled(model, *f_int, u_c, recorded, released, inputs.tolerance_eff);
        };
        if (res.ratio < inputs.tolerance_eff) {
          std::expected<bool, std::string> done = settled();
          if (!done) return std::unexpected(std::move(done.error()));
          if (*done) {
            increment_converged = true;
            floor.reset();
            break;
          }
          continue;
        }

        // Every curve hinge at its slope (the chord across a corner).
        const HingeSecantState tangent_hinges =
            inputs.has_hinge_curves ? hinge_tangent_state(model, hinge_forces, hinge_state, &rotations_before)
                                    : hinge_state;
        std::expected<sparse::SparseMatrix, std::string> k_t = assemble_corotational_tangent_stiffness_sparse_ctx(
            model, context, u_c, active, recorded, hinge_forces, tangent_hinges, released, span_forces(),
            inputs.stand_ins);
        if (!k_t) return std::unexpected(std::move(k_t.error()));
        if (!followers.empty()) {
          sparse::SparseAssembler assembler =
              sparse::SparseAssembler::with_capacity(static_cast<std::size_t>(n), 9 * followers.size());
          rigid_graph::assemble_turned_link_stiffness(followers, u_c, res.unheld, assembler);
          *k_t = sparse::sparse_add(*k_t, assembler.to_csc());
        }
        // On the rigid-link path the system solved is Cᵀ K C at the turned
        // levers, and the correction comes back as C du_r: the turn the
        // slaves follow, to first order.
        std::expected<constraints::SupportedSystem, std::string> system =
            constraints::SupportedSystem::prepare(model, *k_t, pointer(elimination), held, inputs.elimination);
        std::expected<Eigen::MatrixXd, std::string> solved =
            system ? system->solve(res.r, "Corotational correction") : std::unexpected(system.error());
        if (!solved) {
          solve_failed = true;
          break;
        }
        const Eigen::VectorXd du = solved->col(0);

        // A correction this small against the displacement says the state
        // has stopped moving, not that it balances the load: in a stiff
        // model (a rigid stand-in under a small load) the rounding of the
        // internal forces alone stands above the tolerance. While the last
        // correction still cut the residual tenfold, the iteration goes on
        // to the tolerance; once it did not, the state is the residual
        // floor: it stands, reported with its ratio and `converged` false.
        if (du.norm() <= 1e-12 * u_c.norm() && !(res.ratio < 0.1 * ratio_before)) {
          std::expected<bool, std::string> done = settled();
          if (!done) return std::unexpected(std::move(done.error()));
          if (*done) {
            increment_converged = true;
            floor = FloorRecord{true, k, lambda, res.ratio};
            break;
          }
          continue;
        }

        if (attempt == 0) {
          u_c = step(u_c, du, 1.0);
          continue;
        }
        // Retries take a correction only as far as it lowers the residual.
        Eigen::VectorXd best = u_c;
        double best_ratio = res.ratio;
        double alpha = 1.0;
        for (int trial = 0; trial < kBacktrackTrials; ++trial, alpha *= 0.5) {
          Eigen::VectorXd u_t = step(u_c, du, alpha);
          const Eigen::VectorXd f_ext_t = external_load(lambda, u_t);
          auto f_t = internal_forces(u_t);
          if (!f_t) return std::unexpected(std::move(f_t.error()));
          const double ratio_t = residual(*f_t, f_ext_t, u_t, pointer(elimination_at(u_t))).ratio;
          // A trial that blew up is never better, whatever it compares as.
          if (!std::isfinite(ratio_t)) continue;
          if (ratio_t < best_ratio) {
            best = std::move(u_t);
            best_ratio = ratio_t;
          }
          if (ratio_t < res.ratio) break;
        }
        u_c = std::move(best);
      }

      if (solve_failed || !increment_converged) attempt_converged = false;
    }

    if (attempt_converged) {
      outcome.converged = true;
      outcome.floor = floor;
      outcome.u = std::move(u_c);
      outcome.support_forces = std::move(recorded);
      outcome.hinge_forces = std::move(hinge_forces);
      outcome.hinge_state = std::move(hinge_state);
      return outcome;
    }
    if (solve_failed) break;
  }
  outcome.converged = false;
  return outcome;
}

}  // namespace keld::second_order
