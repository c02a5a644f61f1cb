#pragma once
// Engagement of tension-only members (ties, `Tension`) and compression-only
// members (struts, `Compression`) from a displacement state.
//
// A solve that meets ties or struts keeps an `assembly::ActiveMap` beside its
// displacements (a member without an entry counts as engaged); the stiffness
// assembly gives a disengaged member 1e-10 of its truss stiffness. The rules
// here decide the map; the loops that call them (first-order solves,
// predictors, the second-order driver) are the solvers'.
//
// The axial force N of a member (N, tension positive) is always taken the
// same way: its fourteen element values gathered from the full displacement
// vector through the DOF layout, then E·A/L times the axial elongation in the
// undeformed geometry, with no axial end-release springs, plus the member's
// pretension (`Member::tc_pretension`).
//
// A pretensioned tie or strut (pretension present and not 0) is never
// switched by the switching pass or the final sign check.
//
// Tolerances, from the analysis option `axial_slack` (N):
//   final_sign_slack           axial_slack         final sign check
//   axial_slack_tolerance      0.5 axial_slack     switching off; trial map
//   axial_reactivation_buffer  5 axial_slack       switching on again
//
// Every walk follows the model's member list, so decisions and events never
// depend on the map's iteration order. The members' axial forces may be
// computed in parallel on the shared pool; the decisions are made afterwards
// in member order. Nothing here fails: model validation guarantees that ties
// and struts name existing nodes, sections and materials (a missing one is a
// broken invariant and throws std::logic_error).

#include <cstdint>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "analysis/assembly/global_stiffness.h"
#include "functions/dof_layout/assembly_context.h"
#include "models/keld/keld.h"

namespace keld::active_set {

// An active map as a value: its (member id, engaged) pairs in ascending id
// order. Two maps hold the same engaged set exactly when their signatures
// are equal, whatever the maps' iteration order.
using Signature = std::vector<std::pair<std::uint32_t, bool>>;
[[nodiscard]] Signature signature_of(const assembly::ActiveMap& active);

[[nodiscard]] double final_sign_slack(const KELD& doc);
[[nodiscard]] double axial_slack_tolerance(const KELD& doc);
[[nodiscard]] double axial_reactivation_buffer(const KELD& doc);

// One entry, engaged, for every tie and strut, pretensioned ones included.
[[nodiscard]] assembly::ActiveMap init_active_map_tie_comp(const KELD& doc);

// The switching pass between linear solves. `u` has one entry per DOF of the
// model's layout; `materials` and `sections` are the lookup maps of an
// assembly context of the model; `tol` the switching tolerance (callers pass
// axial_slack_tolerance). An engaged tie stays engaged while N ≥ −tol, an
// engaged strut while N ≤ tol; with `allow_reactivation` a disengaged tie is
// switched on at N ≥ buffer and a disengaged strut at N ≤ −buffer (buffer =
// axial_reactivation_buffer), otherwise a disengaged member stays off. A NaN
// force switches an engaged member off and never switches one on.
// Each switch writes the map and logs an `ActiveDecision` event; the call
// ends with one `ActiveMapSummary` event (also when there is no tie or
// strut). Returns true when some member switched.
[[nodiscard]] bool update_active_set(const KELD& doc, const Eigen::Ref<const Eigen::VectorXd>& u,
                                     assembly::ActiveMap& active,
                                     const dof_layout::RecordMap<Material>& materials,
                                     const dof_layout::RecordMap<Section>& sections, double tol,
                                     bool allow_reactivation);

// How the final sign check measures N. `Undeformed`: as everywhere else
// here. `Chord`: E·A/L0 times the change of the distance between the
// member's work points, the measure of a state solved with large rotations:
// there the undeformed axis sees a member that turned by θ shortened by
// L0 (1 − cos θ), which would read a tie in tension as compressed.
enum class AxialMeasure : std::uint8_t { Undeformed, Chord };

// The final sign check: every engaged, not pretensioned tie with
// N < −final_sign_slack and strut with N > final_sign_slack is switched off.
// Never switches a member on; logs nothing. Returns true when it switched a
// member off (the caller then solves again with the corrected map).
[[nodiscard]] bool finalize_tie_strut_consistency(const KELD& doc, const Eigen::Ref<const Eigen::VectorXd>& u,
                                                  assembly::ActiveMap& active,
                                                  const dof_layout::RecordMap<Material>& materials,
                                                  const dof_layout::RecordMap<Section>& sections,
                                                  AxialMeasure measure = AxialMeasure::Undeformed);

// A new map from a trial displacement: every tie engaged when N ≥ −tol,
// every strut when N ≤ tol (tol = axial_slack_tolerance; pretensioned
// members included, with their pretension in N); no other entries.
[[nodiscard]] assembly::ActiveMap active_map_from_trial_displacement(const KELD& doc,
                                                                     const Eigen::Ref<const Eigen::VectorXd>& u);

}  // namespace keld::active_set
