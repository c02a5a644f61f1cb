#pragma once
// The error of the JSON reader: a description and the position at which the
// reader stood. Line and column count from 1; a line of 0 means the position
// is unknown (the description alone is then the whole text).

#include <cstddef>
#include <string>

namespace keld::json {

struct Error {
  std::string description;
  std::size_t line = 0;
  std::size_t column = 0;

  // "{description} at line {line} column {column}", or the description alone
  // when the line is unknown.
  [[nodiscard]] std::string to_string() const;
};

}  // namespace keld::json
