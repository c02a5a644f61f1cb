/*
 * Instantiates the JSON record code for a combination and for its factored terms.
 */
#include "models/loads/load_combination_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(LoadCaseFactor);
KELD_JSON_INSTANTIATE_RECORD(LoadCombination);

}  // namespace keld::json
