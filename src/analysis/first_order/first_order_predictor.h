#pragma once
// The first-order predictor: the start state (displacements and tie/strut
// map) of a nonlinear solve, from linear solves of the model's operator
// repeated while ties and struts switch.
//
// It lives beside the first-order solve rather than with the other
// predictors (active_set/predictors.h) because it solves through the same
// constraint choice and prepared system as the first-order solve, and the
// first-order solve already builds on the active-set rules.

#include <expected>
#include <string>
#include <string_view>

#include <Eigen/Core>

#include "analysis/active_set/predictors.h"
#include "functions/support_utils/support_springs.h"
#include "models/keld/keld.h"

namespace keld::first_order {

inline constexpr std::string_view kPredictorReducedSingular = "Reduced stiffness matrix is singular in predictor.";
inline constexpr std::string_view kPredictorFinalizationReducedSingular =
    "Predictor finalization solve failed (singular).";
inline constexpr std::string_view kPredictorSingular =
    "Singular stiffness operator in the first-order predictor \u2014 the model has unconstrained DOFs or a mechanism "
    "(e.g. torsion free along a collinear member chain). Check support conditions and member releases.";
inline constexpr std::string_view kPredictorFinalizationSingular =
    "Singular stiffness operator in the predictor finalization \u2014 the model has unconstrained DOFs or a mechanism "
    "(e.g. torsion free along a collinear member chain). Check support conditions and member releases.";

// The first-order predictor for load vector `f` (one entry per DOF of the
// layout; another length is a caller error, std::logic_error): linear solves
// of the model's operator (no geometric stiffness, curve hinges at their
// initial mode, curve supports at no support forces, the one-way components
// in `released` lifted off), repeated with the ties
// and struts switched (reactivation allowed) until nothing switches and the
// displacement change is small (relative 1e-6, or below `tolerance`), at
// most `max_iterations` (20 when absent) solves; then the final sign check
// and, when it switches a member off, one more solve. Reads the document
// only.
//
// Errors: "First-order predictor did not converge within {} iterations"
// (also for 0 iterations, without solving); a failed solve on the rigid-link
// path kPredictorReducedSingular (loop) or
// kPredictorFinalizationReducedSingular (final solve); on the supported path
// kPredictorSingular or kPredictorFinalizationSingular; a load or operator
// that is not finite constraints::kNonFiniteSolution; those of the
// constraints and the operator, unchanged.
[[nodiscard]] std::expected<active_set::PredictorState, std::string> first_order_predictor_state(
    const KELD& doc, const Eigen::VectorXd& f, const support_utils::ReleasedDofs& released);

}  // namespace keld::first_order
