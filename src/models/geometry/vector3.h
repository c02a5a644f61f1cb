#pragma once
// A three-component vector of the results records (for instance the
// displacement of a member displacement sample).
//
// Its JSON form (vector3_json.h) is the array of its three numbers.

namespace keld {

struct Vector3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  bool operator==(const Vector3&) const = default;
};

}  // namespace keld
