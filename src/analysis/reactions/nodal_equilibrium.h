#pragma once
// Support reactions by nodal equilibrium: the arithmetic.
//
// The reaction of a support is not read from the solved system but composed
// node by node: the forces that members and plates exert on the node, minus
// the external nodal loads there, are what the support must carry. A member
// that exerts no end forces (a rigid link, an idle tie or strut) still
// brought its span loads to its nodes in the solve: those count as loads
// applied there. So the reactions agree with the member results the user
// sees (span loads, releases and end recovery included), a spring support
// reports its own
// spring force -k·u, and whatever a rigid link carries is moved, leaf to
// master, to the node that holds the rigid group, and from there to the
// group's other supports for what the master cannot hold.
//
// Sign: a reaction entry is the force or moment that the support applies to
// the structure, along the positive global axes. Vectors are in the model's
// DOF numbering (node n owns 7(n-1) .. 7(n-1)+6), SI, of the DOF layout's
// length; a shorter vector, or a node id that owns no entry in it, is a broken
// invariant and throws std::out_of_range rather than being read outside.
//
// Everything here only reads the document: concurrent calls are safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <unordered_map>

#include <Eigen/Core>

#include "analysis/assembly/global_stiffness.h"
#include "analysis/loads/load_selection.h"
#include "analysis/results/member_results.h"
#include "base/hashing.h"
#include "functions/support_utils/support_springs.h"
#include "models/geometry/vec3.h"
#include "models/keld/keld.h"
#include "models/results/plate_result.h"
#include "models/results/results.h"

namespace keld::loads {
struct HingeLoadState;
}  // namespace keld::loads

namespace keld::reactions {

// The force and moment accumulated at one node, global axes. Components
// 0..2 are the force, 3..5 the moment; there is no bimoment, so the warping
// entry of a node is never written by the composition.
struct NodeWrench {
  Vec3 force{0.0, 0.0, 0.0};
  Vec3 moment{0.0, 0.0, 0.0};

  void add_force(const Vec3& f);
  void add_moment(const Vec3& m);
  void sub_wrench(const NodeWrench& other);
  // Component k: 0..2 force, 3..5 moment.
  void sub_component(std::size_t k, double value);
  [[nodiscard]] double component(std::size_t k) const;
  // True when all six components are exactly 0.
  [[nodiscard]] bool is_zero() const;

  bool operator==(const NodeWrench&) const = default;
};

// Node id -> the wrench accumulated there.
using WrenchMap = std::unordered_map<std::uint32_t, NodeWrench, base::SeededHash<std::uint32_t>>;

// Node id -> for UX, UY, UZ, RX, RY, RZ: whether the support component is a
// spring (a present condition with a stiffness curve, or of type Spring).
using SprungComponents = std::unordered_map<std::uint32_t, std::array<bool, 6>, base::SeededHash<std::uint32_t>>;

// r × f.
[[nodiscard]] Vec3 cross_r_x_f(const Vec3& r, const Vec3& f);

// Adds the nodal loads and nodal moments of the first load case with id
// `load_case_id`, times `factor`, into `out` (nothing when there is no such
// case). Directions enter as given, not normalised.
void add_load_case_nodal_wrenches(const KELD& doc, std::uint32_t load_case_id, double factor, WrenchMap& out);

// The external nodal wrenches of a load case (factor 1), or of a
// combination: each of its load-case factors in list order, so a case named
// twice enters twice. An unknown combination gives an empty map. Span loads
// and plate pressures act through member and plate end forces instead.
[[nodiscard]] WrenchMap gather_external_nodal_wrenches_for_result_type(const KELD& doc, ResultType kind);

// The external nodal wrenches of a global load vector `f` (the DOF
// layout's length; shorter throws std::out_of_range): each node's force and
// moment entries, and each extra DOF's load along its release direction at
// the node whose group formed it. Nodes whose entries are all 0 have none.
[[nodiscard]] WrenchMap nodal_wrenches_of_load_vector(const KELD& doc, const Eigen::VectorXd& f);

// The sprung support components, for the supported nodes in the order of
// `support_utils::visit_unique_supported_nodes`.
[[nodiscard]] SprungComponents sprung_support_dofs(const KELD& doc);

// rs = -k·u at every support component (UX..RZ; warping is not visited)
// with a spring stiffness, 0 elsewhere; the stiffness of a curve is read at
// the node's entry of `support_forces` (0 without one), a one-way component
// only while in contact (its DOF not in `released`). Errors of the stiffness
// resolution pass unchanged.
[[nodiscard]] std::expected<Eigen::VectorXd, std::string> compute_support_spring_reaction_vector_verbose(
    const KELD& doc, const Eigen::VectorXd& u, const support_utils::SupportReactionMap& support_forces,
    const support_utils::ReleasedDofs& released);

// The geometry on which the reactions of a rigid group balance its loads:
// the undeformed one (first order), or the displaced one (second order),
// on which the loads and the links' forces act. There a link's arm is its
// lever plus the move of its far end from its near end (θ × r for an
// eliminated link, what a stand-in's ends show, hinges included), so
// that a force carried along a leaning link adds its moment over the lean
// (P·Δ), which the second-order solve balanced.
enum class GroupStatics : std::uint8_t { Undeformed, Displaced };

// Moves the wrench of every child node of a rigid group to its parent, leaf
// to master in one pass (a child's spring components keep their own rs
// share), over the links' levers. The groups are those of every link,
// hinged links included: a link passes on the wrench its far end is given
// as any rigid bar does, the hinges at its ends only leaving the released
// components of that wrench zero. Errors of the rigid graph pass unchanged.
[[nodiscard]] std::expected<void, std::string> roll_up_wrenches_via_rigid_links(const KELD& doc, WrenchMap& wrenches,
                                                                               const Eigen::VectorXd& rs);

// The roll-up, then the wrench of each rigid group that holds several
// supports shared among their held components (absent, Fixed, one-way in
// contact): the master keeps what it holds; what it cannot hold goes to the
// group's other supports, first as moments they hold about the same axes,
// then as the smallest reactions that carry the rest. Each support of such a
// group is left with a wrench only in components it holds, and together they
// balance the group whenever its held components can, on the geometry
// `statics` names (`u` the displacements, read only for Displaced). Errors
// of the rigid graph pass unchanged.
[[nodiscard]] std::expected<void, std::string> share_rigid_group_reactions(const KELD& doc, WrenchMap& wrenches,
                                                                          const Eigen::VectorXd& rs,
                                                                          const support_utils::ReleasedDofs& released,
                                                                          GroupStatics statics,
                                                                          const Eigen::VectorXd& u);

// What a one-way support component reports: its balance clamped to the
// sign it can carry, or the balance as solved (for the contact update,
// which must see a wrong-sign reaction to release the support).
enum class OneWayReactions : std::uint8_t { Clamped, AsSolved };

// Whether member `m` carries end forces into the nodal balance: every
// member but a Rigid one (it carries its force as a link, which the roll-up
// stands for) and a tie or strut that `active` marks idle (a member it does
// not list counts as engaged).
[[nodiscard]] bool carries_end_forces(const Member& m, const assembly::ActiveMap& active);

// The axes the solve resolved span loads on: the members' undeformed axes
// (first order, P-delta), or their current chords at u (corotational).
enum class SpanLoadAxes : std::uint8_t { Undeformed, CurrentChords };

// The reaction vector from member and plate results already recovered from
// `u`: the balance of every supported node, each component by its support
// condition (held and absent: the balance; Free: 0; Spring or curve: rs;
// one-way: as `one_way` says). The balance of a node is the end forces of
// the members and plates there less the `external` wrenches applied there,
// less the equivalent end forces of the span loads of `span_loads` on the
// members that carry no end forces (their end forces would have brought
// them): each load as the load vector of the solve took it, shared out
// between a hinged member's ends in `hinges`, and on `CurrentChords` with
// the change the corotational solve adds as the member turns, so that the
// ends share each load as they did in that solve. A member in the balance
// needs nothing of its span loads here. The wrenches of rigid groups are
// rolled up and shared on the geometry `statics` names.
[[nodiscard]] std::expected<Eigen::VectorXd, std::string> reaction_vector_from_member_results(
    const KELD& doc, const WrenchMap& external, const loads::LoadSelection& span_loads,
    const loads::HingeLoadState& hinges, SpanLoadAxes span_load_axes, GroupStatics statics, const Eigen::VectorXd& u,
    const assembly::ActiveMap& active, const results::MemberResultMap& member_results,
    const std::map<std::uint32_t, PlateResult>& plate_results, OneWayReactions one_way,
    const support_utils::SupportReactionMap& support_forces, const support_utils::ReleasedDofs& released);

// The reaction vector of an operator residual, the path of models whose
// stiffness is not all member end forces: R = K·u - f with K the stiffness
// *without* support springs, so that a held component reports its reaction
// and a spring component its own -k·u (the springs inside the operator
// would make its residual vanish there). Spring components are then set to
// rs exactly. The operator itself (K plus the springs on their diagonal
// entries) gives the same vector bit for bit unless a warping component has
// a spring: its row is not overwritten. K must be square of u's length and f
// of the same length. Where rigid members are eliminated (LinearMpc) K holds
// no link; where they are stiff stand-ins (RigidMember) the stand-ins' end
// forces are taken out of the residual. Either way the residuals of each
// rigid group's nodes are then its balances: they are rolled up and shared
// as the composition does, and the group's supports report them by their
// conditions, so a model reports its groups' reactions alike with and
// without plates. Errors of the rigid graph, of the stand-ins and of the
// spring resolution pass unchanged.
[[nodiscard]] std::expected<Eigen::VectorXd, std::string> reaction_vector_from_residual(
    const KELD& doc, const sparse::SparseMatrix& k, const Eigen::VectorXd& u, const Eigen::VectorXd& f,
    const support_utils::ReleasedDofs& released);

}  // namespace keld::reactions
