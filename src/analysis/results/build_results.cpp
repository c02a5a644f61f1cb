/*
 * Builds a result record from displacements and reactions that are already solved. The public
 * functions share one helper that checks the displacements, recovers member results if none were
 * handed over, and assembles the record. They differ in how the record's type and its loads are
 * chosen, and in whether the record is then stored in the document.
 */
#include "analysis/results/build_results.h"

#include <utility>

#include "analysis/results/results_record.h"

namespace keld::results {

namespace {

// The record typed `kind`, its member and plate results recovered under the
// loads `loads` selects.
std::expected<Results, std::string> build_record(const KELD& doc, const solver_state::SolverState& state,
                                                 std::string name, ResultType kind,
                                                 const loads::LoadSelection& loads, const Eigen::VectorXd& u,
                                                 const Eigen::VectorXd& r, const assembly::ActiveMap& active,
                                                 SolvedAs solved_as, std::optional<MemberResultMap> member_results) {
  // Checked before any recovery, so a non-finite solution costs no further work. The name is still
  // intact here; it is moved only into the assembled record.
  if (auto finite = check_finite_solution(name, u); !finite) return std::unexpected(std::move(finite.error()));
  // Only an absent map triggers recovery. A map that is present but empty counts as given, and
  // given results must belong to the same u and loads, as nothing here compares them.
  if (!member_results) {
    member_results = compute_member_results_from_displacement(doc, loads, u, active, solved_as, {},
                                                              state.hinge_secant_state, state.self_weight_factor);
  }
  return assemble_results_record(doc, std::move(name), kind, loads, u, r, std::move(*member_results));
}

}  // namespace

std::expected<Results, std::string> build_results_record(const KELD& doc, const solver_state::SolverState& state,
                                                 std::string name, ResultType kind, const Eigen::VectorXd& u,
                                                 const Eigen::VectorXd& r, const assembly::ActiveMap& active,
                                                 SolvedAs solved_as, std::optional<MemberResultMap> member_results) {
  // The kind is passed twice: as the record's type and, converted, as the selection of its loads.
  return build_record(doc, state, std::move(name), kind, kind, u, r, active, solved_as, std::move(member_results));
}

std::expected<std::reference_wrapper<Results>, std::string> build_and_store_results(
    KELD& doc, const solver_state::SolverState& state, std::string name, ResultType kind, const Eigen::VectorXd& u,
    const Eigen::VectorXd& r, const assembly::ActiveMap& active, SolvedAs solved_as,
    std::optional<MemberResultMap> member_results) {
  // Building only reads the document, so an error returned below leaves it unchanged.
  auto record =
      build_results_record(doc, state, std::move(name), kind, u, r, active, solved_as, std::move(member_results));
  if (!record) return std::unexpected(std::move(record.error()));
  return std::ref(store_results(doc, std::move(*record)));
}

std::expected<Results, std::string> build_results_only(const KELD& doc, const solver_state::SolverState& state,
                                                       std::string name,
                                                       std::optional<std::uint32_t> combination_id,
                                                       const Eigen::VectorXd& u, const Eigen::VectorXd& r,
                                                       const assembly::ActiveMap& active,
                                                       std::optional<MemberResultMap> member_results) {
  const ResultType kind = ResultType::load_combination(combination_id.value_or(0));
  // Chosen from the optional id and not from kind, because kind cannot tell a missing id from id
  // 0. Id 3 gives type 3 with the loads of combination 3; no id gives type 0 with no loads, even
  // if a combination 0 exists.
  const loads::LoadSelection selection = combination_id ? loads::LoadSelection(kind) : loads::kNoLoads;
  return build_record(doc, state, std::move(name), kind, selection, u, r, active, SolvedAs{},
                      std::move(member_results));
}

}  // namespace keld::results
