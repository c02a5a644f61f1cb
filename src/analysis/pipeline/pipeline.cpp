#include "analysis/pipeline/pipeline.h"

#include "analysis/pipeline/file_io.h"
#include "models/keld/keld.h"
#include "base/huge_pages.h"

namespace keld::pipeline {

std::expected<std::string, std::string> load_keld_from_file(std::string_view path,
                                                            const InterruptCheck& interrupted) {
  auto text = read_text_file(path, interrupted);
  if (!text) return std::unexpected(std::move(text.error().text));
  auto doc = KELD::deserialize(*text);
  if (!doc) return std::unexpected(doc.error().to_string());
  // The written document is about as long as the one read: one buffer of
  // that size avoids regrowing (and re-faulting) a large one.
  std::string out;
  base::reserve_text(out, text->size() + text->size() / 8 + 128);
  doc->to_writer(out);
  return out;
}

}  // namespace keld::pipeline
