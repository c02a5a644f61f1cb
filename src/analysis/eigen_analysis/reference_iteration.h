#pragma once
// The secant iteration behind buckling_reference_state, from a given start
// state, and its convergence rule. reference_state.h is the interface the
// analyses use; these pieces are declared on their own so that the
// iteration can be driven from a chosen start state and its rule checked at
// its boundary.

#include <expected>
#include <span>
#include <string>

#include <Eigen/Core>

#include "analysis/active_set/predictors.h"
#include "analysis/eigen_analysis/reference_state.h"
#include "models/keld/keld.h"
#include "models/settings/modal_buckling_settings.h"

namespace keld::eigen_analysis {

// The iteration has settled below this relative change of every secant.
inline constexpr double kSecantSettled = 1e-6;

// The largest |next_i − previous_i| / max(|previous_i|, 1e-30) over the
// positions both lists have (the shorter length), 0 for none; a term that is
// not a number is passed over.
[[nodiscard]] double relative_stiffness_change(std::span<const double> next, std::span<const double> previous);

// Whether the iteration may stop: the change is below kSecantSettled (a NaN
// change never is) and the last solve switched no tie or strut.
[[nodiscard]] bool secant_iteration_settled(double change, bool switched);

// The reference state from `start` (the first-order predictor's state for
// `f`, or any state the caller wants the iteration to start from): without
// support or hinge curves `start` itself; otherwise the secant iteration,
// the warning when it does not settle, and the final sign check of ties and
// struts.
[[nodiscard]] std::expected<ReferenceState, std::string> reference_state_from(const KELD& model,
                                                                              const Eigen::VectorXd& f,
                                                                              const EigenLoadRef& reference,
                                                                              active_set::PredictorState start);

}  // namespace keld::eigen_analysis
