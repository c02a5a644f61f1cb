#pragma once
// One sample of a member's internal forces along its length.
//
// `x_frac` is the position as a fraction of the member length: 0 at the start
// node, 1 at the end node; it is dimensionless and never converted. `forces`
// are the internal forces at that position in the member's local axes, in
// the document's force, moment and bimoment units once results have been
// converted back.
//
// The engine may have computed a NaN position or force; it is written as null
// and read back from null as NaN.

#include <string_view>

#include "models/results/node_results.h"

namespace keld {

struct SectionForce {
  double x_frac = 0.0;
  NodeForces forces;

  bool operator==(const SectionForce&) const = default;
};

}  // namespace keld
