#pragma once
// Two element contributions of the global assembly besides the ordinary
// element matrices.
//
// The rigid stand-in. Under the `RigidMember` strategy a `Rigid` member is
// modelled as a very stiff elastic beam instead of being eliminated. It
// borrows a real section (its own, else that of a neighbouring beam, else the
// model's first), takes that beam's stiffness and multiplies every entry by a
// factor f:
//   - f is tuned so that the stand-in's bending stiffness S = 4 E I_max / L
//     is `rigid_scale_target()` times that of the stiffest non-rigid member
//     meeting it that is at least ten times as long: stiff enough to act as
//     rigid against the structure it ties together, without the eleven or
//     more orders of magnitude between entries that ruin the factorisation;
//   - f never drops below 1 (never softer than the borrowed beam) and never
//     exceeds a cap c = 1e4 E_max / E_ref bounded to [1, 1e8], where E_max is
//     the largest modulus of the model and E_ref that of the borrowed
//     material (2.1e15 / E_ref when no modulus is positive);
//   - without a qualifying neighbour f = c.
// The stand-in keeps the rigid member's hinges, offsets and roll angle, so
// releases and offsets apply to it exactly as to a beam.
//
// Grounded truss hinge springs. A truss, tension-only or compression-only
// member has no stiffness across its hinges' translational springs of its
// own; each such spring is placed between the member's end node and the
// ground, along the member's local axis it acts on, as a global 14 × 14
// matrix that the assembly adds to the truss stiffness.
//
// Element DOF order: functions/dofs/element_dofs.h. SI units of the working
// copy: moduli Pa, lengths m, inertias m⁴, bending stiffness S in N·m, spring
// stiffness N/m.
//
// All functions are pure apart from reading one environment variable, and run
// inside the parallel member loop of the assembly. Node ids are validated
// before they are called; a member node missing from the context is a broken
// invariant that throws std::logic_error (from the member geometry).

#include <expected>
#include <optional>
#include <string>

#include "functions/dof_layout/assembly_context.h"
#include "functions/dofs/element_dofs.h"
#include "functions/elements/member_element.h"
#include "models/keld/keld.h"

namespace keld::assembly {

// Name of the environment variable holding the target ratio of the
// stand-in's bending stiffness to that of its stiffest long neighbour.
inline constexpr const char* kRigidScaleTargetVariable = "KELD_RIGID_SCALE_TARGET";
// The target ratio when the variable is unset or unusable.
inline constexpr double kDefaultRigidScaleTarget = 1e5;

// The stand-in of a rigid member: a copy of it (all fields) whose `section`
// is the borrowed section id, and its scaled local 14 × 14 beam stiffness
// (local member axes, at the work points, releases not yet applied).
using elements::RigidStandIn;

// The stand-in of `member` (a `Rigid` member). Errors:
// "RigidMember needs at least one section in the model or a section on rigid
// member {id}." when there is no section to borrow; "Rigid member {id} failed
// to build local K." when the borrowed section or its material is missing.
[[nodiscard]] std::expected<RigidStandIn, std::string> rigid_member_stand_in(const KELD& model,
                                                                             const Member& member,
                                                                             const dof_layout::AssemblyContext& context);

// Bending stiffness S(m) = 4 E max(i_y, i_z) / L (N·m), with E the modulus of
// the section's material and L the distance between the member's nodes (end
// offsets not included). None when a node, the section id, the section or its
// material is not in the context, or when L² is not greater than 0.
[[nodiscard]] std::optional<double> rigid_stand_in_factor(const dof_layout::AssemblyContext& context, const Member& member);

// The largest finite `e_mod` among the model's materials; 0 when there is
// none or all are below 0.
[[nodiscard]] double max_e_mod_in_model(const KELD& model);

// The target ratio from KELD_RIGID_SCALE_TARGET, read at every call: the
// value with surrounding whitespace trimmed, when it reads completely as a
// decimal number (an optional leading '+' allowed) that is finite and greater
// than 0; otherwise kDefaultRigidScaleTarget. Never fails.
[[nodiscard]] double rigid_scale_target();

// The stand-in's global 14 × 14 matrix at the nodes: its local matrix
// condensed for the rigid member's releases, turned to global axes and moved
// through its end offsets. Errors: those of rigid_member_stand_in and the
// condensation errors of the release transformation.
[[nodiscard]] std::expected<dofs::Matrix14, std::string> rigid_member_penalty_k_global(const KELD& model,
                                                                                 const Member& member,
                                                                                 const dof_layout::AssemblyContext& context);

// The grounded hinge springs of a `Truss`, `Tension` or `Compression` member
// as a global 14 × 14 matrix; none for other member types and when no
// translational hinge component is a spring of positive stiffness. Curve
// components count with their initial mode.
[[nodiscard]] std::optional<dofs::Matrix14> truss_grounded_hinge_springs(const Member& member,
                                                                   const dof_layout::AssemblyContext& context);

}  // namespace keld::assembly
