#include "models/results/results_bundle_json.h"

namespace keld {

void ResultsBundle::retain_warm_start_state() {
  // The load-case displacements (and the extra DOFs saved with them) are the
  // starting state of the tasks' solves; nothing else is read from here.
  for (auto& [name, result] : loadcases) {
    result.reaction_nodes.clear();
    result.member_results.clear();
    result.plate_results.clear();
    result.errors_and_warnings = ErrorsAndWarnings{};
    result.solver_diagnostics = SolverDiagnostics{};
  }
  loadcombinations.clear();
  solve_failures.clear();
  load_case_failures.clear();
  unity_check_results.clear();
  report_html.reset();
  modal.reset();
  buckling.reset();
  buckling_runs.reset();
  seismic.reset();
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(SolveFailure);
KELD_JSON_INSTANTIATE_RECORD(LoadCaseSolveFailure);
KELD_JSON_INSTANTIATE_RECORD(ResultsBundle);

}  // namespace keld::json
