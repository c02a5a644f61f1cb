#pragma once
// The warning for a model whose every structural node is held in all six
// directions: it solves, but every displacement is zero by construction.

#include <optional>

#include "models/keld/keld.h"
#include "models/results/solver_messages.h"

namespace keld::constraints {

// The "fully_restrained_model" warning when every node a member or plate
// names exists (the first node with the id), names a support that exists,
// and that support is fully fixed (X..RZ absent or `Fixed` without curve;
// warping not looked at). Nothing when there is no such node or any fails.
[[nodiscard]] std::optional<SolverMessage> fully_restrained_warning(const KELD& doc);

}  // namespace keld::constraints
