#pragma once
// Whole-text helpers over the record machinery: read one value that must be
// the whole text, and write one value into a string.

#include <expected>
#include <string>
#include <string_view>

#include "json/record.h"

namespace keld::json {

// Reads `text` as one value of type T (with its codec), allowing whitespace
// around it and nothing else.
template <class T, class C = Codec<T>>
std::expected<T, Error> from_text(std::string_view text) {
  Reader r(text);
  // Read in place: a document is never moved after it is read.
  std::expected<T, Error> result(std::in_place);
  if (!C::read(r, *result)) return std::unexpected(r.take_error());
  if (r.peek_ws() >= 0) {
    r.fail_peek("trailing characters");
    return std::unexpected(r.take_error());
  }
  return result;
}

template <class T, class C = Codec<T>>
std::string to_text(const T& value) {
  std::string out;
  Writer w(out);
  C::write(w, value);
  return out;
}

}  // namespace keld::json
