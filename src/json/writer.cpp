/*
 * Builds JSON text in a string and, depending on the constructor, leaves it there, writes it to a
 * file or hands it over in chunks. Values are appended through out_, which points at own_ for the
 * file and chunk sinks; there spill() calls write_out() once own_ holds buffer_size_ bytes. The
 * first failed write is kept in error_, and later buffered text is dropped. File and chunk callers
 * must end with flush(), since the tail is still in own_.
 */
#include "json/writer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "base/huge_pages.h"

namespace keld::json {

Writer::Writer(std::FILE* file, std::size_t buffer_size)
    : out_(&own_), file_(file), buffer_size_(buffer_size) {
  // The size is checked after an append, so own_ may overshoot: 8192 reserves 16384.
  own_.reserve(buffer_size * 2);
}

namespace {

// Room kept free at the end of a chunk for the text written between two
// checks (keys, numbers, short strings); a longer value grows the chunk.
constexpr std::size_t kChunkMargin = std::size_t{1} << 16;

}  // namespace

Writer::Writer(base::TextChunks& out, std::size_t first_chunk) : out_(&own_), chunks_(&out) {
  base::reserve_text(own_, std::clamp<std::size_t>(first_chunk, 2 * kChunkMargin, kMaxChunk));
  // With at least 2 * kChunkMargin reserved, this subtraction cannot wrap and leaves 65536 bytes
  // or more before a hand-over.
  buffer_size_ = own_.capacity() - kChunkMargin;
}

void Writer::next_chunk(std::size_t n) {
  chunks_->push_back(std::move(own_));
  // A moved-from string has unspecified contents, so a new one replaces it.
  own_ = std::string();
  base::reserve_text(own_, std::max(n, 2 * kChunkMargin));
  buffer_size_ = own_.capacity() - kChunkMargin;
}

void Writer::unsigned_int(std::uint64_t v) {
  // The largest value has 20 digits, so to_chars cannot run out of room.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_->append(buf, res.ptr);
}

void Writer::f64(double v) {
  if (!std::isfinite(v)) {
    null();
    return;
  }
  char buf[kMaxF64Chars];
  out_->append(buf, format_f64(v, buf));
}

void Writer::string(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_->push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and get escaped.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copies the plain bytes since the last escape in one go: for a"b, first a, then the escaped
    // quote, and b after the loop.
    out_->append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out_->append("\\\""); break;
      case '\\': out_->append("\\\\"); break;
      case '\b': out_->append("\\b"); break;
      case '\t': out_->append("\\t"); break;
      case '\n': out_->append("\\n"); break;
      case '\f': out_->append("\\f"); break;
      case '\r': out_->append("\\r"); break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out_->append(esc, 6);
      }
    }
  }
  out_->append(s.data() + run, s.size() - run);
  out_->push_back('"');
  spill();
}

void Writer::block(std::string_view text) {
  if (chunks_ != nullptr) {
    if (own_.capacity() - own_.size() < text.size())
      next_chunk(std::max(text.size(), std::min(kMaxChunk, chunks_->size() + own_.size())));
    own_.append(text);
    spill();
    return;
  }
  if (file_ == nullptr) {
    // Grows by doubling, as appending would, onto huge pages when large.
    if (out_->capacity() - out_->size() < text.size())
      base::reserve_text(*out_, std::max(out_->size() + text.size(), 2 * out_->capacity()));
    out_->append(text);
    return;
  }
  // What is buffered goes first; a large block then goes straight out.
  if (out_->size() + text.size() < buffer_size_) {
    out_->append(text);
    return;
  }
  write_out();
  // If write_out() has just failed, writing on would leave a gap in the file.
  if (!error_.empty() || text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    // Saved first, because later calls may change errno.
    const int err = errno;
    error_ = fmt::format("{} (os error {})", std::strerror(err), err);
  }
}

void Writer::write_out() {
  // Throws before own_ is touched, so the buffered text stays.
  base::throw_if_interrupted();
  if (chunks_ != nullptr) {
    next_chunk(std::min(kMaxChunk, chunks_->size() + own_.size()));
    return;
  }
  if (!error_.empty()) {
    own_.clear();
    return;
  }
  if (!own_.empty() && std::fwrite(own_.data(), 1, own_.size(), file_) != own_.size()) {
    const int err = errno;
    error_ = fmt::format("{} (os error {})", std::strerror(err), err);
  }
  own_.clear();
}

bool Writer::flush() {
  if (chunks_ != nullptr) {
    chunks_->push_back(std::move(own_));
    own_ = std::string();
    return true;
  }
  if (file_ == nullptr) return true;
  write_out();
  // fwrite may only fill the stdio buffer, so a write error can first show here.
  if (error_.empty() && std::fflush(file_) != 0) {
    const int err = errno;
    error_ = fmt::format("{} (os error {})", std::strerror(err), err);
  }
  return error_.empty();
}

}  // namespace keld::json
