#pragma once
// Looking a record up by id: in the maps the engine keeps (from id to the
// record itself or to a pointer to it), or in a document's record list.

#include <iterator>
#include <type_traits>

namespace keld::base {

// The entry of `map` under `key`, or null when there is none.
template <class Map, class Key>
[[nodiscard]] auto find_record(const Map& map, const Key& key) {
  using Mapped = typename Map::mapped_type;
  using Record = std::remove_cv_t<std::remove_pointer_t<Mapped>>;
  const auto it = map.find(key);
  if (it == map.end()) return static_cast<const Record*>(nullptr);
  if constexpr (std::is_pointer_v<Mapped>) {
    return static_cast<const Record*>(it->second);
  } else {
    return static_cast<const Record*>(&it->second);
  }
}

// The first record of `records` (a list of records with an `id`) whose id
// is `id`, or null: the document's rule when a list repeats an id.
template <class Records, class Id>
[[nodiscard]] auto first_with_id(const Records& records, const Id& id) {
  using Record = std::remove_cvref_t<decltype(*std::begin(records))>;
  for (const Record& r : records) {
    if (r.id == id) return &r;
  }
  return static_cast<const Record*>(nullptr);
}

}  // namespace keld::base
