#pragma once
// One `Results` record from a solved displacement vector and the reaction
// vector of the same solve, and the one way records are stored.
//
// Vectors are in the model's DOF numbering (node n owns 7(n-1) .. 7(n-1)+6:
// UX, UY, UZ, RX, RY, RZ, warping; the extra DOFs of scissor groups after all
// node DOFs), SI, of the DOF layout's length. A node id that owns no entry
// in a vector (id 0, past the layout) is a broken invariant and throws
// std::out_of_range; nothing is read outside a vector.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include <Eigen/Core>

#include "analysis/loads/load_selection.h"
#include "analysis/results/member_results.h"
#include "models/keld/keld.h"
#include "models/results/results.h"
#include "models/results/results_bundle.h"

namespace keld::results {

// Node id -> displacements, for the nodes that members (start, then end) and
// plate elements reference, ascending; a node that only carries a support
// has no entry. Each takes its own seven rows of `u`.
[[nodiscard]] std::map<std::uint32_t, NodeDisplacement> extract_displacements(const KELD& doc,
                                                                              const Eigen::VectorXd& u);

// The inverse: the full displacement vector of a stored result (the
// layout's length, zero where the result has nothing). Node blocks fill
// 7 (id − 1) + 0 … 5, and + 6 with `with_warping`; a node id that owns no
// block of the layout's node part (0, or past the largest node) is skipped.
// The extra DOFs of released member ends come back from the saved values
// when they belong to the current layout.
[[nodiscard]] Eigen::VectorXd pack_displacement_vector(const KELD& doc, const Results& saved, bool with_warping);

// What `pack_displacement_vector` rebuilds from a record built from `u`,
// without building it: the node blocks the record reports (see
// extract_displacements), warping with `with_warping`, and the extra DOFs;
// zero elsewhere.
[[nodiscard]] Eigen::VectorXd reported_displacement_vector(const KELD& doc, const Eigen::VectorXd& u,
                                                           bool with_warping);

// Fails with "non_finite_solution: displacement vector for '{name}' contains
// NaN/Inf — the system is singular or numerically degenerate" when any entry
// of `u` is NaN or infinite.
[[nodiscard]] std::expected<void, std::string> check_finite_solution(std::string_view name, const Eigen::VectorXd& u);

// The record of a solve whose member results are known: `kind` as its
// result type, plate results net of the plate loads `loads` selects,
// displacements, reactions (from `r`), the extra-DOF values with the layout
// fingerprint, the summary counts, empty messages and default diagnostics
// (nothing known, not converged). Errors of plate recovery pass unchanged.
[[nodiscard]] std::expected<Results, std::string> assemble_results_record(
    const KELD& doc, std::string name, ResultType kind, const loads::LoadSelection& loads, const Eigen::VectorXd& u,
    const Eigen::VectorXd& r, MemberResultMap member_results);

// `name` when `taken` does not hold it, else the first of "name (2)",
// "name (3)", ... that it does not hold.
[[nodiscard]] std::string unique_result_name(const std::map<std::string, Results>& taken, const std::string& name);

// Stores `record` in the bundle: combinations in `loadcombinations`, load
// cases in `loadcases`, under its name or, when the name is taken there,
// under `unique_result_name` with a warning in the log ("Duplicate load case
// name '{}', renamed to '{}'" / "Duplicate load combination name '{}',
// renamed to '{}'"). The record's `name` is set to its key. Every path that
// stores a result (one solve at a time, batched, cached, the outcomes of
// parallel tasks) stores through here, so that equal names never overwrite
// one another.
Results& store_results(ResultsBundle& bundle, Results record);
// The same on the document's bundle, created empty when absent.
Results& store_results(KELD& doc, Results record);

// Removes the entry `name` from the document's load cases (or, with
// `is_combination`, its combinations); nothing when the document has no
// bundle or no such entry.
void remove_stored_result(KELD& doc, std::string_view name, bool is_combination);

}  // namespace keld::results
