/*
 * Reads and writes the whole model document as JSON, in memory or to a file.
 */
#include "models/keld/keld_json.h"

#include "json/document.h"

namespace keld {

std::expected<KELD, json::Error> KELD::deserialize(std::string_view text) {
  return json::from_text<KELD>(text);
}

void KELD::to_writer(std::string& out) const {
  json::Writer w(out);
  json::write_record(w, *this);
}

std::expected<void, std::string> KELD::serialize(std::FILE* file) const {
  json::Writer w(file, 8192);
  json::write_record(w, *this);
  // Text still in the writer's buffer reaches the file only here, so success cannot be reported
  // earlier.
  if (!w.flush()) return std::unexpected(w.error_text());
  return {};
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(KELD);

}  // namespace keld::json
