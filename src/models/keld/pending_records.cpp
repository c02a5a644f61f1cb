/*
 * Words the refusal that the pending record codec reports, quoting the entry's key.
 */
#include "models/keld/pending_records.h"

#include <fmt/format.h>

namespace keld::json {

std::string pending_message(std::string_view entry) {
  return fmt::format("`{}` entries are not supported by this version of the engine", entry);
}

}  // namespace keld::json
