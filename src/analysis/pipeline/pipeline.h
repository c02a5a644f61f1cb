#pragma once
// Entry points of the engine behind the Python functions. Each takes and
// returns plain text; an error is returned as its message text.

#include <expected>
#include <string>
#include <string_view>

#include "analysis/pipeline/file_io.h"

namespace keld::pipeline {

// Reads the document file at `path`, parses it and writes it back as compact
// JSON with every default filled in. Nothing is validated, converted or
// solved. Errors: the operating system's text for a file that cannot be read,
// the reader's own error text ("... at line L column C") for a bad document.
// `interrupted` may stop a read that blocks or never ends (see file_io.h).
std::expected<std::string, std::string> load_keld_from_file(std::string_view path,
                                                            const InterruptCheck& interrupted = {});

}  // namespace keld::pipeline
