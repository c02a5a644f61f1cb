#pragma once
// Two element contributions of the global assembly besides the ordinary
// element matrices.
//
// The rigid stand-in. Under the `RigidMember` strategy a `Rigid` member is
// modelled as a very stiff elastic beam instead of being eliminated, and so
// is a hinged link under either strategy. It
// borrows a real section (its own, else that of a neighbouring beam, else the
// model's first) and stiffens each of that beam's stiffnesses by a factor of
// its own:
//   - every stiffness is lifted to `rigid_scale_target()` times the matching
//     one of the stiffest non-rigid member meeting it, each member measured
//     at its own length, or at the link's where it is shorter
//     (joined_stiffness): its axial EA/L and its shear 12EI/((1+φ)L³) in
//     each principal plane to that member's largest translational
//     stiffness k_t, its bending (4+φ)EI/((1+φ)L) in each plane and its
//     torsion GJ/L + 12EI_w/L³ to that member's largest rotational
//     stiffness, or k_t L² where larger. So the link stays rigid whichever
//     way it is loaded, against the structure it ties together, without the
//     eleven or more orders of magnitude between entries that ruin the
//     factorisation. A shear area scales with its inertia and the warping
//     constant with the torsion, so the shear deformation and the warping
//     keep the borrowed beam's proportions; but where a plane's shear would
//     then exceed 3 times its target (a link shorter than about twice the
//     radius of gyration of the members it joins, whose Euler-Bernoulli
//     shear is 3/L² times its bending), the plane is made shear-deformable
//     instead, its bending kept and its shear area set so that the shear is
//     3 times its target;
//   - no factor drops below 1 (never softer than the borrowed beam, but for
//     the shear of such a plane) or exceeds 1e8, where the factorisation
//     would lose the rest of the structure in round-off;
//   - a link that meets no member with a stiffness to measure against gets
//     one factor, the cap c = 1e4 E_max / E_ref bounded to [1, 1e8], where
//     E_max is the largest modulus of the model and E_ref that of the
//     borrowed material (2.1e15 / E_ref when no modulus is positive).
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

// Name of the environment variable holding the target ratio of each of the
// stand-in's stiffnesses to the matching one of its stiffest neighbour.
inline constexpr const char* kRigidScaleTargetVariable = "KELD_RIGID_SCALE_TARGET";
// The target ratio when the variable is unset or unusable.
inline constexpr double kDefaultRigidScaleTarget = 1e5;

// Whether `member` is solved as its stand-in: every `Rigid` member under
// `RigidMember`, and under `LinearMpc` the hinged links, which the
// elimination leaves out (models/keld/model_features.h); `hinges` resolves
// the member's hinge ids.
[[nodiscard]] bool solved_as_stand_in(const KELD& model, const Member& member,
                                      const dof_layout::RecordMap<MemberHinge>& hinges);

// Some member of `model` is solved as its stand-in.
[[nodiscard]] bool has_stand_ins(const KELD& model);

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

// The stiffness a member offers at its ends, measured at its own length
// (node to node, end offsets not included) or at `shortest` when that is
// longer, L: translational, the largest of
// E A / L and, for a beam (`Normal`), 12 E max(i_y, i_z) / L³ (N/m);
// rotational, for a beam the larger of 4 E max(i_y, i_z) / L and G J / L,
// 0 for the axial-only types (N·m). None where rigid_stand_in_factor is
// none.
struct JoinedStiffness {
  double translational = 0.0;
  double rotational = 0.0;
};
[[nodiscard]] std::optional<JoinedStiffness> joined_stiffness(const dof_layout::AssemblyContext& context,
                                                              const Member& member, double shortest = 0.0);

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
