#pragma once

// The second-order solve of one load case or load combination on the SI
// working copy: load-stepped modified Newton-Raphson on the
// Total-Lagrangian P-delta formulation, tension-only and compression-only
// members by active-set passes, curve supports and curve hinges by secant
// relaxation, an optional corotational correction after the last step, and
// the finalisation (tie/strut sign check, stability check, failed
// connectors) with its messages and diagnostics.
//
// solve_second_order_common stores the result in the document's bundle
// (under a unique name) and returns a copy; solve_second_order returns it
// unstored. Besides the bundle the solve writes on the document the P-delta
// suppressed axes it picks (`pdelta_mode` InPlaneOnly). It runs in
// the solver state it is given (released one-way components, self-weight
// factor) and leaves there the hinge secant state and hinge forces of its
// final state (the secant state is emptied when it starts, so a failed
// solve leaves it empty); its final tie/strut map comes with
// solve_second_order.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <Eigen/Core>

#include "analysis/assembly/global_stiffness.h"
#include "analysis/solver_state/solved_state.h"
#include "analysis/solver_state/solver_state.h"
#include "models/keld/keld.h"
#include "models/results/results.h"

namespace keld::second_order {

struct FloorRecord;

// `second_order_residual_floor` for a solve that ended at the residual
// floor: the rounding-floor text only where the record's residual was
// judged round-off and is at most 1e-2 of the load, else the text that
// equilibrium is still out by that much; nothing without a record.
[[nodiscard]] std::optional<SolverMessage> residual_floor_warning(const FloorRecord& floor, double tolerance_eff);

// `f`: the reference load vector at load factor 1 (one entry per DOF of the
// layout). `max_iterations` caps the Newton iterations of one active-set
// pass (0: none at all, so every step fails). `predictor` and
// `warm_active_map`: a start state supplied by a combination's caller.
[[nodiscard]] std::expected<Results, std::string> solve_second_order_common(
    KELD& model, solver_state::SolverState& state, Eigen::VectorXd f, std::string name, bool is_combination, std::uint32_t id,
    std::uint32_t max_iterations, std::optional<Eigen::VectorXd> predictor,
    std::optional<assembly::ActiveMap> warm_active_map);

// The same solve without storing: the result, named `name`, with the state
// it ended in.
[[nodiscard]] std::expected<solver_state::SolvedState, std::string> solve_second_order(
    KELD& model, solver_state::SolverState& state, Eigen::VectorXd f, std::string name, bool is_combination, std::uint32_t id,
    std::uint32_t max_iterations, std::optional<Eigen::VectorXd> predictor,
    std::optional<assembly::ActiveMap> warm_active_map);

}  // namespace keld::second_order
