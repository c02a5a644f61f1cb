#pragma once

// Secant relaxation and failure of curve hinges in the second-order solve.
//
// Every hinge DOF with a stiffness curve or moment-rotation diagram acts as
// a spring at the secant of its curve for the force it carries. After each
// displacement update the forces carried by the hinges are extracted,
// moment-rotation DOFs past a `Failure` end are latched as failed (released
// for the rest of the solve), every other curve DOF gets its secant read
// afresh, and the largest relative change of a secant is reported so the
// iteration can tell whether the step has settled.
//
// Walks follow the member list, start hinge before end hinge, DOFs in index
// order; a hinge id naming no hinge is skipped. Hinge forces are the
// 6-vectors (N, Vy, Vz, Mx, My, Mz) in the release axes of each end.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>

#include "analysis/second_order/internal_forces.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "models/keld/keld.h"
#include "models/results/results.h"

namespace keld::second_order {

// The largest relative secant changes |k_new / k_prev − 1| of one
// relaxation: over the DOFs read by rotation (plateau), and over every DOF
// with a moment-rotation diagram (curve). Empty: no connectors, gaps 0.
struct SecantGap {
  std::optional<HingeDofKey> plateau_connector;
  double plateau_gap = 0.0;
  std::optional<HingeDofKey> curve_connector;
  double curve_gap = 0.0;
  // Over every curve DOF, stiffness curves included.
  double largest = 0.0;
};

// The forces carried by the hinges of every member whose start or end hinge
// carries a curve: condensed local stiffness (plus tl_kg_local with
// `include_geometric_stiffness`) times the local element displacement,
// minus the condensed fixed-end forces of the selection's span loads.
// Members without a stiffness matrix are left out.
[[nodiscard]] hinge_and_release_operations::HingeForceMap extract_member_hinge_forces(
    const KELD& model, const Eigen::Ref<const Eigen::VectorXd>& u,
    const hinge_and_release_operations::HingeForceMap& previous, const HingeSecantState& hinge_state,
    const LoadSelector& selector, bool include_geometric_stiffness);

// The same in the corotational formulation: the end forces of each
// member's natural deformations, in the axes that ride with its chord.
[[nodiscard]] hinge_and_release_operations::HingeForceMap extract_member_hinge_forces_corotational(
    const KELD& model, const Eigen::Ref<const Eigen::VectorXd>& u,
    const hinge_and_release_operations::HingeForceMap& previous, const HingeSecantState& hinge_state,
    const LoadSelector& selector);

// Latches every moment-rotation DOF (mx, my, mz) whose carried moment breaks
// its diagram.
void latch_hinge_failures(const KELD& model, const hinge_and_release_operations::HingeForceMap& forces,
                          HingeSecantState& hinge_state);

// New secants for every curve DOF that is not failed and reads as a spring;
// returns the largest gaps.
[[nodiscard]] SecantGap relax_hinge_secants(const KELD& model,
                                            const hinge_and_release_operations::HingeForceMap& forces,
                                            HingeSecantState& hinge_state);

// The hinges of the state u: forces extracted and secants relaxed until the
// secants agree with the curves at the forces they carry (a hinge's turn
// is a local unknown of its member: each pass costs one member evaluation,
// no solve). `forces` are the forces to start from; returns the forces at
// the settled secants and, in `gap`, the gaps of the first pass (how far
// the secants in use stood from the state's). With `latch`, connectors
// whose moment breaks their diagram are latched as failed (an accepted
// state); without, they hold as they are (a trial). `corotational`: the
// forces of that formulation.
[[nodiscard]] hinge_and_release_operations::HingeForceMap settle_hinges_at(
    const KELD& model, const Eigen::Ref<const Eigen::VectorXd>& u,
    hinge_and_release_operations::HingeForceMap forces, HingeSecantState& hinge_state,
    const LoadSelector& selector, SecantGap& gap, bool latch, bool corotational = false);

// The hinge state of the state's tangent: every moment-rotation DOF at the
// slope of its diagram where it stands (curve_axis_tangent), instead of its
// secant; a stiffness curve driven by its own force at its tangent dx/de
// (self_driven_curve_reading); other stiffness curves and latched failures
// as they are.
// With `before`, the hinges' rotations at the iterate before: a hinge that
// crossed a corner of its diagram since takes the chord between the two
// (curve_axis_tangent).
using HingeRotations = std::unordered_map<HingeDofKey, double, base::SeededHash<HingeDofKey>>;
[[nodiscard]] HingeSecantState hinge_tangent_state(const KELD& model,
                                                   const hinge_and_release_operations::HingeForceMap& forces,
                                                   const HingeSecantState& hinge_state,
                                                   const HingeRotations* before = nullptr);

// The rotation of every moment-rotation DOF at its secant in use.
[[nodiscard]] HingeRotations hinge_rotations(const KELD& model,
                                             const hinge_and_release_operations::HingeForceMap& forces,
                                             const HingeSecantState& hinge_state);

// The sentence naming the plateau connector that did not settle (gap `gap`),
// or the empty text when there is none.
[[nodiscard]] std::string hinge_blame(const SecantGap& gap_record, double gap);

// The warning "moment_rotation_end_of_range" for connectors driven past the
// end of their diagram, or none.
[[nodiscard]] std::optional<SolverMessage> moment_rotation_end_of_range_warning(
    const KELD& model, const hinge_and_release_operations::HingeForceMap& forces);

// Every curve DOF's secant at the given forces (0 for a held or released
// reading), for the buckling analysis.
struct HingeCurveStiffness {
  std::size_t dof = 0;
  std::uint32_t member_id = 0;
  bool end = false;  // false: start hinge
  double stiffness = 0.0;
};
[[nodiscard]] std::vector<HingeCurveStiffness> collect_hinge_curve_stiffnesses_labeled(
    const KELD& model, const hinge_and_release_operations::HingeForceMap& forces);

}  // namespace keld::second_order
