#pragma once
// The steel member check after EN 1993-1-1: one member, one solved load
// combination, one result.
//
// The member is checked as one piece: each design force is the extreme of
// its component over the whole length, and the result names no location.
// The check runs in stages, always in this order: the inputs are resolved
// (section, material, principal axes, design forces); the cross-section
// class, the effective properties and the cross-section resistances of
// 6.2.1 to 6.2.8 give the first sub-checks; member buckling (6.3.1, 6.3.2)
// adds its own; the interaction of bending and compression (6.3.3) comes
// last; the greatest utilization governs.
//
// Units. Model records and results are the calculation's working copy in
// SI, except the section fields that copy never converts (the section
// moduli, the depth `h` and the `ec3` block): those are in the document's
// units and are converted here. The check definition is in the document's
// units too (`z_g`). Every value in the trace and in the notes is in the
// document's display units with its unit label, written by `fnum`.
//
// A check that cannot be resolved (no section or material, a yield stress
// below zero, a section class that is not 1 to 4, class 4 without the
// effective properties it needs, bending about an axis without a section
// modulus) is never a pass: its result has utilization NaN, status
// Indeterminate and a message naming what is missing.
//
// A yield stress of zero is checked like any other: its resistances are
// zero, so a force gives an infinite utilization (Red), and a member that
// carries no force has nothing to resist (0).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "functions/ec3/model_index.h"
#include "functions/ec3/sub_check.h"
#include "models/keld/model.h"
#include "models/results/member_result.h"
#include "models/results/results.h"
#include "models/unitychecks/quantity_source.h"
#include "models/unitychecks/unity_check_definition.h"
#include "models/unitychecks/unity_check_result.h"
#include "models/units/unit_system.h"

namespace keld::ec3 {

// Messages of checks that cannot be resolved.
inline constexpr std::string_view kNoSectionOrMaterial = "EC3: member has no section/material";
inline constexpr std::string_view kClass4NeedsArea =
    "EC3: class 4 sections require an effective area (EN 1993-1-5) — provide ec3.a_eff; check skipped";
// A material whose yield stress is below zero (or not a number): its id,
// the value and the stress unit label.
inline constexpr std::string_view kNegativeYieldStress =
    "EC3: material {} has yield_stress = {} {}: a steel member check needs a yield stress of zero or more; check "
    "skipped";
inline constexpr std::string_view kClass4NeedsModuli =
    "EC3: class 4 sections carrying bending require effective section moduli (EN 1993-1-5) — provide "
    "ec3.wel_y_eff (and ec3.wel_z_eff for minor-axis bending); check skipped";

// The check of one member for one combination. `member_result` is the
// member's result in the combination, `combination` all results of that
// combination (member sets read their neighbours' results there) and
// `combination_id` is copied into the result. Never absent: a member that
// cannot be checked gets the `unresolved` result.
[[nodiscard]] std::optional<EntityUnityResult> evaluate_member(const UnityCheckDefinition& definition,
                                                               const Ec3SteelSpec& spec, const Member& member,
                                                               const MemberResult& member_result,
                                                               const Results& combination,
                                                               std::uint32_t combination_id, const ModelIndex& index,
                                                               const units::UnitSystem& units);

// The numbers of `evaluate_member` without any of its texts: the
// utilization its result has, and whether that result is Indeterminate (a
// check that cannot be resolved, utilization NaN). Computed by the same
// stages, so the numbers are the same bits; meant for finding the governing
// combination before its result is built. `scratch` holds the sub-checks
// between calls.
struct MemberUtilization {
  double utilization = 0.0;
  bool indeterminate = false;
};
[[nodiscard]] MemberUtilization member_utilization(const Ec3SteelSpec& spec, const Member& member,
                                                   const MemberResult& member_result, const Results& combination,
                                                   const ModelIndex& index, const units::UnitSystem& units,
                                                   std::vector<Sub>& scratch);

// The result of a check that cannot be resolved: utilization and demand NaN,
// no capacity, no trace, status Indeterminate, `message` saying what is
// missing.
[[nodiscard]] EntityUnityResult unresolved(std::uint32_t member_id, std::uint32_t combination_id,
                                           std::string_view message);

// The design value of one internal-force component: the signed value of
// greatest magnitude along the member (start forces, section samples and
// the span peaks between them, negated end forces; a later sample of equal
// magnitude wins). In the
// result's units, SI on the working copy.
[[nodiscard]] double si_force(const MemberResult& result, MemberForceComponent component);
// The same for a moment component (My, Mz, Mx).
[[nodiscard]] double si_moment(const MemberResult& result, MemberForceComponent component);

// A copy of the member result whose local forces (start, end, section
// samples, internal-force series, span peaks) are turned into the principal frame at
// `angle_deg` from local y: (fy, fz) and (my, mz) rotated by the angle,
// fx, mx and bw unchanged. The local envelopes of the copy are dropped:
// they are extremes per component and do not rotate.
[[nodiscard]] MemberResult in_principal_frame(const MemberResult& result, double angle_deg);

// The preferred modulus when given, else the other one, else none.
[[nodiscard]] std::optional<double> pick_modulus(bool prefer_elastic, std::optional<double> plastic,
                                                 std::optional<double> elastic);

// The reduction ρ of the bending resistance under high shear (6.2.8):
// (2·|V_Ed|/Vpl,Rd − 1)² when the shear area is given, Vpl,Rd > 0 and
// |V_Ed| > Vpl,Rd / 2; 0 otherwise.
[[nodiscard]] double shear_reduction_rho(double shear_force, double v_pl_rd, bool shear_area_given);

// Every number of a trace or a note, as text.
[[nodiscard]] std::string fnum(double x);

// The governing sub-check: the one with the greatest utilization, the
// earliest on ties. A utilization that is not a number could not be
// computed and governs over every finite number (the check is then not a
// pass); the first such sub-check is taken. An infinite utilization (a
// force on a resistance of zero) fails the member whatever else could not
// be computed, and governs over it. None when no sub-check is above 0 and
// none is NaN.
[[nodiscard]] std::optional<std::size_t> governing_sub_check(const std::vector<Sub>& subs);

// The result from the sub-checks and notes: one trace step per sub-check
// and a last "Governing" step, the governing utilization (0 when nothing
// governs), `message` the notes joined with "; ", the status from the
// definition's thresholds.
[[nodiscard]] EntityUnityResult member_result_from(const std::vector<Sub>& subs,
                                                   const std::vector<std::string>& notes,
                                                   std::uint32_t member_id, std::uint32_t combination_id,
                                                   const std::array<double, 3>& thresholds);

}  // namespace keld::ec3
