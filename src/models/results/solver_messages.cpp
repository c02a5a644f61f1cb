/*
 * Instantiates the JSON records for messages, diagnostics and summary that the header declares
 * extern.
 */
#include "models/results/solver_messages_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(SolverMessage);
KELD_JSON_INSTANTIATE_RECORD(ErrorsAndWarnings);
KELD_JSON_INSTANTIATE_RECORD(SolverDiagnostics);
KELD_JSON_INSTANTIATE_RECORD(ResultsSummary);

}  // namespace keld::json
