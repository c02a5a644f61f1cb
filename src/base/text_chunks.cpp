/*
 * Joins the chunks into one string, reserving the total size first so no append reallocates.
 */
#include "base/text_chunks.h"

#include "base/huge_pages.h"

namespace keld::base {

std::string TextChunks::joined() const {
  if (chunks_.size() == 1) return chunks_.front();
  std::string out;
  reserve_text(out, size_);
  for (const std::string& chunk : chunks_) out.append(chunk);
  return out;
}

}  // namespace keld::base
