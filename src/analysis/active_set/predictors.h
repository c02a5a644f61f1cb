#pragma once
// Start displacements of a load combination's solve from the solved load
// cases: the factored sum of the displacements each case's solve left in
// the solver state. The combination solves take it as their start state and
// derive their start active map from it (active_map_from_trial_displacement).
//
// Vectors have one entry per DOF of the model's layout. A case's vector is
// taken over as its result reports it: the node blocks of the nodes of
// members and plate elements, without warping (those DOFs stay 0), and the
// extra DOFs of released member ends.

#include <cstdint>
#include <optional>
#include <string>
#include <expected>

#include <Eigen/Core>

#include "analysis/assembly/global_stiffness.h"
#include "analysis/solver_state/solver_state.h"
#include "models/keld/keld.h"

namespace keld::active_set {

// A start state of a nonlinear solve: displacements (one entry per DOF of
// the layout) and the tie/strut map they were solved with. The first-order
// predictor that makes one solves like the first-order solve and so lives
// with it (first_order/first_order_predictor.h).
struct PredictorState {
  Eigen::VectorXd u;
  assembly::ActiveMap active;
};

// Σ factor × solved displacements of each of the combination's load cases,
// terms in order. Nothing when no combination has `combination_id`, when a
// term names a load case that does not exist, or when a case has not been
// solved in `state`. The first record with an id counts.
[[nodiscard]] std::optional<Eigen::VectorXd> build_combination_displacement_predictor(
    const KELD& doc, const solver_state::SolverState& state, std::uint32_t combination_id);

// The displacement vector the case's solve left in `state`, found by the
// case's `name` (solver_state::CaseDisplacements), as its result reports
// it; nothing when no case of that name has been solved.
[[nodiscard]] std::optional<Eigen::VectorXd> pack_displacement_vector_from_saved_case(
    const KELD& doc, const solver_state::SolverState& state, const LoadCase& load_case);

}  // namespace keld::active_set
