#include "models/loads/distributed_load.h"

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(DistributedLoad);

}  // namespace keld::json
