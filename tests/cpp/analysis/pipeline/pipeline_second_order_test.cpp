// The pipeline's second-order road, text in and results out: the
// one-at-a-time loop for a single load case, parallel chunks from two on,
// a failing case recorded while the call goes on, and the log lines of
// each.
#include "analysis/pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "analysis/pipeline/log.h"
#include "support/log_capture.h"
#include "support/one_way_beams.h"

namespace keld::pipeline {
namespace pipeline_second_order_test {

// The propped cantilever with a fixed prop, to second order, as JSON text.
std::string propped_text(std::size_t cases, std::uint32_t max_iterations) {
  KELD doc = test::propped_cantilever(SupportConditionType::Fixed);
  doc.analysis.load_cases.resize(cases);
  AnalysisOptions& options = doc.analysis.options;
  options.order = AnalysisOrder::Nonlinear;
  options.nonlinear_method = NonlinearMethod::PDelta;
  options.tolerance = 1e-4;
  options.max_iterations = max_iterations;
  std::string text;
  doc.to_writer(text);
  return text;
}

const std::string kStepFailure = "Second-order: step 1/20480 did not converge and max substepping reached.";

TEST(PipelineSecondOrder, SingleCaseRunsTheLoopAndRecordsItsFailure) {
  const test::LogCapture log(kLogTarget);
  const auto solved = run_pipeline_to_model(propped_text(1, 0));
  ASSERT_TRUE(solved) << solved.error();
  ASSERT_TRUE(solved->results);
  const std::string error = "LC 1 second-order error: " + kStepFailure;
  EXPECT_TRUE(solved->results->loadcases.empty());
  EXPECT_EQ(solved->results->load_case_failures, (std::vector<LoadCaseSolveFailure>{{1, "down", error}}));
  std::vector<std::string> lines = log.lines();
  ASSERT_GE(lines.size(), 2u);
  lines.erase(lines.begin(), lines.begin() + 2);  // configuration and summary
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "info Solving load case 1 with second-order (Newton–Raphson), tolerance=0.0001, "
                       "max_iterations=0",
                       "warning Load case failed to solve: " + error,
                       "info LC 1/1 (id=1) done.",
                   }));
}

TEST(PipelineSecondOrder, TwoCasesSolveInParallelChunks) {
  const test::LogCapture log(kLogTarget);
  const auto solved = run_pipeline_to_model(propped_text(2, 20));
  ASSERT_TRUE(solved) << solved.error();
  ASSERT_TRUE(solved->results);
  EXPECT_TRUE(solved->results->load_case_failures.empty());
  ASSERT_EQ(solved->results->loadcases.size(), 2u);
  for (const auto& [name, r] : solved->results->loadcases) {
    EXPECT_TRUE(r.solver_diagnostics.converged) << name;
    EXPECT_EQ(r.solver_diagnostics.analysis_method, "P_DELTA") << name;
  }
  const std::vector<std::string> lines = log.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "info Parallel-solving 2 second-order load cases.");
}

}  // namespace pipeline_second_order_test
}  // namespace keld::pipeline
