#pragma once
// Building the `Results` record of a solved load case or combination, stored
// in the document's bundle or handed to the caller.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <Eigen/Core>

#include "analysis/assembly/global_stiffness.h"
#include "analysis/results/member_results.h"
#include "analysis/solver_state/solver_state.h"
#include "models/keld/keld.h"
#include "models/results/results.h"

namespace keld::results {

// The record alone, not stored: `u` checked (see check_finite_solution),
// the member results given or recovered as below. Reads the document only,
// so records of many solves may be built side by side and stored afterwards
// in order.
[[nodiscard]] std::expected<Results, std::string> build_results_record(
    const KELD& doc, const solver_state::SolverState& state, std::string name, ResultType kind,
    const Eigen::VectorXd& u, const Eigen::VectorXd& r, const assembly::ActiveMap& active, SolvedAs solved_as,
    std::optional<MemberResultMap> member_results = std::nullopt);

// Checks `u` (see check_finite_solution; on failure nothing is computed or
// stored and `member_results` are dropped), builds the record from `u` and
// the reaction vector `r`, with the member results given or else recovered
// from `u` (`active`, `solved_as`, no hinge forces, the hinge secants and
// self-weight factor of `state`), and stores it through `store_results`.
// Returns the stored record.
[[nodiscard]] std::expected<std::reference_wrapper<Results>, std::string> build_and_store_results(
    KELD& doc, const solver_state::SolverState& state, std::string name, ResultType kind, const Eigen::VectorXd& u,
    const Eigen::VectorXd& r, const assembly::ActiveMap& active, SolvedAs solved_as,
    std::optional<MemberResultMap> member_results = std::nullopt);

// The same record for load combination `combination_id` (first-order
// recovery), returned instead of stored: nothing in the document changes, so
// parallel tasks may share it. Without a combination (std::nullopt: a
// response to loads of no case or combination, such as the seismic ones)
// the recovery meets no span loads or plate loads at all, and the record
// is typed as combination 0, the type of results that belong to none.
[[nodiscard]] std::expected<Results, std::string> build_results_only(
    const KELD& doc, const solver_state::SolverState& state, std::string name,
    std::optional<std::uint32_t> combination_id,
    const Eigen::VectorXd& u, const Eigen::VectorXd& r, const assembly::ActiveMap& active,
    std::optional<MemberResultMap> member_results = std::nullopt);

}  // namespace keld::results
