#pragma once
// Compact JSON writer. The same calls write into a growable byte buffer or,
// through a fixed 8 KiB buffer, into a file: one serialisation serves both
// sinks, so both give the same bytes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "json/number.h"

namespace keld::json {

class Writer {
 public:
  // Appends to `out` (the caller may reserve capacity first).
  explicit Writer(std::string& out) : out_(&out) {}
  // Writes to `file` in blocks of `buffer_size` bytes. The first failing
  // write stops all output; `ok()` and `error_text()` tell about it. The
  // caller flushes with `flush()` when done.
  Writer(std::FILE* file, std::size_t buffer_size = 8192);

  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void raw(std::string_view s) {
    out_->append(s);
    spill();
  }
  void raw(char c) { out_->push_back(c); }
  void null() { raw(std::string_view("null")); }
  void boolean(bool v) { raw(v ? std::string_view("true") : std::string_view("false")); }
  void unsigned_int(std::uint64_t v);
  // A finite value in its written form; `null` otherwise.
  void f64(double v);
  void string(std::string_view s);

  // Object members: the key, already valid JSON text without escapes (the
  // keys of declared records are), preceded by a comma unless `first`.
  void key(std::string_view k, bool& first) {
    char buf[80];
    if (k.size() + 4 > sizeof buf) {
      if (!first) out_->push_back(',');
      out_->push_back('"');
      out_->append(k);
      out_->append("\":");
    } else {
      char* p = buf;
      if (!first) *p++ = ',';
      *p++ = '"';
      p = std::copy(k.begin(), k.end(), p);
      *p++ = '"';
      *p++ = ':';
      out_->append(buf, static_cast<std::size_t>(p - buf));
    }
    first = false;
  }
  void begin_object() { out_->push_back('{'); }
  void end_object() { out_->push_back('}'); spill(); }
  void begin_array() { out_->push_back('['); }
  void end_array() { out_->push_back(']'); spill(); }
  void comma() { out_->push_back(','); }

  // File sink only: writes what is buffered. Returns false on failure.
  bool flush();
  [[nodiscard]] bool ok() const { return error_.empty(); }
  [[nodiscard]] const std::string& error_text() const { return error_; }

 private:
  void spill() {
    if (file_ != nullptr && out_->size() >= buffer_size_) write_out();
  }
  void write_out();

  std::string* out_;
  std::string own_;
  std::FILE* file_ = nullptr;
  std::size_t buffer_size_ = 0;
  std::string error_;
};

}  // namespace keld::json
