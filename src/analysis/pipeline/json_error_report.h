#pragma once
// The report shown to a user whose document the JSON reader rejected: the
// reader's text, the position, the surrounding lines with a caret under the
// column, a snippet around the column for one-line (minified) documents, a
// hint for type mismatches and general advice.

#include <string>
#include <string_view>

#include "json/error.h"

namespace keld::pipeline {

// `text` is the document the reader was given. Never fails: a position that
// lies outside the document just leaves out the parts that would show it.
// Only the lines around the error are looked at, so the cost for a huge
// document is one scan up to the error line.
[[nodiscard]] std::string format_json_error(json::Error err, std::string_view text);

}  // namespace keld::pipeline
