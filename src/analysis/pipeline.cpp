/*
 * Round-trips a file's text through KELD, returning the rewritten text or the first read or parse
 * error.
 */
#include "analysis/pipeline.h"

#include "analysis/file_io.h"
#include "models/keld/keld.h"

namespace keld::analysis {

std::expected<std::string, std::string> load_keld_from_file(std::string_view path) {
  auto text = read_text_file(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto doc = KELD::deserialize(*text);
  if (!doc) return std::unexpected(doc.error().to_string());
  std::string out;
  // Only a starting capacity; longer output makes the string grow.
  out.reserve(128);
  doc->to_writer(out);
  return out;
}

}  // namespace keld::analysis
