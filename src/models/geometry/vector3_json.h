#pragma once
// The JSON form of Vector3 (vector3.h), apart from it so that code that only
// uses the record does not compile the JSON machinery.
//
// Its only form is the array of its three numbers [x, y, z]: it is read from
// exactly that and written as that. It has no object form, so an object
// where a vector is expected is an invalid type.

#include <string_view>

#include "json/record.h"
#include "models/geometry/vector3.h"

namespace keld::json {

// The array of three numbers; with `null_is_nan`, a component written as
// null (a non-finite value the engine computed) reads back as NaN.
template <bool NullIsNan>
struct Vector3Codec {
  static constexpr std::string_view expecting = "tuple struct Vector3";
  static constexpr std::string_view expecting_len = "tuple struct Vector3 with 3 elements";

  static bool read(Reader& r, Vector3& out) {
    if (!r.open_array(expecting)) return false;
    double* const parts[3] = {&out.x, &out.y, &out.z};
    bool first = true;
    for (std::size_t i = 0; i < 3; ++i) {
      bool more = false;
      if (!r.next_element(more, first)) return false;
      if (!more) {
        if (!r.end_array()) return false;
        return r.invalid_length(i, expecting_len);
      }
      if (!r.read_f64(*parts[i], NullIsNan)) return false;
    }
    return r.end_array();
  }

  static void write(Writer& w, const Vector3& v) {
    w.begin_array();
    w.f64(v.x);
    w.comma();
    w.f64(v.y);
    w.comma();
    w.f64(v.z);
    w.end_array();
  }
};

template <>
struct Codec<Vector3> : Vector3Codec<false> {};

// The form of a Vector3 in result records.
using Vector3F64OrNull = Vector3Codec<true>;

}  // namespace keld::json
