/*
 * Formats name lists for error messages and reads enumeration variants in string or one-key object
 * form. The object form needs its steps in order on one Reader: key, colon, data, closing brace.
 */
#include "json/record.h"

namespace keld::json {

std::string name_list(const std::string_view* names, std::size_t count) {
  std::string out;
  auto quoted = [&out](std::string_view name) {
    out += '`';
    out += name;
    out += '`';
  };
  if (count == 1) {
    quoted(names[0]);
  } else if (count == 2) {
    quoted(names[0]);
    out += " or ";
    quoted(names[1]);
  } else if (count > 2) {
    out = "one of ";
    for (std::size_t i = 0; i < count; ++i) {
      if (i != 0) out += ", ";
      quoted(names[i]);
    }
  } else {
    // Reached only when `count` is zero, so `names` is not dereferenced and may be null.
    out = "there are no variants";
  }
  return out;
}

bool read_variant_key(Reader& r, std::string& name, bool& in_object) {
  const int c = r.peek_ws();
  if (c == '"') {
    in_object = false;
    return r.read_string(name);
  }
  if (c == '{') {
    // On success this nesting level stays open until end_variant_object calls leave().
    if (!r.enter()) return false;
    in_object = true;
    const int k = r.peek_ws();
    if (k == '"') return r.read_string(name);
    if (k < 0) return r.fail_peek("EOF while parsing a value");
    if (k == '}') return r.fail_peek("expected value");
    return r.fail_peek("key must be a string");
  }
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  return r.fail_peek("expected value");
}

bool read_unit_variant_data(Reader& r) {
  const int c = r.peek_ws();
  if (c == 'n') {
    r.bump();
    return r.expect_ident("ull");
  }
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  return r.invalid_type("unit");
}

bool end_variant_object(Reader& r) {
  const int c = r.peek_ws();
  if (c == '}') {
    r.bump();
    r.leave();
    return true;
  }
  if (c < 0) return r.fail_here("EOF while parsing an object");
  // A comma also ends here, so a second key, as in `{"a":null,"b":null}`, is refused; the position
  // is the last consumed character, before the comma.
  return r.fail_here("expected value");
}

}  // namespace keld::json
