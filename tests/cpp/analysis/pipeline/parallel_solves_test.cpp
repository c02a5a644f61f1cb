// Parallel solving of combinations: the chunk size from the environment,
// chunks and the order of outcomes, exceptions from tasks, the template the
// tasks clone, the merge with its failure records and warn lines, and
// results that do not depend on how many items run at once.
#include "analysis/pipeline/parallel_solves.h"
#include "analysis/pipeline/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "analysis/first_order/cached_combinations.h"
#include "analysis/pipeline/single_solves.h"
#include "functions/dof_layout/node_dof_index.h"
#include "support/log_capture.h"
#include "support/one_way_beams.h"

namespace keld::pipeline {
namespace parallel_solves_test {

// Sets KELD_MAX_PARALLEL_SOLVES (or unsets it) for the scope, then puts the
// previous value back.
class CapVariable {
 public:
  explicit CapVariable(const std::optional<std::string>& value) {
    if (const char* old = std::getenv(kName)) previous_ = old;
    if (value) {
      ::setenv(kName, value->c_str(), 1);
    } else {
      ::unsetenv(kName);
    }
  }
  ~CapVariable() {
    if (previous_) {
      ::setenv(kName, previous_->c_str(), 1);
    } else {
      ::unsetenv(kName);
    }
  }
  CapVariable(const CapVariable&) = delete;
  CapVariable& operator=(const CapVariable&) = delete;

 private:
  static constexpr const char* kName = "KELD_MAX_PARALLEL_SOLVES";
  std::optional<std::string> previous_;
};

TEST(ParallelSolves, MaxParallelSolvesReadsTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    std::size_t items;
    std::size_t cap;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 20, 8},
      {"3", 7, 3},
      {" 4 ", 10, 4},
      {"+4", 10, 4},
      {"\t6\n", 10, 6},
      {"\xC2\xA0" "5\xE3\x80\x80", 10, 5},  // no-break space, ideographic space
      {"20", 5, 5},
      {"0", 20, 8},
      {"+0", 20, 8},
      {"-2", 20, 8},
      {"++4", 20, 8},
      {"4.0", 20, 8},
      {"1e2", 20, 8},
      {"4 4", 20, 8},
      {"abc", 20, 8},
      {"", 20, 8},
      {"   ", 20, 8},
      {"99999999999999999999999", 20, 8},
      {"\xFF" "4", 20, 8},  // not UTF-8
      {"5", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    const CapVariable cap(c.value);
    EXPECT_EQ(max_parallel_solves(c.items), c.cap);
  }
}

// Seven items in chunks of three: a task of a later chunk starts only once
// every task of the earlier chunks has ended, no more than three run at
// once, and the outcomes follow the id list although later items of a chunk
// finish first.
TEST(ParallelSolves, ChunksRunInTurnAndOutcomesKeepTheIdOrder) {
  const std::vector<std::uint32_t> ids = {17, 3, 11, 5, 2, 13, 7};
  std::atomic<int> running = 0, most = 0, finished = 0;
  std::vector<int> finished_at_start(ids.size(), -1);
  const auto outcomes = solve_in_chunks(ids, 3, [&](Outcome& slot) {
    const std::uint32_t id = slot.id;
    const auto index = static_cast<std::size_t>(std::ranges::find(ids, id) - ids.begin());
    finished_at_start[index] = finished.load();
    const int now = ++running;
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * (3 - static_cast<int>(index % 3))));
    --running;
    ++finished;
    if (id == 5) {
      slot.result = std::unexpected(std::string("item 5 failed"));
      return;
    }
    Results r;
    r.name = "item " + std::to_string(id);
    slot.result = r;
  });
  ASSERT_EQ(outcomes.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcomes[i].id, ids[i]);
    EXPECT_GE(finished_at_start[i], static_cast<int>(i / 3 * 3));
    if (ids[i] == 5) {
      EXPECT_EQ(outcomes[i].result, std::unexpected(std::string("item 5 failed")));
    } else {
      ASSERT_TRUE(outcomes[i].result);
      EXPECT_EQ(outcomes[i].result->name, "item " + std::to_string(ids[i]));
    }
  }
  EXPECT_LE(most.load(), 3);
  EXPECT_EQ(finished.load(), 7);
}

// An exception in a task ends the phase: it reaches the caller unchanged,
// only after the tasks already running have ended, and no later chunk
// starts.
TEST(ParallelSolves, TaskExceptionReachesTheCallerAfterStartedTasksEnd) {
  const std::vector<std::uint32_t> ids = {0, 1, 2, 3, 4, 5, 6, 7};
  std::atomic<int> started = 0, ended = 0, later_chunk = 0;
  try {
    (void)solve_in_chunks(ids, 4, [&](Outcome& slot) {
      if (slot.id >= 4) ++later_chunk;
      if (slot.id == 1) throw std::logic_error("broken invariant in item 1");
      ++started;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      ++ended;
      slot.result = Results{};
    });
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "broken invariant in item 1");
  }
  EXPECT_EQ(started.load(), ended.load());
  EXPECT_EQ(later_chunk.load(), 0);
}

// The template holds the model and its caches and no results: a task
// starts from its copy of the solver state, not from results it would read
// back.
TEST(ParallelSolves, TemplateHoldsTheModelAndNoResults) {
  KELD doc = test::propped_cantilever();
  solver_state::SolverState state;
  ASSERT_TRUE(solve_for_load_case(doc, state, 1));
  ASSERT_TRUE(solve_for_load_case(doc, state, 2));
  doc.analysis.load_combinations = {test::combination(5, "C", {{1, 1.0}})};
  ASSERT_TRUE(solve_for_load_combination(doc, state, 5));
  doc.results->engine_version = "x.y";

  const KELD made = parallel_solve_template(doc);
  EXPECT_FALSE(made.results.has_value());
  EXPECT_EQ(made.schema_version, doc.schema_version);
  EXPECT_EQ(made.settings, doc.settings);
  EXPECT_EQ(made.model, doc.model);
  EXPECT_EQ(made.analysis, doc.analysis);
  EXPECT_EQ(made.runtime.dof_layout_cache.get().get(), doc.runtime.dof_layout_cache.get().get());
}

// Combinations of the propped cantilever (one-way prop) with case factors
// (down, up); `bad` gets a NaN factor, which no solve survives. The cases
// are solved in `state`.
KELD combinations_document(solver_state::SolverState& state, std::uint32_t count,
                           std::optional<std::uint32_t> bad = std::nullopt) {
  KELD doc = test::propped_cantilever();
  for (std::uint32_t id = 1; id <= count; ++id) {
    const double down = 0.25 * id - 1.0;  // lifts off below zero
    const double up = id % 3 == 0 ? 0.5 : 0.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    doc.analysis.load_combinations.push_back(
        test::combination(id, "C" + std::to_string(id), {{1, id == bad ? nan : down}, {2, up}}));
  }
  // The solved load cases the combination solves start from.
  EXPECT_TRUE(solve_for_load_case(doc, state, 1));
  EXPECT_TRUE(solve_for_load_case(doc, state, 2));
  return doc;
}

IdNames names_of(const KELD& doc) {
  IdNames names;
  for (const LoadCombination& c : doc.analysis.load_combinations) names[c.id] = c.name;
  return names;
}

// A failing combination in the middle of a chunk: the others are stored,
// its failure record is named from the map, failures keep the id-list order
// (an id without a name gets the empty one), and the summary counts them.
TEST(ParallelSolves, FailingCombinationIsRecordedInOrder) {
  solver_state::SolverState state;
  KELD doc = combinations_document(state, 7, 4);
  const std::vector<std::uint32_t> ids = {1, 2, 3, 4, 5, 6, 7, 9};
  const CapVariable cap(std::string("3"));
  const test::LogCapture log(kLogTarget);

  auto outcomes = solve_combinations_chunked(doc, state, ids, false, 20);
  ASSERT_EQ(outcomes.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(outcomes[i].id, ids[i]);
  ASSERT_FALSE(outcomes[3].result);
  const std::string bad_error = outcomes[3].result.error();
  EXPECT_TRUE(bad_error.starts_with("Combo 4 error: ")) << bad_error;
  EXPECT_GT(bad_error.size(), std::string("Combo 4 error: ").size());

  merge_combination_outcomes(doc, std::move(outcomes), names_of(doc));
  const ResultsBundle& bundle = *doc.results;
  EXPECT_EQ(bundle.loadcombinations.size(), 6u);
  for (const char* name : {"C1", "C2", "C3", "C5", "C6", "C7"}) EXPECT_TRUE(bundle.loadcombinations.contains(name));
  EXPECT_EQ(bundle.solve_failures,
            (std::vector<SolveFailure>{{4, "C4", bad_error}, {9, "", "Combo 9 error: LoadCombination 9 not found."}}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "warning Combo failed to solve: " + bad_error,
                             "warning Combo failed to solve: Combo 9 error: LoadCombination 9 not found.",
                             "warning 2 of 8 combos failed to solve; results are incomplete",
                         }));
}

// Second-order load cases on their clones: the solved ones stored under
// their names with their displacements in the caller's solver state, the
// one without a case recorded in its place among the failures, and nothing
// else of the caller's solver state touched.
TEST(ParallelSolves, SecondOrderLoadCasesSolveOnClonesAndRecordFailures) {
  KELD doc = test::propped_cantilever(SupportConditionType::Fixed);
  solver_state::SolverState state;
  doc.analysis.options.order = AnalysisOrder::Nonlinear;
  doc.analysis.options.nonlinear_method = NonlinearMethod::PDelta;
  const test::LogCapture log(kLogTarget);
  const std::vector<std::uint32_t> ids = {2, 9, 1};
  merge_load_case_outcomes(doc, state, solve_load_cases_chunked(doc, state, ids, 20), {{1, "down"}, {2, "up"}});
  ASSERT_TRUE(doc.results);
  EXPECT_EQ(doc.results->loadcases.size(), 2u);
  for (const char* name : {"down", "up"}) {
    ASSERT_TRUE(doc.results->loadcases.contains(name)) << name;
    const Results& r = doc.results->loadcases.at(name);
    EXPECT_TRUE(r.solver_diagnostics.converged) << name;
    EXPECT_EQ(r.solver_diagnostics.analysis_method, "P_DELTA") << name;
  }
  // Opposite loads on a linear beam without axial force: opposite states.
  EXPECT_NEAR(doc.results->loadcases.at("up").displacement_nodes.at(2).dy,
              -doc.results->loadcases.at("down").displacement_nodes.at(2).dy,
              1e-9 * std::abs(doc.results->loadcases.at("down").displacement_nodes.at(2).dy));
  const std::string error = "LC 9 second-order error: LoadCase 9 not found.";
  EXPECT_EQ(doc.results->load_case_failures, (std::vector<LoadCaseSolveFailure>{{9, "", error}}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "warning Load case failed to solve: " + error,
                             "warning 1 of 3 load cases failed to solve; per-case results are incomplete",
                         }));
  EXPECT_TRUE(state.member_hinge_forces.empty());
  EXPECT_EQ(state.self_weight_factor, 1.0);
  ASSERT_EQ(state.case_displacements.size(), 2u);
  const Eigen::VectorXd& up = state.case_displacements.at("up");
  const auto dy = static_cast<Eigen::Index>(dof_layout::node_dof_index(2, 1, static_cast<std::uint64_t>(up.size())));
  EXPECT_EQ(up[dy], doc.results->loadcases.at("up").displacement_nodes.at(2).dy);
  EXPECT_EQ(state.case_displacements.at("down")[dy], doc.results->loadcases.at("down").displacement_nodes.at(2).dy);
}

std::string solved_text(const KELD& doc) {
  std::string text;
  doc.to_writer(text);
  return text;
}

// One combination at a time, eight at a time, and the one-at-a-time solve
// on the working copy itself write the same document.
TEST(ParallelSolves, ParallelAndSequentialResultsAreByteIdentical) {
  solver_state::SolverState cases;
  const KELD doc = combinations_document(cases, 12);
  std::vector<std::uint32_t> ids;
  for (const LoadCombination& c : doc.analysis.load_combinations) ids.push_back(c.id);

  std::vector<std::string> texts;
  for (const char* cap_value : {"1", "8"}) {
    const CapVariable cap((std::string(cap_value)));
    KELD working = doc.clone();
    merge_combination_outcomes(working, solve_combinations_chunked(working, cases, ids, false, 20), names_of(working));
    EXPECT_EQ(working.results->loadcombinations.size(), ids.size());
    EXPECT_TRUE(working.results->solve_failures.empty());
    texts.push_back(solved_text(working));
  }
  KELD sequential = doc.clone();
  solver_state::SolverState state = cases;
  for (const std::uint32_t id : ids) ASSERT_TRUE(solve_for_load_combination(sequential, state, id));
  texts.push_back(solved_text(sequential));

  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_EQ(texts[0], texts[2]);
  // Some combinations lift the prop off, some keep it.
  const double pl3 = test::kTipLoad * std::pow(test::kBeamLength, 3) / (test::kE * test::kIz);
  const auto& combos = sequential.results->loadcombinations;
  EXPECT_NEAR(combos.at("C1").displacement_nodes.at(3).dy, 0.75 * 5.0 / 48 * pl3, 1e-9 * pl3);
  EXPECT_NEAR(combos.at("C8").displacement_nodes.at(3).dy, 0.0, 1e-12 * pl3);
  EXPECT_NEAR(combos.at("C8").reaction_nodes.at(3).nodal_forces.fy, 5.0 / 16 * test::kTipLoad, 1e-9 * test::kTipLoad);
}

// A tie in place of the prop (no one-way support): the cached system and
// the one-at-a-time solves on clones agree, outcomes in id-list order.
TEST(ParallelSolves, CachedCombinationsMatchSingleSolves) {
  KELD doc = test::propped_cantilever(SupportConditionType::Fixed);
  solver_state::SolverState state;
  doc.model.nodes.push_back(test::node(4, test::kBeamLength, 3.0));
  doc.model.members.push_back(test::member(3, 3, 4, MemberType::Tension));
  doc.model.nodes[2].nodal_support = std::nullopt;
  doc.model.nodes[3].nodal_support = 1;
  doc.analysis.load_combinations = {test::combination(1, "lift", {{2, 2.0}}),
                                    test::combination(2, "press", {{1, 1.5}}),
                                    test::combination(3, "both", {{1, 1.0}, {2, 0.5}})};
  ASSERT_TRUE(solve_for_load_case(doc, state, 1));
  ASSERT_TRUE(solve_for_load_case(doc, state, 2));
  const auto cache = first_order::precompute_combo_system(doc, {});
  ASSERT_TRUE(cache) << cache.error();

  const std::vector<std::uint32_t> ids = {3, 1, 7, 2};
  const auto outcomes = solve_combinations_cached(doc, state, ids, *cache);
  ASSERT_EQ(outcomes.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_EQ(outcomes[i].id, ids[i]);
    if (ids[i] == 7) {
      EXPECT_EQ(outcomes[i].result, std::unexpected(std::string("Combo 7 error: LoadCombination 7 not found.")));
      continue;
    }
    ASSERT_TRUE(outcomes[i].result) << outcomes[i].result.error();
    KELD clone = doc.clone();
    solver_state::SolverState clone_state = state;
    const auto single = solve_for_load_combination(clone, clone_state, ids[i]);
    ASSERT_TRUE(single) << single.error();
    EXPECT_EQ(outcomes[i].result->name, single->name);
    for (const std::uint32_t node : {2u, 3u}) {
      const double want = single->displacement_nodes.at(node).dy;
      EXPECT_NEAR(outcomes[i].result->displacement_nodes.at(node).dy, want, 1e-9 * std::abs(want) + 1e-15);
    }
  }
  // The tie goes slack under the lift, and the beam is a plain cantilever.
  const double pl3 = test::kTipLoad * std::pow(test::kBeamLength, 3) / (test::kE * test::kIz);
  EXPECT_NEAR(outcomes[1].result->displacement_nodes.at(3).dy, 2.0 * 5.0 / 48 * pl3, 1e-6 * pl3);
}

}  // namespace parallel_solves_test
}  // namespace keld::pipeline
