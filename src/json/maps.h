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
// A map keyed by ids holds one small record per node, member or plate: a long
// one is written in runs of entries on the writer's parallel loop, if it has
// one (Writer::pieces). Maps keyed by texts hold whole results, one per load
// case or combination, and are written one entry after another.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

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

// How a map's keys are read and written: ids in quotes, or plain texts.
template <class K>
struct MapKey;

template <>
struct MapKey<std::uint32_t> {
  static bool read(Reader& r, std::uint32_t& out) { return detail::read_id_key(r, out); }
  static bool from_text(Reader& r, std::string_view key, std::uint32_t& out) {
    return detail::id_key_from_text(r, key, out);
  }
  static void write(Writer& w, std::uint32_t key, bool& first) { detail::write_id_key(w, key, first); }
};

template <>
struct MapKey<std::string> {
  static bool read(Reader& r, std::string& out) {
    std::string_view key;
    if (!r.parse_key(key)) return false;
    out.assign(key);
    return true;
  }
  static bool from_text(Reader&, std::string_view key, std::string& out) {
    out.assign(key);
    return true;
  }
  static void write(Writer& w, const std::string& key, bool& first) { detail::write_text_key(w, key, first); }
};

template <class K, class T, class ValueCodec = Codec<T>>
struct MapCodec {
  static bool read(Reader& r, std::map<K, T>& out) {
    if (!r.open_object("a map")) return false;
    out.clear();
    bool first = true;
    K key{};
    for (;;) {
      bool more = false;
      if (!r.next_key(more, first)) return false;
      if (!more) break;
      if (!MapKey<K>::read(r, key) || !r.parse_colon()) return false;
      if (!ValueCodec::read(r, detail::map_slot(out, key))) return false;
    }
    return r.end_object();
  }
  static bool read_content(Reader& r, const Content& c, std::map<K, T>& out) {
    if (c.type != Content::Type::Map) return content_type_error(r, c, "a map");
    out.clear();
    K key{};
    for (const auto& [text, value] : c.entries) {
      if (!MapKey<K>::from_text(r, text, key)) return false;
      if (!content_read<ValueCodec>(r, value, detail::map_slot(out, key))) return false;
    }
    return true;
  }
  static void write(Writer& w, const std::map<K, T>& m) {
    w.begin_object();
    if (std::is_same_v<K, std::uint32_t> && w.splits(m.size())) {
      std::vector<const typename std::map<K, T>::value_type*> entries;
      entries.reserve(m.size());
      for (const auto& entry : m) entries.push_back(&entry);
      w.pieces(entries.size(), [&](std::size_t i, Writer& out) {
        bool first = i == 0;
        MapKey<K>::write(out, entries[i]->first, first);
        ValueCodec::write(out, entries[i]->second);
      });
    } else {
      bool first = true;
      for (const auto& [key, value] : m) {
        MapKey<K>::write(w, key, first);
        ValueCodec::write(w, value);
      }
    }
    w.end_object();
  }
};

template <class T, class ValueCodec = Codec<T>>
using IdMapCodec = MapCodec<std::uint32_t, T, ValueCodec>;
template <class T, class ValueCodec = Codec<T>>
using TextMapCodec = MapCodec<std::string, T, ValueCodec>;

template <class T>
struct Codec<std::map<std::uint32_t, T>> : IdMapCodec<T> {};

template <class T>
struct Codec<std::map<std::string, T>> : TextMapCodec<T> {};

}  // namespace keld::json
