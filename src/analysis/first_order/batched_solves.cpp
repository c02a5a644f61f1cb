/*
 * Solves a list of load cases or combinations together: one stiffness operator, assembled and
 * prepared once, and one matrix with a load vector per column. Both entry points lead to
 * solve_batch and differ in the lookup, the load assembly and whether the displacements are kept
 * for later. Position j means the same id in the names, load columns, error slots, solution
 * columns and records, which lets the parallel loops write without locks. The document is written
 * before the first parallel loop and after the last one, not in between.
 */
#include "analysis/first_order/batched_solves.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "analysis/assembly/global_stiffness.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/first_order/solve_timing.h"
#include "analysis/loads/load_expansion.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/reactions/support_reactions.h"
#include "analysis/results/build_results.h"
#include "analysis/results/results_record.h"
#include "base/cancellation.h"
#include "base/lookup.h"
#include "functions/parallel/thread_pool.h"

namespace keld::first_order {

namespace {

enum class BatchKind { Cases, Combinations };

// `solved_cases`: where the load cases' displacements go (cases only).
std::expected<void, std::string> solve_batch(KELD& doc, const solver_state::SolverState& state,
                                             std::span<const std::uint32_t> ids, BatchKind batch,
                                             solver_state::CaseDisplacements* solved_cases) {
  const bool cases = batch == BatchKind::Cases;
  // Writes to the document, so it comes before the parallel loops that read it.
  if (auto refreshed = loads::refresh_surface_load_expansions(doc); !refreshed) return refreshed;
  const auto entry = Clock::now();
  const assembly::ActiveMap active;  // no ties or struts on this path

  // Every id is looked up before anything is solved.
  std::vector<std::string> names;
  // With ids 3 and 9 and no load case 9, the call ends with "LoadCase 9 not found." and stores no
  // result for 3 either.
  names.reserve(ids.size());
  for (const std::uint32_t id : ids) {
    if (cases) {
      const LoadCase* lc = base::first_with_id(doc.analysis.load_cases, id);
      if (lc == nullptr) return std::unexpected(fmt::format("LoadCase {} not found.", id));
      names.push_back(lc->name);
    } else {
      const LoadCombination* lc = base::first_with_id(doc.analysis.load_combinations, id);
      if (lc == nullptr) return std::unexpected(fmt::format("LoadCombination {} not found.", id));
      names.push_back(lc->name);
    }
  }

  // The held DOFs and the operator below are given the same released contacts; otherwise a contact
  // could be free in one and held in the other.
  auto held = constraints::collect_constrained_dofs_full(doc, state.released_contact_dofs);
  if (!held) return std::unexpected(std::move(held.error()));
  auto start = Clock::now();
  auto k = assembly::build_operator_with_supports_sparse_internal(doc, active, std::nullopt, state.released_contact_dofs);
  const double assembly_time = seconds_since(start);
  if (!k) return std::unexpected(std::move(k.error()));
  const auto n = static_cast<Eigen::Index>(k->nrows());

  // The load vectors, one column per id, built side by side.
  const loads::HingeLoadState hinges = loads::hinge_load_state(state);
  Eigen::MatrixXd f = Eigen::MatrixXd::Zero(n, static_cast<Eigen::Index>(ids.size()));
  // A task cannot return from the enclosing function, so it leaves its error in its own slot. The
  // slots are read in list order afterwards, so the error reported does not depend on which thread
  // finished first.
  std::vector<std::optional<std::string>> load_errors(ids.size());
  // `f` has its final size before the loop starts, and each task writes its own column alone.
  // Assembling a load case yields no error, so that branch needs no slot.
  parallel::parallel_for(ids.size(), [&](std::size_t j) {
    if (cases) {
      f.col(static_cast<Eigen::Index>(j)) = loads::assemble_load_vector_for_case(doc, ids[j], hinges);
      return;
    }
    auto column = loads::assemble_load_vector_for_combination_with_hinges(doc, ids[j], hinges);
    if (column) {
      f.col(static_cast<Eigen::Index>(j)) = *column;
    } else {
      load_errors[j] = std::move(column.error());
    }
  });
  for (const std::optional<std::string>& error : load_errors) {
    if (error) return std::unexpected(*error);
  }

  const std::string_view singular = cases ? kBatchedCasesSingular : kBatchedCombinationsSingular;
  start = Clock::now();
  // The preparation is done once and shared by all columns, which is the gain over solving id by
  // id.
  auto system = constraints::SupportedSystem::prepare(doc, *k, nullptr, std::span<const std::uint64_t>(*held));
  // A failed preparation and a failed solve are both reported with the text for the kind of batch.
  std::expected<Eigen::MatrixXd, std::string> u =
      system ? system->solve(f, singular) : std::unexpected(std::string(singular));
  const double solve_time = seconds_since(start);
  if (!u) return std::unexpected(std::string(singular));
  // An interruption seen here leaves by exception before any result is stored.
  base::throw_if_interrupted();

  // Recovery and record building read the document only: every id in
  // parallel; storing writes it, so the records are stored afterwards in
  // list order (where equal names are told apart).
  start = Clock::now();
  // Each slot starts empty and receives either a record or an error from its task, so the storing
  // loop may dereference it without a test.
  std::vector<std::optional<std::expected<Results, std::string>>> records(ids.size());
  parallel::parallel_for(ids.size(), [&](std::size_t j) {
    const ResultType kind = cases ? ResultType::load_case(ids[j]) : ResultType::load_combination(ids[j]);
    const auto column = static_cast<Eigen::Index>(j);
    const Eigen::VectorXd displacements = u->col(column);
    // Uses the load column and the operator again, so both have to outlive the solve.
    auto recovered =
        reactions::first_order_reactions_and_member_results(doc, state, kind, f.col(column), displacements,
                                                            active, &*k);
    if (!recovered) {
      records[j] = std::unexpected(std::move(recovered.error()));
      return;
    }
    records[j] = results::build_results_record(doc, state, names[j], kind, displacements, recovered->reactions, active,
                                               results::SolvedAs{}, std::move(recovered->member_results));
  });
  for (std::size_t j = 0; j < records.size(); ++j) {
    std::optional<std::expected<Results, std::string>>& record = records[j];
    // An error at position j ends the loop here; the records before j are already stored.
    if (!*record) return std::unexpected(std::move(record->error()));
    const Results& stored = results::store_results(doc, std::move(**record));
    // Keyed by the name the record was stored under, which may differ from `names[j]` when names
    // are equal. An earlier entry of that name is replaced.
    if (solved_cases != nullptr) solved_cases->insert_or_assign(stored.name, u->col(static_cast<Eigen::Index>(j)));
  }
  const double post_time = seconds_since(start);

  // spdlog::get returns null when no logger of this name is registered, hence the test before its
  // use.
  const std::shared_ptr<spdlog::logger> logger = spdlog::get(kLogTarget);
  if (cases && logger && logger->should_log(spdlog::level::debug)) {
    logger->debug("[BATCH] {} LCs: asm={:.3f}s solve={:.3f}s post={:.3f}s total={:.3f}s", ids.size(), assembly_time,
                  solve_time, post_time, seconds_since(entry));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> solve_load_cases_batched_first_order(KELD& doc, solver_state::SolverState& state,
                                                                      std::span<const std::uint32_t> ids) {
  // `state` is read through the const reference, while its displacement map is written through the
  // pointer; the writes happen in the storing loop, after the parallel tasks have ended.
  return solve_batch(doc, state, ids, BatchKind::Cases, &state.case_displacements);
}

std::expected<void, std::string> solve_load_combinations_batched_first_order(KELD& doc,
                                                                             const solver_state::SolverState& state,
                                                                             std::span<const std::uint32_t> ids) {
  // Without a map the displacements of combinations are not kept, so a const state is enough.
  return solve_batch(doc, state, ids, BatchKind::Combinations, nullptr);
}

}  // namespace keld::first_order
