#pragma once
// Start displacements of a load combination's solve from the saved results
// of its load cases: the factored sum of their displacement vectors. The
// combination solves take it as their start state and derive their start
// active map from it (active_map_from_trial_displacement).
//
// Vectors have one entry per DOF of the model's layout. A saved node block
// fills DOFs 7 (id − 1) + 0 … 5 (translations and rotations); the warping
// DOF is not taken over and stays 0. The extra DOFs of released member ends
// come back from the saved values when they belong to the current layout.
// A node id that owns no DOFs of the layout's node part (0, or beyond the
// largest node id) is skipped, so no index is ever taken outside the vector.

#include <cstdint>
#include <optional>
#include <string>
#include <expected>

#include <Eigen/Core>

#include "analysis/assembly/global_stiffness.h"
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

// Σ factor × saved displacements of each of the combination's load cases,
// terms in order. Nothing when no combination has `combination_id`, when a
// term names a load case that does not exist, or when a case has no saved
// results. The first record with an id counts.
[[nodiscard]] std::optional<Eigen::VectorXd> build_combination_displacement_predictor(const KELD& doc,
                                                                                      std::uint32_t combination_id);

// The displacement vector of the case's saved results, found by the case's
// `name` in the result bundle; nothing when there is no bundle or no such
// entry.
[[nodiscard]] std::optional<Eigen::VectorXd> pack_displacement_vector_from_saved_case(const KELD& doc,
                                                                                      const LoadCase& load_case);

}  // namespace keld::active_set
