#include "json/maps.h"

#include <charconv>

namespace keld::json::detail {

namespace {

constexpr std::string_view kNumericKey = "invalid value: expected key to be a number in quotes";

bool is_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

bool read_id_key(Reader& r, std::uint32_t& out) {
  // At the opening quote (next_key checked it). Characters are looked at one
  // by one: whitespace counts as a character that is not a digit.
  const std::size_t quote = r.offset();
  r.bump();
  const int c = r.peek_ws();
  if (r.offset() != quote + 1 || !(c == '-' || is_digit(c))) return r.fail_at(quote + 1, std::string(kNumericKey));
  std::uint64_t v = 0;
  if (!r.read_unsigned(v, 0xFFFFFFFFu, "u32")) return false;
  const std::size_t after = r.offset();
  if (r.peek_ws() != '"' || r.offset() != after) return r.fail_at(after + 1, std::string(kNumericKey));
  r.bump();
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool id_key_from_text(Reader& r, std::string_view key, std::uint32_t& out) {
  // The text rule on the key alone: one JSON number, nothing around it.
  if (key.empty() || !(key[0] == '-' || is_digit(key[0]))) return r.fail_here(std::string(kNumericKey));
  Reader sub(key);
  std::uint64_t v = 0;
  if (!sub.read_unsigned(v, 0xFFFFFFFFu, "u32")) return r.fail_here(sub.take_error().description);
  if (!sub.at_end()) return r.fail_here(std::string(kNumericKey));
  out = static_cast<std::uint32_t>(v);
  return true;
}

void write_id_key(Writer& w, std::uint32_t id, bool& first) {
  char buf[16];
  char* p = buf;
  if (!first) *p++ = ',';
  *p++ = '"';
  p = std::to_chars(p, buf + sizeof buf, id).ptr;
  *p++ = '"';
  *p++ = ':';
  w.raw(std::string_view(buf, static_cast<std::size_t>(p - buf)));
  first = false;
}

void write_text_key(Writer& w, std::string_view key, bool& first) {
  if (!first) w.comma();
  first = false;
  w.string(key);
  w.raw(':');
}

}  // namespace keld::json::detail
