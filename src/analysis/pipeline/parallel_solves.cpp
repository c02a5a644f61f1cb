/*
 * Turns a list of load case or combination ids into solved outcomes on the thread pool, then files
 * them in the working copy's bundle. A chunked phase reads its size limit from the environment,
 * builds one template document, and gives each task a fresh clone and a copy of the solver state.
 * The cached phase skips the clones because its tasks take the document and state as const.
 * Solving and merging are separate calls: load case outcomes have to be merged before combinations
 * are solved if those are to start from the cases' displacements.
 */
#include "analysis/pipeline/parallel_solves.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "analysis/pipeline/file_io.h"
#include "analysis/pipeline/log.h"
#include "analysis/pipeline/single_solves.h"
#include "analysis/results/results_record.h"
#include "analysis/second_order/second_order_entries.h"
#include "functions/parallel/thread_pool.h"

namespace keld::pipeline {

namespace {

// The Unicode White_Space code points.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts `text` (well-formed UTF-8, not empty) and its
// length in bytes.
std::pair<char32_t, std::size_t> decode_front(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 1;
  char32_t c = lead;
  // The lead byte gives the length and the top bits, and each following byte adds six more. For
  // the bytes C2 A0, the lead leaves 2, and (2 << 6) | 0x20 gives 0xA0, the no-break space.
  if (lead >= 0xF0) {
    length = 4;
    c = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xC0) {
    length = 2;
    c = lead & 0x1F;
  }
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return {c, length};
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const auto [c, length] = decode_front(text);
    if (!is_white_space(c)) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // Step back over continuation bytes (10xxxxxx) to the lead byte, so that a whole character is
    // tested and removed. For a trailing E3 80 80 (U+3000), start moves back two bytes and three
    // are cut.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space(decode_front(text.substr(start)).first)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// The configured chunk size, or none for a value that does not count.
std::optional<std::size_t> configured_cap() {
  const char* raw = std::getenv(kMaxParallelSolvesVariable.data());
  if (raw == nullptr) return std::nullopt;
  std::string_view text(raw);
  // This has to come before trimming, because decode_front reads as many bytes as the lead byte
  // announces without checking the end of the text.
  if (!is_valid_utf8(text)) return std::nullopt;
  text = trim_white_space(text);
  // Only one sign is dropped, and only after trimming: " +8 " gives 8, while "+ 8" fails on the
  // inner space.
  if (text.starts_with('+')) text.remove_prefix(1);
  // from_chars takes no sign of its own for an unsigned type, so "-2" and
  // "++2" fail here, as do fractions, exponents and overflow.
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Comparing `end` rejects trailing characters: "8x" parses as 8 but stops before the x.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

std::expected<Results, std::string> combination_error(std::uint32_t id, const std::string& error) {
  return std::unexpected(fmt::format("Combo {} error: {}", id, error));
}

}  // namespace

std::size_t max_parallel_solves(std::size_t n) {
  // With the variable unset, 3 items give 3 and 20 give 8; with it set to 16, 20 items give 16. No
  // items give 0.
  return std::min(n, configured_cap().value_or(kDefaultParallelSolves));
}

// Copies field by field so that the results are never duplicated. A field not listed here reaches
// no chunked task, so one that a solve comes to depend on has to be added.
KELD parallel_solve_template(const KELD& working) {
  KELD copy;
  copy.schema_version = working.schema_version;
  copy.settings = working.settings;
  copy.model = working.model;
  copy.analysis = working.analysis;
  copy.runtime = working.runtime;
  return copy;
}

std::vector<Outcome> solve_in_chunks(std::span<const std::uint32_t> ids, std::size_t cap, const SolveItem& solve) {
  // A step of 0 would keep the loop below from ever advancing.
  cap = std::max<std::size_t>(cap, 1);
  // Sized once up front and never resized, so the slot references held by running tasks stay
  // valid.
  std::vector<Outcome> outcomes(ids.size());
  // For 20 ids and a cap of 8, chunks start at 0, 8 and 16 and hold 8, 8 and 4 items.
  for (std::size_t first = 0; first < ids.size(); first += cap) {
    const std::size_t count = std::min(cap, ids.size() - first);
    // Each task writes only its own slot, so the order of the outcomes is
    // the order of the ids whatever order the tasks finish in.
    parallel::parallel_for(count, [&](std::size_t i) {
      Outcome& slot = outcomes[first + i];
      slot.id = ids[first + i];
      solve(slot);
    });
  }
  return outcomes;
}

std::vector<Outcome> solve_load_cases_chunked(const KELD& working, const solver_state::SolverState& state,
                                              std::span<const std::uint32_t> ids, std::uint32_t max_iterations) {
  const KELD template_doc = parallel_solve_template(working);
  return solve_in_chunks(ids, max_parallel_solves(ids.size()), [&](Outcome& slot) {
    // Whatever the solve stores in the clone or leaves in its state goes
    // with them: the merge stores the returned result and displacements.
    KELD clone = template_doc.clone();
    // Copied from the state as it was before the phase, so no case sees what another case of the
    // same phase left behind.
    solver_state::SolverState task_state = state;
    auto solved = second_order::solve_for_load_case_second_order(clone, task_state, slot.id, max_iterations);
    if (!solved) {
      slot.result = std::unexpected(fmt::format("LC {} second-order error: {}", slot.id, solved.error()));
      return;
    }
    // The task's state may also hold displacements of other cases, so only the entry under this
    // result's name is taken. Without one, the slot's vector stays empty.
    if (auto it = task_state.case_displacements.find(solved->name); it != task_state.case_displacements.end()) {
      slot.displacements = std::move(it->second);
    }
    slot.result = std::move(solved);
  });
}

std::vector<Outcome> solve_combinations_chunked(const KELD& working, const solver_state::SolverState& state,
                                                std::span<const std::uint32_t> ids, bool nonlinear,
                                                std::uint32_t max_iterations) {
  const KELD template_doc = parallel_solve_template(working);
  return solve_in_chunks(ids, max_parallel_solves(ids.size()), [&](Outcome& slot) {
    KELD clone = template_doc.clone();
    solver_state::SolverState task_state = state;
    // The iteration limit applies to the second-order branch only.
    auto solved = nonlinear ? second_order::solve_for_load_combination_second_order(clone, task_state, slot.id,
                                                                                     max_iterations)
                            : solve_for_load_combination(clone, task_state, slot.id);
    slot.result = solved ? std::move(solved) : combination_error(slot.id, solved.error());
  });
}

std::vector<Outcome> solve_combinations_cached(const KELD& working, const solver_state::SolverState& state,
                                               std::span<const std::uint32_t> ids,
                                               const first_order::CachedFirstOrderSystem& cache) {
  std::vector<Outcome> outcomes(ids.size());
  // No chunk limit is needed here, since no task makes a copy of the document.
  parallel::parallel_for(ids.size(), [&](std::size_t i) {
    Outcome& slot = outcomes[i];
    slot.id = ids[i];
    auto solved = first_order::solve_combo_with_cached(working, state, slot.id, cache);
    slot.result = solved ? std::move(solved) : combination_error(slot.id, solved.error());
  });
  return outcomes;
}

ResultsBundle& bundle_of(KELD& working) {
  // An existing bundle is returned untouched, so successive phases add to the same one.
  if (!working.results) {
    working.results.emplace();
    working.results->engine_version.clear();
  }
  return *working.results;
}

namespace {

// Stores the successes and records the failures of one phase, in order;
// `Failure` is the bundle's record of the phase's kind.
// `solved_cases`: where load cases' displacements go (cases only).
template <class Failure>
void merge_outcomes(ResultsBundle& bundle, std::vector<Outcome> outcomes, const IdNames& names,
                    std::vector<Failure>& failures, std::string_view failed_line, std::string_view summary_line,
                    solver_state::CaseDisplacements* solved_cases) {
  for (Outcome& outcome : outcomes) {
    if (outcome.result) {
      const Results& stored = results::store_results(bundle, std::move(*outcome.result));
      // Uses the name the result was stored under, not the one it was solved under. If two cases
      // share a name, the second is stored under a numbered one, and its displacements must not
      // replace the first's.
      if (solved_cases != nullptr) solved_cases->insert_or_assign(stored.name, std::move(outcome.displacements));
      continue;
    }
    // The format is checked only at run time: `failed_line` needs one placeholder and
    // `summary_line` two. The error is logged before it is moved into the record below.
    log_line(spdlog::level::warn, fmt::runtime(failed_line), outcome.result.error());
    const auto name = names.find(outcome.id);
    failures.push_back(
        Failure{outcome.id, name == names.end() ? std::string() : name->second, std::move(outcome.result.error())});
  }
  if (!failures.empty()) log_line(spdlog::level::warn, fmt::runtime(summary_line), failures.size(), outcomes.size());
}

}  // namespace

void merge_load_case_outcomes(KELD& working, solver_state::SolverState& state, std::vector<Outcome> outcomes,
                              const IdNames& names) {
  ResultsBundle& bundle = bundle_of(working);
  merge_outcomes(bundle, std::move(outcomes), names, bundle.load_case_failures, "Load case failed to solve: {}",
                 "{} of {} load cases failed to solve; per-case results are incomplete", &state.case_displacements);
}

void merge_combination_outcomes(KELD& working, std::vector<Outcome> outcomes, const IdNames& names) {
  ResultsBundle& bundle = bundle_of(working);
  // Combinations pass no displacement map, so the solver state is left as the load cases made it.
  merge_outcomes(bundle, std::move(outcomes), names, bundle.solve_failures, "Combo failed to solve: {}",
                 "{} of {} combos failed to solve; results are incomplete", nullptr);
}

}  // namespace keld::pipeline
