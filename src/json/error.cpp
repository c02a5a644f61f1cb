/*
 * Turns a reader error into text, adding the position only when known.
 */
#include "json/error.h"

#include <fmt/format.h>

namespace keld::json {

std::string Error::to_string() const {
  if (line == 0) return description;
  return fmt::format("{} at line {} column {}", description, line, column);
}

}  // namespace keld::json
