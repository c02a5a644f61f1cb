/*
 * Instantiates the JSON record code for DistributedLoad, declared extern in its JSON header.
 */
#include "models/loads/distributed_load_json.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(DistributedLoad);

}  // namespace keld::json
