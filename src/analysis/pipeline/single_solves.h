#pragma once
// One load case or one load combination solved on a document of its own,
// first order, with one-way supports resolved by the contact iteration
// (analysis/contact/contact_iteration.h).
//
// The pipeline calls the load-case entry in its one-at-a-time loop; the
// parallel combination tasks call the combination entry on their clones.
// Each successful entry call leaves exactly one stored result of its own in
// the document's bundle.
//
// Error texts returned as values: kSecondOrderUnavailable, the errors of the
// surface-load expansion, "LoadCase {} not found.", "LoadCombination {} not
// found.", and those of the solver and of the contact update, unchanged.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "models/keld/keld.h"
#include "models/results/results.h"

namespace keld::pipeline {

inline constexpr std::string_view kSecondOrderUnavailable =
    "Second-order (Nonlinear) analysis is not available in this version of the engine.";

// The load case `id`: its load vector with pretension, solved first order
// inside the contact iteration. Fails with kSecondOrderUnavailable when the
// analysis order is Nonlinear.
[[nodiscard]] std::expected<Results, std::string> solve_for_load_case(KELD& doc, std::uint32_t id);

// The load combination `id`: solved first order from the factored sum of its
// saved load-case displacements (and the tie/strut map they imply) when
// those exist, else from zero, inside the contact iteration.
[[nodiscard]] std::expected<Results, std::string> solve_for_load_combination(KELD& doc, std::uint32_t id);

}  // namespace keld::pipeline
