#pragma once
// The member element: one member of any type, and every quantity an analysis
// assembles from it, for one state.
//
// An element kind is a type with
//   Matrix, Vector    its element matrix and vector (fixed 14 × 14 and 14
//                     here; a kind with another node count uses its own
//                     size, fixed or dynamic),
//   Dofs              its DOF map: gather(u), scatter_add(f, F) and
//                     assemble(k, assembler) between element and global DOFs,
//   State             what the quantities depend on besides the records,
// and the member functions dofs(), elastic_stiffness, geometric_stiffness,
// internal_force and mass below. The assembly (analysis/assembly) is written
// against that shape, not against members; shell_element.h is the plates'.
//
// Member DOFs: functions/dofs/element_dofs.h. Every matrix and vector this
// element returns is in GLOBAL axes AT THE NODES: end releases condensed in
// member axes, turned by Tᵀ K T and moved through the rigid end offsets by
// Oᵀ K O. An element displacement vector u_e passed in is in the same space
// (the DOF map's gather of the global u). SI units of the working copy.
//
// What the element does by member type:
//   Normal        beam stiffness condensed for its releases; geometric
//                 stiffness from the linear axial force, hinge-consistent
//   Truss         truss stiffness plus grounded hinge springs
//   Tension,      as Truss when engaged; a disengaged one keeps 1e-10 of its
//   Compression   stiffness and has no geometric stiffness
//   Rigid         the stiff beam of its stand-in when given one (RigidMember
//                 strategy), whose geometric stiffness is that of the whole
//                 force on its far end turning with it, as an eliminated
//                 link's; else nothing: a rigid link is eliminated
//   Cable         the reference axial tangent (1e-10 regularised); its
//                 geometric stiffness and internal force from the catenary
// The element never reads a document: the member, the record maps, the
// analysis options and the state are all it sees.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <Eigen/Core>

#include "functions/dof_layout/assembly_context.h"
#include "functions/dof_layout/member_dofs.h"
#include "functions/dofs/element_dofs.h"
#include "functions/elements/axial_recovery.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "functions/hinge_and_release_operations/release_condensation.h"
#include "models/loads/distributed_load.h"
#include "models/members/member.h"
#include "models/members/member_hinge.h"
#include "models/settings/analysis_options.h"
#include "models/settings/modal_buckling_settings.h"

namespace keld::elements {

// The stiff beam that stands in for a Rigid member: a copy of the member
// whose `section` is the borrowed section id, and its scaled local beam
// stiffness (member axes, at the work points, releases not yet applied).
struct RigidStandIn {
  Member member;
  dofs::Matrix14 local_k;
};

// The analysis options the member element reads, resolved once per
// assembly.
struct MemberElementOptions {
  // The beam matrix of the second-order geometric stiffness.
  PdeltaFormulation pdelta_formulation = PdeltaFormulation::Consistent;
  // Axial forces (N) of smaller magnitude give no geometric stiffness.
  double axial_force_cut_off = 1e-6;
  // Global translations X, Y, Z whose rows and columns the second-order
  // geometric stiffness leaves out.
  std::array<bool, 3> suppressed_axes{};
  // The cable's self-weight: unit "down" direction, gravity (m/s²) and
  // whether self-weight acts.
  Eigen::Vector3d gravity_direction{0.0, -1.0, 0.0};
  double gravity = 0.0;
  bool self_weight = false;
};

// Which geometric stiffness: that of the second-order solve (the
// formulation option chooses the beam matrix, the suppressed axes are left
// out) or that of the eigen analyses (the consistent beam matrix, nothing
// left out).
enum class GeometricForm : std::uint8_t { SecondOrder, Eigen };

// The state of one member element.
struct MemberState {
  // Tension- and compression-only members: whether the member is engaged.
  bool engaged = true;
  // The forces of the member's start and end hinges (hinge release axes),
  // null where none are known; they set the modes of curve hinges.
  const hinge_and_release_operations::HingeForces* start_forces = nullptr;
  const hinge_and_release_operations::HingeForces* end_forces = nullptr;
  // The remembered secants and failure latches of curve hinges, or none.
  std::optional<hinge_and_release_operations::HingeStateRef> hinge_memory;
  // Whether the state comes with hinge forces (a map of them, possibly
  // without an entry for this member). The elastic stiffness reads the
  // forces and the memory only then, since a remembered secant belongs to
  // the forces it was reached with; without them its curve hinges take
  // their initial mode. The geometric stiffness always reads both.
  bool forces_given = false;
  // The equivalent end forces of the member's span loads at the state's
  // load factor, `span_factor` times `span_forces` (global axes at the
  // nodes, as the load vector takes them), null where none are known. Only
  // the offset arms read them: the member's end force on its work points is
  // K u_e less these.
  const dofs::Vector14* span_forces = nullptr;
  double span_factor = 1.0;
};

// The geometric stiffness of one member, and the axial force it was built
// from (none for a cable, whose stiffening comes from its catenary).
struct MemberGeometricStiffness {
  dofs::Matrix14 matrix;
  std::optional<double> axial_force;
};

// How the displacements handed to an end-force recovery were solved; both
// off: first order.
struct SolvedAs {
  bool second_order = false;  // equilibrium on the displaced geometry
  bool corotational = false;  // with the corotational correction applied
  // Excluded for displacements measured from the pretensioned state (the
  // seismic responses to inertia): ties and struts are then recovered as if
  // they had no pretension, so that the forces are those of the
  // displacements alone.
  Pretension pretension = Pretension::Included;
};

// The span loads' fixed-end forces that an end-force recovery takes off, in
// the member axes of `transform` (its leading 3 × 3 block is read) and
// integrated over `length`.
using FixedEndForces = std::function<dofs::Vector14(const dofs::Matrix14& transform, double length)>;

// The end forces of a beam (Normal member) recovered from its end
// displacements.
struct BeamEndForces {
  dofs::Vector14 local;          // member axes at the work points
  dofs::Vector14 global;         // global axes at the nodes
  dofs::Vector14 displacements;  // local end displacements (member axes at the work points)
  // The local end forces in the frame the span loads were taken in: the
  // corotated frame of a corotational recovery, else member axes; with the
  // rotation from that frame to member axes (corotational recoveries only).
  dofs::Vector14 frame_forces;
  std::optional<Eigen::Matrix3d> frame_to_local;
  double length = 0.0;  // between the work points
};

// The end forces of a bar (Truss, Tension, Compression) or a cable
// recovered from its end displacements.
struct AxialMemberEndForces {
  AxialEndForces forces;
  // Local end displacements T u_e of a bar; zero for a cable.
  dofs::Vector14 displacements = dofs::Vector14::Zero();
};

// The end forces of one member (global axes at the nodes).
struct MemberInternalForce {
  dofs::Vector14 forces = dofs::Vector14::Zero();  // K u_e (+ Kg u_e), or the cable's end forces
  double abs_sum = 0.0;                            // Σ |K_ij u_e,j| over the elastic matrix only
};

// The release modes of the fourteen end DOFs of member `member_id` with the
// hinges `start` and `end` (null: none) in `state`: with the state's forces
// and memory as `forces_given` says for the elastic stiffness (`elastic`),
// or always (not `elastic`). The one place where a member's end modes are
// set up: MemberElement::end_modes reads it, as does code that holds a
// member's hinges but no element.
[[nodiscard]] hinge_and_release_operations::EndModes member_end_modes(const MemberHinge* start,
                                                                      const MemberHinge* end,
                                                                      std::uint32_t member_id,
                                                                      const MemberState& state, bool elastic);

// Zeroes the rows and columns of the global translations X, Y, Z marked in
// `axes` (both ends) of a global element matrix.
void suppress_axes(const std::array<bool, 3>& axes, dofs::Matrix14& k);

class MemberElement {
 public:
  using Matrix = dofs::Matrix14;
  using Vector = dofs::Vector14;
  using Dofs = dof_layout::MemberDofs;
  using State = MemberState;

  // `records` must hold the member's nodes, hinges, section and material and
  // outlive the element, as must `options` and `stand_in` (null: no
  // stand-in).
  MemberElement(const Member& member, const dof_layout::AssemblyContext& records,
                const MemberElementOptions& options, const RigidStandIn* stand_in = nullptr);

  [[nodiscard]] const Member& member() const { return *member_; }
  [[nodiscard]] Dofs dofs() const { return records_->layout->member_dofs(*member_); }

  // The release modes of the member's fourteen end DOFs: member_end_modes
  // of its hinge records.
  [[nodiscard]] hinge_and_release_operations::EndModes end_modes(const State& state, bool elastic) const;
  // The axes its hinges release about, in which every condensation and
  // recovery of its releases works.
  [[nodiscard]] hinge_and_release_operations::ReleaseFrames release_frames() const;

  // The elastic stiffness; none when the member adds none (a rigid link
  // without stand-in). Errors: "Member {} (Normal) is missing a section
  // id.", "Member {} failed to build local stiffness.", "Member {} ({})
  // failed to build truss stiffness.", "Member {} (Cable) failed to build
  // cable stiffness." and those of the condensation.
  [[nodiscard]] std::expected<std::optional<Matrix>, std::string> elastic_stiffness(const State& state) const;

  // The linear axial force of u_e on the undeformed member, in series with
  // its axial end springs (Normal members only), plus pretension for ties
  // and struts.
  [[nodiscard]] double axial_force(const Vector& u_e, const State& state) const;

  // The local geometric stiffness (member axes, at the work points) of the
  // axial force of u_e: none for a Rigid member and below the cut-off (a NaN
  // force passes, so that it shows in the residual); the truss matrix for
  // bars, the beam matrix otherwise (simplified only for the second-order
  // form under the Simplified formulation), with the section's Wagner term;
  // the second-order form without its axial entries (drop_axial_terms).
  [[nodiscard]] std::optional<Matrix> local_geometric_stiffness(const Vector& u_e, const State& state,
                                                                GeometricForm form) const;

  // A local geometric stiffness in global axes, consistent with the
  // condensation of the releases: a member that is not Normal is turned with
  // every DOF held; a Normal member without hinges with its modes; one with
  // a hinge as condense(K + Kg) − condense(K), axial springs held (the axial
  // force already carries them).
  [[nodiscard]] std::expected<Matrix, std::string> geometric_to_global(const Matrix& kg_local,
                                                                      const State& state) const;

  // The geometric stiffness at u_e, with the term of the end forces
  // carried over the rigid end offsets; none for a Rigid member without
  // stand-in, a disengaged tie or strut, forces below the cut-off (the
  // axial force, and the forces on the arms), a cable without section data.
  // A stand-in's is the string matrix of its own axial force and the term
  // of the force across it over its length.
  [[nodiscard]] std::expected<std::optional<MemberGeometricStiffness>, std::string> geometric_stiffness(
      const Vector& u_e, const State& state, GeometricForm form) const;

  // The blocks of element DOFs (SparseAssembler::assemble_element) in which
  // the geometric stiffness may put entries where the elastic stiffness has
  // 0.0, at some forces and not at others (a term below the cut-off is left
  // out): a stand-in's translations and rotations one block (its string
  // matrix, the force across it, its arms), the rotations of an end with an
  // offset one block each (its arm); 0 elsewhere. An elastic stiffness
  // stored with these blocks whole holds K + Kg on one pattern at every
  // state, so that one analysis of that pattern serves a whole solve.
  [[nodiscard]] std::array<std::uint8_t, 14> geometric_blocks() const;

  // The end forces at u_e: K u_e, plus Kg u_e of the second-order form with
  // `include_geometric`; a cable's catenary end forces. Errors: those of the
  // elastic stiffness, with "Member {} failed to build local stiffness." for
  // a Normal member without a section and "Member {} (Truss) failed." for a
  // Truss.
  [[nodiscard]] std::expected<MemberInternalForce, std::string> internal_force(const Vector& u_e,
                                                                              const State& state,
                                                                              bool include_geometric) const;

  // The end forces of a Normal member at u_e, recovered through its
  // releases at the state's end modes (the member side of a released DOF
  // solved again from the member's own stiffness, the span loads and the
  // springs): K u − f0 in first order; with the geometric stiffness of the
  // linear axial force (suppressed axes left out) in second order; from the
  // natural deformations in the corotated frame, with the Wagner torsion
  // term of a significant axial force under the Consistent formulation, when
  // corotational. `fixed_end` gives f0 in the frame used. None without
  // section data.
  [[nodiscard]] std::optional<BeamEndForces> beam_end_forces(const Vector& u_e, const State& state,
                                                             SolvedAs solved_as,
                                                             const FixedEndForces& fixed_end) const;

  // The end forces of a bar or a cable at u_e (a Normal or Rigid member is a
  // broken invariant and throws std::logic_error). A bar, on the axis
  // between its nodes: N e − f0 in first order (N the axial force, no
  // series springs, e the unit axis); elastic local forces K_a u_l − f0 and
  // global forces Tᵀ ((K_a + K_g) u_l − f0) in second order; K_a d − f0 in
  // the corotated frame when corotational; in second order with its
  // pretension taken off the start and put on the end (N and that step
  // without the pretension when `solved_as` excludes it). `fixed_end` gives f0
  // in the frame used, over the length between the nodes. A cable: the end
  // forces and tensions of its catenary state. None for a disengaged tie or
  // strut, a bar between coincident nodes and a cable without state.
  // Errors: "Member {} references missing node ID {}.", and in second order
  // "member {} has no section", "section {} not found", "material {} not
  // found".
  [[nodiscard]] std::expected<std::optional<AxialMemberEndForces>, std::string> axial_end_forces(
      const Vector& u_e, const State& state, SolvedAs solved_as, const FixedEndForces& fixed_end) const;

  // The equivalent end forces of the span load `load`: its consistent end
  // forces, condensed for the releases with the member's local stiffness
  // (plus `extra_local`, a local matrix such as the member's geometric
  // stiffness, when not null) at the state's end modes; none when the load
  // carries nothing (a zero-length member or span). Axial-only members
  // never get a release; a member whose local stiffness cannot be built (no
  // section, or its section or material missing) takes the load
  // unreleased.
  [[nodiscard]] std::optional<Vector> span_load_forces(const DistributedLoad& load, const State& state,
                                                       const Matrix* extra_local) const;

  // The equivalent end forces of the span load `load` on the member in its
  // corotated frame at u_e (the load's directions follow the current chord),
  // condensed for the releases with the member's local stiffness at the
  // state's end modes; unreleased for an axial-only member and one without
  // section data; none when the load carries nothing.
  [[nodiscard]] std::optional<Vector> corotational_span_load_forces(const DistributedLoad& load, const Vector& u_e,
                                                                    const State& state) const;

  // The corotational formulation: the member in a frame that rides with its
  // chord, so that rigid-body rotations of any size drop out and only the
  // natural deformations d of u_e produce forces.
  //
  // The member's stiffness in member axes and whether it acts as a beam
  // (Normal, Cable, a Rigid member's stand-in) or a bar (Truss, Tension,
  // Compression); none without section data and for a Rigid member without
  // stand-in.
  [[nodiscard]] std::optional<std::pair<Matrix, bool>> corotational_local_stiffness() const;
  // N = k_a × series factor × elongation, k_a = E·A/L0 (L0 between the
  // undeformed work points); 0 without section or material data or with an
  // axially free end.
  [[nodiscard]] double corotational_axial_force(const hinge_and_release_operations::EndModes& modes,
                                                double elongation) const;
  // The end forces and the consistent tangent at u_e; none for a member out
  // of the corotational system (a disengaged tie or strut, a Rigid member
  // without stand-in) or without stiffness. Errors: the condensation's, for
  // the tangent as "{error} [member {id}]". The offset arms turn with
  // their nodes carrying the member's whole end force: the state's span
  // forces with the rest, while the load vector carries them over the arms
  // as they stand.
  [[nodiscard]] std::expected<std::optional<Vector>, std::string> corotational_internal_force(
      const Vector& u_e, const State& state) const;
  [[nodiscard]] std::expected<std::optional<Matrix>, std::string> corotational_tangent(const Vector& u_e,
                                                                                      const State& state) const;

  // The end forces of the natural deformations in the axes that ride with
  // the chord (releases condensed), and those axes' rotation (rows: the
  // local axes in global components): what the member's hinges carry at
  // u_e in the corotational formulation. None where the member is outside
  // it; errors: the condensation's.
  struct CorotationalEndForces {
    Vector forces;
    Eigen::Matrix3d rotation;
  };
  [[nodiscard]] std::expected<std::optional<CorotationalEndForces>, std::string> corotational_end_forces(
      const Vector& u_e, const State& state) const;

  // The springs of a bar's translational hinge releases (Truss, Tension,
  // Compression), which tie its end nodes to the ground rather than acting
  // in series with the bar; none for other types and without a spring of
  // positive stiffness. Curve components count with their initial mode.
  [[nodiscard]] std::optional<Matrix> grounded_hinge_springs() const;

  // The mass, consistent or lumped; none for a member without mass (Rigid,
  // Cable, no weight and no section data). A member weight (N/m) becomes
  // mass through `gravity` (m/s²).
  [[nodiscard]] std::optional<Matrix> mass(MassFormulation formulation, double gravity) const;

 private:
  [[nodiscard]] std::expected<std::optional<Matrix>, std::string> normal_stiffness(const State& state) const;
  // A Normal member's elastic end forces K u_e (global axes at the nodes);
  // none where it has no stiffness.
  [[nodiscard]] std::expected<std::optional<Vector>, std::string> normal_end_forces(const Vector& u_e,
                                                                                    const State& state) const;
  [[nodiscard]] std::expected<std::optional<Matrix>, std::string> axial_stiffness(const State& state) const;
  [[nodiscard]] std::expected<std::optional<Matrix>, std::string> cable_stiffness() const;
  [[nodiscard]] std::expected<std::optional<Matrix>, std::string> rigid_stiffness(const State& state) const;
  [[nodiscard]] std::optional<MemberGeometricStiffness> cable_geometric_stiffness(const Vector& u_e) const;
  [[nodiscard]] Matrix at_nodes(const Matrix& k) const;
  [[nodiscard]] double stand_in_axial_force(const Vector& u_e) const;
  [[nodiscard]] std::expected<std::optional<Vector>, std::string> stand_in_end_forces(const Vector& u_e,
                                                                                    const State& state) const;
  [[nodiscard]] double wagner_coefficient() const;
  [[nodiscard]] bool in_corotational_system(const State& state) const;
  // What the corotational force and tangent share: the natural deformations
  // d and the corotated transformation T_c of u_e, the local stiffness, the
  // beam/bar switch and the end modes; none out of the system.
  struct CorotationalFrame {
    Vector d;
    Matrix t_c;
    Matrix k;
    bool is_beam;
    hinge_and_release_operations::EndModes modes;
  };
  [[nodiscard]] std::optional<CorotationalFrame> corotational_frame(const Vector& u_e, const State& state) const;
  // The end forces of the natural deformations (releases condensed, the
  // Wagner term of a significant force), global axes at the work points.
  [[nodiscard]] std::expected<Vector, std::string> corotational_work_point_forces(
      const CorotationalFrame& frame) const;
  // The same in the axes that ride with the chord.
  [[nodiscard]] std::expected<Vector, std::string> corotational_natural_forces(const CorotationalFrame& frame) const;
  // The translations of the state's span forces at its factor (the forces
  // at the work points, as at the nodes), moments zero; none without.
  [[nodiscard]] std::optional<Vector> span_translations(const State& state) const;
  // The local geometric stiffness of the axial force n (no cut-off).
  [[nodiscard]] Matrix local_geometric_of_force(double n, GeometricForm form) const;
  // The term of the forces carried over rigid arms at u_e (global axes at
  // the nodes). The offset arms carry the member's end forces less the
  // state's span forces: a Normal member's or a stand-in's K u_e (with
  // `member_kg` u_e, the member's own P-delta, where given), a bar's axial
  // force `n` along the chord. A stand-in also carries the force across it
  // on its far end over its own length (rigid_body_geometric_stiffness).
  // The global translations marked in `suppressed` left out. None without
  // offsets or stand-in, or when the forces carried are below the cut-off.
  [[nodiscard]] std::expected<std::optional<Matrix>, std::string> arm_geometric_stiffness(
      const Vector& u_e, const State& state, double n, const std::array<bool, 3>& suppressed,
      const Matrix* member_kg = nullptr) const;
  // The same for the member's end forces `f` (global axes, translations
  // read only).
  [[nodiscard]] std::optional<Matrix> arm_geometric_stiffness_of(const Vector& f,
                                                                 const std::array<bool, 3>& suppressed) const;

  const Member* member_;
  const dof_layout::AssemblyContext* records_;
  const MemberElementOptions* options_;
  const RigidStandIn* stand_in_;
  const MemberHinge* start_hinge_;
  const MemberHinge* end_hinge_;
};

}  // namespace keld::elements
