/*
 * Turns any JSON value into a `Content` tree, writes such a tree back as text, and picks the
 * variant of a tagged union from either text or a tree. `read_content` consumes input from the
 * reader and recurses into arrays and objects, while the functions that take a finished tree use
 * their `Reader` only to report errors. The two `tagged_from_` functions split a union into a
 * variant index and the remaining keys or elements, which the header's templates pass to that
 * variant's own reader. A false result means the read failed and is passed straight up, so outputs
 * count only after true.
 */
#include "json/tagged.h"

#include <cmath>

namespace keld::json {

// ---- values taken in whole ------------------------------------------------

bool read_content(Reader& r, Content& out) {
  // The first byte alone picks the branch, and `out.type` is set before the value has been parsed,
  // so a failed read can leave a partly filled tree.
  const int c = r.peek_ws();
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  switch (c) {
    case 'n': {
      bool is_null = false;
      out.type = Content::Type::Null;
      return r.read_null(is_null);
    }
    case 't':
    case 'f':
      out.type = Content::Type::Bool;
      return r.read_bool(out.boolean);
    case '"':
      out.type = Content::Type::String;
      return r.read_string(out.text);
    case '[': {
      out.type = Content::Type::Seq;
      if (!r.enter()) return false;
      bool first = true;
      for (;;) {
        bool more = false;
        if (!r.next_element(more, first)) return false;
        if (!more) break;
        // The element is filled in place; the recursion grows only the child's own vectors, so the
        // reference stays valid.
        if (!read_content(r, out.items.emplace_back())) return false;
      }
      return r.end_array();
    }
    case '{': {
      out.type = Content::Type::Map;
      if (!r.enter()) return false;
      bool first = true;
      for (;;) {
        bool more = false;
        if (!r.next_key(more, first)) return false;
        if (!more) break;
        std::string_view key;
        if (!r.parse_key(key)) return false;
        // Duplicate keys are kept: {"a":1,"a":2} yields two entries. Rejecting them is left to
        // whoever walks the entries, as `read_record_content` does.
        auto& entry = out.entries.emplace_back(std::string(key), Content{});
        if (!r.parse_colon() || !read_content(r, entry.second)) return false;
      }
      return r.end_object();
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        out.type = Content::Type::Number;
        return r.parse_number(out.number);
      }
      return r.fail_peek("expected value");
  }
}

// Each level of recursion puts its own `Writer` on the same string, so the output order depends on
// a `Writer` appending to that string at once.
void write_content(std::string& out, const Content& c) {
  Writer w(out);
  switch (c.type) {
    case Content::Type::Null: w.null(); return;
    case Content::Type::Bool: w.boolean(c.boolean); return;
    case Content::Type::Number:
      switch (c.number.kind) {
        // The number's kind has to survive the trip through text, because `content_reread` parses
        // this output again.
        case Number::Kind::U64: w.unsigned_int(c.number.u); return;
        case Number::Kind::I64: w.raw(std::to_string(c.number.i)); return;
        case Number::Kind::F64: w.f64(c.number.f); return;  // always with a point or exponent
      }
      return;
    case Content::Type::String: w.string(c.text); return;
    case Content::Type::Seq: {
      w.begin_array();
      bool first = true;
      for (const Content& item : c.items) {
        if (!first) w.comma();
        first = false;
        write_content(out, item);
      }
      w.end_array();
      return;
    }
    case Content::Type::Map: {
      w.begin_object();
      bool first = true;
      for (const auto& [key, value] : c.entries) {
        if (!first) w.comma();
        first = false;
        w.string(key);
        w.raw(':');
        write_content(out, value);
      }
      w.end_object();
      return;
    }
  }
}

std::string describe(const Content& c) {
  switch (c.type) {
    case Content::Type::Null: return "unit value";
    case Content::Type::Bool: return c.boolean ? "boolean `true`" : "boolean `false`";
    case Content::Type::Number: return c.number.describe();
    case Content::Type::String: return describe_string(c.text);
    case Content::Type::Seq: return "sequence";
    case Content::Type::Map: return "map";
  }
  return {};
}

bool content_type_error(Reader& r, const Content& c, std::string_view expecting) {
  return r.fail_here("invalid type: " + describe(c) + ", expected " + std::string(expecting));
}

namespace detail {

// Only 1 takes the singular; the 0 passed for a unit variant gives "0 elements in sequence".
std::string count_in_sequence(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace detail

bool content_extra_elements(Reader& r, std::size_t length, std::size_t expected) {
  return r.invalid_length(length, detail::count_in_sequence(expected));
}

// Any number kind is accepted, so a buffered 3 reads as 3.0. Null becomes NaN only for
// `F64OrNull`, which passes true; `Codec<double>` reports it as a type error.
bool f64_from_content(Reader& r, const Content& c, double& out, bool null_is_nan) {
  if (c.type == Content::Type::Number) {
    out = c.number.as_f64();
    return true;
  }
  if (null_is_nan && c.type == Content::Type::Null) {
    out = std::nan("");
    return true;
  }
  return content_type_error(r, c, "f64");
}

// Both results point into `c`, which must outlive them. A null `data` means a bare name such as
// "Local", which differs from {"Local": null}, where `data` points at a Null value.
bool variant_from_content(Reader& r, const Content& c, const std::string*& name, const Content*& data) {
  if (c.type == Content::Type::String) {
    name = &c.text;
    data = nullptr;
    return true;
  }
  if (c.type == Content::Type::Map) {
    if (c.entries.size() != 1) return r.invalid_value("map", "map with a single key");
    name = &c.entries.front().first;
    data = &c.entries.front().second;
    return true;
  }
  return content_type_error(r, c, "string or map");
}

bool unit_from_content(Reader& r, const Content& c) {
  if (c.type == Content::Type::Null) return true;
  if (c.type == Content::Type::Map && c.entries.empty()) return true;
  return content_type_error(r, c, "unit");
}

// ---- tagged unions --------------------------------------------------------

namespace detail {

// The index found here selects from the tables of per-variant readers, so `names` must be in the
// order of the variant's alternatives. On failure `out` is left alone.
bool match_variant(Reader& r, std::string_view name, const std::string_view* names, std::size_t count,
                   std::size_t& out) {
  for (std::size_t i = 0; i < count; ++i) {
    if (names[i] == name) {
      out = i;
      return true;
    }
  }
  return r.fail_here("unknown variant `" + std::string(name) + "`, expected " + name_list(names, count));
}

bool variant_name_from_text(Reader& r, const std::string_view* names, std::size_t count, std::size_t& out) {
  const int c = r.peek_ws();
  if (c == '"') {
    std::string name;
    return r.read_string(name) && match_variant(r, name, names, count, out);
  }
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  return r.invalid_type("variant identifier");
}

bool variant_name_from_content(Reader& r, const Content& c, const std::string_view* names, std::size_t count,
                               std::size_t& out) {
  if (c.type == Content::Type::String) return match_variant(r, c.text, names, count, out);
  // With 7 variants, 6 is accepted and 7 is an invalid value. Negative and floating numbers fall
  // through to the type error.
  if (c.type == Content::Type::Number && c.number.kind == Number::Kind::U64) {
    if (c.number.u < count) {
      out = static_cast<std::size_t>(c.number.u);
      return true;
    }
    return r.invalid_value(c.number.describe(), "variant index 0 <= i < " + std::to_string(count));
  }
  return content_type_error(r, c, "variant identifier");
}

namespace {

bool missing_tag(Reader& r, std::string_view tag) {
  return r.fail_here("missing field `" + std::string(tag) + "`");
}

}  // namespace

bool tagged_from_text(Reader& r, std::string_view tag, const std::string_view* names, std::size_t count,
                      std::string_view expecting, Tagged& out) {
  const int c = r.peek_ws();
  if (c == '{') {
    if (!r.enter()) return false;
    out.rest.type = Content::Type::Map;
    bool seen = false;
    bool first = true;
    for (;;) {
      bool more = false;
      if (!r.next_key(more, first)) return false;
      if (!more) break;
      std::string_view key;
      if (!r.parse_key(key)) return false;
      // The tag is kept out of `rest`; otherwise a record that refuses unknown keys would reject
      // it.
      if (key == tag) {
        if (seen) {
          // The result is dropped: the call matters only for where the reader stands when the
          // error is reported.
          r.peek_ws();
          return r.fail_here("duplicate field `" + std::string(tag) + "`");
        }
        seen = true;
        if (!r.parse_colon() || !variant_name_from_text(r, names, count, out.variant)) return false;
        continue;
      }
      auto& entry = out.rest.entries.emplace_back(std::string(key), Content{});
      if (!r.parse_colon() || !read_content(r, entry.second)) return false;
    }
    if (!r.end_object()) return false;
    // The closing brace is consumed first, so a missing tag, as in {}, is reported after the
    // object.
    return seen || missing_tag(r, tag);
  }
  if (c == '[') {
    if (!r.enter()) return false;
    out.rest.type = Content::Type::Seq;
    bool first = true;
    bool more = false;
    // The tag's element and the loop below share `first`, so the loop carries on the same array
    // instead of starting a new one.
    if (!r.next_element(more, first)) return false;
    if (!more) return r.end_array() && missing_tag(r, tag);
    if (!variant_name_from_text(r, names, count, out.variant)) return false;
    for (;;) {
      if (!r.next_element(more, first)) return false;
      if (!more) break;
      // The tag is not stored, so `items[0]` lines up with the record's first field: ["Members",
      // [1, 2]] leaves the single item [1, 2].
      if (!read_content(r, out.rest.items.emplace_back())) return false;
    }
    return r.end_array();
  }
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  return r.invalid_type(expecting);
}

bool tagged_from_content(Reader& r, const Content& c, std::string_view tag, const std::string_view* names,
                         std::size_t count, std::string_view expecting, Tagged& out) {
  if (c.type == Content::Type::Map) {
    out.rest.type = Content::Type::Map;
    bool seen = false;
    for (const auto& [key, value] : c.entries) {
      if (key == tag) {
        if (seen) return r.fail_here("duplicate field `" + std::string(tag) + "`");
        seen = true;
        if (!variant_name_from_content(r, value, names, count, out.variant)) return false;
      } else {
        // Entries are copied, since `c` is const and stays whole for the caller.
        out.rest.entries.emplace_back(key, value);
      }
    }
    return seen || missing_tag(r, tag);
  }
  if (c.type == Content::Type::Seq) {
    // This check must come before `front()` and `begin() + 1` below, which need at least one
    // element. A sequence holding just the tag leaves `rest` empty.
    if (c.items.empty()) return missing_tag(r, tag);
    out.rest.type = Content::Type::Seq;
    if (!variant_name_from_content(r, c.items.front(), names, count, out.variant)) return false;
    out.rest.items.assign(c.items.begin() + 1, c.items.end());
    return true;
  }
  return content_type_error(r, c, expecting);
}

}  // namespace detail

}  // namespace keld::json
