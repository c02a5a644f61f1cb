#pragma once
// A long text kept as the chunks it was written in, in order: the answer of
// a calculation reaches hundreds of megabytes, and one growing buffer would
// copy all of it again at every doubling. Whoever takes the text sizes its
// own storage once from `size()` (a Python str, one joined string) and
// copies each chunk into it.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace keld::base {

class TextChunks {
 public:
  TextChunks() = default;
  // One chunk holding `text`.
  TextChunks(std::string text) { push_back(std::move(text)); }  // NOLINT(google-explicit-constructor)

  // Appends `chunk` after the others (an empty one is dropped).
  void push_back(std::string chunk) {
    if (chunk.empty()) return;
    size_ += chunk.size();
    chunks_.push_back(std::move(chunk));
  }

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] const std::vector<std::string>& chunks() const noexcept { return chunks_; }

  // The whole text in one buffer allocated at its final size.
  [[nodiscard]] std::string joined() const;

 private:
  std::vector<std::string> chunks_;
  std::size_t size_ = 0;
};

}  // namespace keld::base
