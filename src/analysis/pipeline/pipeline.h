#pragma once
// Entry points of the engine behind the Python functions. Each takes and
// returns plain text; an error is returned as its message text.

#include <expected>
#include <string>
#include <string_view>

#include "analysis/pipeline/file_io.h"
#include "base/text_chunks.h"
#include "models/keld/keld.h"

namespace keld::pipeline {

// Reads the document file at `path`, parses it and writes it back as compact
// JSON with every default filled in. Nothing is validated, converted or
// solved. Errors: the operating system's text for a file that cannot be read,
// the reader's own error text ("... at line L column C") for a bad document.
// `interrupted` may stop a read that blocks or never ends (see file_io.h).
std::expected<std::string, std::string> load_keld_from_file(std::string_view path,
                                                            const InterruptCheck& interrupted = {});

// The whole calculation: parse (a bad text gives the located parse report),
// validate (every problem in one message), solve a working copy in SI and
// return the parsed document with this call's results in its own units.
// Results carried in by the input are not part of the answer.
[[nodiscard]] std::expected<KELD, std::string> run_pipeline_to_model(std::string_view json_text);

// The solved document as compact JSON, in the chunks it was written in (the
// first with room for `size_hint` bytes): a long answer is never copied to
// grow, and whoever takes it sizes its own storage once.
[[nodiscard]] base::TextChunks write_answer(const KELD& solved, std::size_t size_hint);

// run_pipeline_to_model, written back as compact JSON (write_answer).
[[nodiscard]] std::expected<base::TextChunks, std::string> calculate_answer(std::string_view json_text);

// Reads the file ("Failed to read JSON file '{path}': {reason}"), then
// calculate_answer. `interrupted` may stop a read that blocks or never ends
// (see file_io.h).
[[nodiscard]] std::expected<base::TextChunks, std::string> calculate_answer_from_file(
    std::string_view path, const InterruptCheck& interrupted = {});

// calculate_answer and calculate_answer_from_file, joined into one string.
[[nodiscard]] std::expected<std::string, std::string> calculate_from_json_internal(std::string_view json_text);
[[nodiscard]] std::expected<std::string, std::string> calculate_from_file_internal(
    std::string_view path, const InterruptCheck& interrupted = {});

// Solves first; only a solved document touches `output_path`. The text goes
// to a new file beside it that replaces the old one when complete, so a
// failed write never leaves a half-written or emptied result file behind.
// A path that names something other than a regular file (a device, a pipe)
// is written in place.
[[nodiscard]] std::expected<void, std::string> calculate_to_file_internal(std::string_view json_text,
                                                                        std::string_view output_path);

// Re-renders the unity-check reports of an already solved document.
[[nodiscard]] std::expected<std::string, std::string> render_reports_from_json(std::string_view json_text);

}  // namespace keld::pipeline
