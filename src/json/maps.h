#pragma once
// Maps in the document: objects keyed by ids or by texts.
//
//   std::map<std::uint32_t, T>   {"12": …, "3": …}  keys are decimal ids in
//                                quotes; written in ascending numeric order
//   std::map<std::string, T>     {"a": …}           written in ascending byte
//                                order
//
// A key met twice keeps the later value (read afresh, not merged into the
// earlier one). A field whose values have a form of their own names the map
// codec with a value codec: `json::IdMapCodec<double, json::F64OrNull>`.
//
// Result maps hold hundreds of thousands of entries, and the engine writes
// them in ascending order: such keys are inserted at the end in constant time.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "json/record.h"
#include "json/tagged.h"

namespace keld::json {

namespace detail {

// The id of a map key: the reader stands at the key's opening quote; on
// return it stands after the closing quote. The key must be a number alone
// between the quotes, with nothing before or after it.
bool read_id_key(Reader& r, std::uint32_t& out);
// The same rule applied to a key taken in whole (a map inside buffered
// content); an error is reported where the reader stands.
bool id_key_from_text(Reader& r, std::string_view key, std::uint32_t& out);

void write_id_key(Writer& w, std::uint32_t id, bool& first);
void write_text_key(Writer& w, std::string_view key, bool& first);

// Slot for `key`: appended when it is beyond the last key (the common case),
// otherwise looked up; an existing slot is reset, so that a later duplicate
// is read on the defaults like the first one.
template <class K, class T>
T& map_slot(std::map<K, T>& m, const K& key) {
  if (m.empty() || m.rbegin()->first < key) {
    return m.emplace_hint(m.end(), key, T{})->second;
  }
  auto [it, inserted] = m.try_emplace(key);
  if (!inserted) it->second = T{};
  return it->second;
}

}  // namespace detail

template <class T, class ValueCodec = Codec<T>>
struct IdMapCodec {
  static bool read(Reader& r, std::map<std::uint32_t, T>& out) {
    if (!r.open_object("a map")) return false;
    out.clear();
    bool first = true;
    for (;;) {
      bool more = false;
      if (!r.next_key(more, first)) return false;
      if (!more) break;
      std::uint32_t id = 0;
      if (!detail::read_id_key(r, id) || !r.parse_colon()) return false;
      if (!ValueCodec::read(r, detail::map_slot(out, id))) return false;
    }
    return r.end_object();
  }
  static bool read_content(Reader& r, const Content& c, std::map<std::uint32_t, T>& out) {
    if (c.type != Content::Type::Map) return content_type_error(r, c, "a map");
    out.clear();
    for (const auto& [key, value] : c.entries) {
      std::uint32_t id = 0;
      if (!detail::id_key_from_text(r, key, id)) return false;
      if (!content_read<ValueCodec>(r, value, detail::map_slot(out, id))) return false;
    }
    return true;
  }
  static void write(Writer& w, const std::map<std::uint32_t, T>& m) {
    w.begin_object();
    bool first = true;
    for (const auto& [id, value] : m) {
      detail::write_id_key(w, id, first);
      ValueCodec::write(w, value);
    }
    w.end_object();
  }
};

template <class T, class ValueCodec = Codec<T>>
struct TextMapCodec {
  static bool read(Reader& r, std::map<std::string, T>& out) {
    if (!r.open_object("a map")) return false;
    out.clear();
    bool first = true;
    for (;;) {
      bool more = false;
      if (!r.next_key(more, first)) return false;
      if (!more) break;
      std::string_view key;
      if (!r.parse_key(key)) return false;
      T& slot = detail::map_slot(out, std::string(key));
      if (!r.parse_colon() || !ValueCodec::read(r, slot)) return false;
    }
    return r.end_object();
  }
  static bool read_content(Reader& r, const Content& c, std::map<std::string, T>& out) {
    if (c.type != Content::Type::Map) return content_type_error(r, c, "a map");
    out.clear();
    for (const auto& [key, value] : c.entries) {
      if (!content_read<ValueCodec>(r, value, detail::map_slot(out, key))) return false;
    }
    return true;
  }
  static void write(Writer& w, const std::map<std::string, T>& m) {
    w.begin_object();
    bool first = true;
    for (const auto& [key, value] : m) {
      detail::write_text_key(w, key, first);
      ValueCodec::write(w, value);
    }
    w.end_object();
  }
};

template <class T>
struct Codec<std::map<std::uint32_t, T>> : IdMapCodec<T> {};

template <class T>
struct Codec<std::map<std::string, T>> : TextMapCodec<T> {};

}  // namespace keld::json
