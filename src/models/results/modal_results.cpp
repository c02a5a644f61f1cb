/*
 * Provides the instantiations for the records modal_results_json.h declares extern.
 */
#include "models/results/modal_results_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(ModeShape);
KELD_JSON_INSTANTIATE_RECORD(ModalResults);

}  // namespace keld::json
