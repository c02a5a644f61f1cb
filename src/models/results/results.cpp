/*
 * Supplies the engine version text and the JSON form of ResultType, an object whose single key
 * names the kind and whose value is the id, such as {"Loadcombination": 3}.
 */
#include "models/results/results_json.h"

#include <array>

namespace keld {

std::string default_engine_version() { return KELD_VERSION; }

}  // namespace keld

namespace keld::json {

namespace {

// The order must match ResultType::Kind: reading casts the index to a Kind and writing uses the
// Kind as the index.
constexpr std::array<std::string_view, 2> kResultTypes{"Loadcase", "Loadcombination"};

}  // namespace

bool Codec<ResultType>::read(Reader& r, ResultType& out) {
  std::string name;
  bool in_object = false;
  if (!read_variant_key(r, name, in_object)) return false;
  // Stays -1 when no name matches; "Loadcombination" gives 1.
  int which = -1;
  for (std::size_t i = 0; i < kResultTypes.size(); ++i) {
    if (kResultTypes[i] == name) which = static_cast<int>(i);
  }
  if (which < 0) {
    return r.fail_here("unknown variant `" + name + "`, expected " +
                       name_list(kResultTypes.data(), kResultTypes.size()));
  }
  // Both variants carry an id, so a bare name is not enough.
  if (!in_object) return r.fail_here("invalid type: unit variant, expected newtype variant");
  if (!r.parse_colon()) return false;
  std::uint32_t id = 0;
  if (!Codec<std::uint32_t>::read(r, id)) return false;
  // Set before the end of the object is checked, so `out` may have changed even when this returns
  // false.
  out = ResultType{static_cast<ResultType::Kind>(which), id};
  return end_variant_object(r);
}

void Codec<ResultType>::write(Writer& w, const ResultType& v) {
  w.begin_object();
  bool first = true;
  w.key(kResultTypes[static_cast<std::size_t>(v.kind)], first);
  w.unsigned_int(v.id);
  w.end_object();
}

}  // namespace keld::json

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(Results);

}  // namespace keld::json
