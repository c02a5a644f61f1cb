#pragma once
// One internal-force component of a member result, reduced along the member
// to one value: what a check reads as "the axial force" or "the bending
// moment" of a member in one load combination.
//
// The candidates are the internal forces at the member's sections in order:
// the local start forces at fraction 0, each interior section sample at its
// own fraction, and the local end forces negated at fraction 1 (an end force
// acts on the member, so the internal force just inside the end is its
// opposite). Values stay in the units of the result.

#include "models/results/member_result.h"
#include "models/unitychecks/quantity_source.h"

namespace keld::unity_checks {

struct ForceAtFraction {
  double value = 0.0;
  double fraction = 0.0;  // 0 at the start node, 1 at the end node

  bool operator==(const ForceAtFraction&) const = default;
};

// The component of one force record.
[[nodiscard]] double force_component(const NodeForces& forces, MemberForceComponent component);

// The candidate the aggregation picks. Values are compared in IEEE total
// order, so a NaN never silently loses to a number. MaxAbs and Max let a
// later candidate win a tie (the end wins over the start), Min and
// AtFraction keep the earlier one. MaxAbs, Max and Min look at the span
// peaks between the samples too (MemberResult::span_peaks), so that they
// give the extreme of the whole member; AtFraction, Start and End read the
// written candidates only. The result's local start and end force
// blocks must be present (an absent one throws std::logic_error).
[[nodiscard]] ForceAtFraction member_force(const MemberResult& result, MemberForceComponent component,
                                           const Aggregation& aggregation);

}  // namespace keld::unity_checks
