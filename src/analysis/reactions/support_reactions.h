#pragma once
// Support reactions of one solved load case or combination, with the member
// results they were composed from.
//
// Every solve ends here: the first-order solves through
// `first_order_reactions_and_member_results`, the second-order solver, the
// contact update of one-way supports and the seismic runs through the
// composition directly. The reaction vector is in the model's DOF numbering
// (SI, the DOF layout's length; entries nothing writes are 0): at each
// supported node the force and moment that the support applies to the
// structure, global axes. See nodal_equilibrium.h for the rules.

#include <cstdint>
#include <expected>
#include <string>

#include <Eigen/Core>

#include "analysis/assembly/global_stiffness.h"
#include "analysis/reactions/nodal_equilibrium.h"
#include "analysis/results/member_results.h"
#include "analysis/solver_state/solver_state.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "functions/sparse/sparse_matrix.h"
#include "functions/support_utils/support_springs.h"
#include "models/keld/keld.h"
#include "models/results/results.h"

namespace keld::reactions {

struct ReactionsAndMemberResults {
  Eigen::VectorXd reactions;
  results::MemberResultMap member_results;
};

// The reaction vector by nodal equilibrium and the member results it used,
// in the solve's `state` (hinge secants, released one-way components,
// self-weight factor). `solved_as` and `hinge_forces` go to member recovery
// as the solve used them; `one_way` says whether one-way components are
// clamped to their sign (AsSolved only for the contact update, which must
// see a wrong-sign reaction); `support_forces` drive stiffness-curve
// supports (empty for first-order results). Errors of plate recovery, spring
// stiffness resolution and the rigid graph pass unchanged; no partial vector
// is returned.
[[nodiscard]] std::expected<ReactionsAndMemberResults, std::string>
compose_support_reaction_vector_equilibrium_with_forces(
    const KELD& doc, const solver_state::SolverState& state, ResultType kind, const Eigen::VectorXd& u,
    const assembly::ActiveMap& active, results::SolvedAs solved_as, OneWayReactions one_way,
    const support_utils::SupportReactionMap& support_forces,
    const hinge_and_release_operations::HingeForceMap& hinge_forces);

// The composition for a first-order displacement `u` solved under the
// global load vector `f` alone (the seismic loads): the member and plate
// results meet no span loads or plate pressures of any case or combination
// (loads::kNoLoads) and no pretension of ties and struts (it is not in `f`),
// and `f` is the external load of the nodal balance, so that a load on a
// supported node (or on an extra DOF formed there) enters the reactions and
// they sum to minus the applied load.
[[nodiscard]] std::expected<ReactionsAndMemberResults, std::string> compose_support_reactions_under_load_vector(
    const KELD& doc, const solver_state::SolverState& state, const Eigen::VectorXd& f, const Eigen::VectorXd& u,
    const assembly::ActiveMap& active, const support_utils::SupportReactionMap& support_forces,
    const hinge_and_release_operations::HingeForceMap& hinge_forces);

// Whether `first_order_reactions_and_member_results` reads the operator of
// the solve: only models with plate elements take their reactions from the
// residual, so only their solves need to keep it.
[[nodiscard]] bool first_order_reactions_read_operator(const KELD& doc);

// Member results and reactions of a first-order solve, `f` being the load
// vector the solve used. Without plate elements: the composition above (first
// order, one-way components clamped, no support or hinge forces). With plate
// elements: the residual K·u - f of the stiffness without support springs,
// where a spring component reports its own -k·u, and the residuals of rigid
// groups are rolled up to their supports without the links' own forces (see
// `reaction_vector_from_residual`). `solved_operator` is the operator the
// solve factorised for `active` in `state` (support springs included, no
// geometric stiffness), so that K is not assembled a second time; null when
// the solve holds none, and then K is assembled here. The operator differs
// from K only on the diagonal of the spring components, whose rows the
// residual overwrites; a warping spring's row is not overwritten, so with a
// warping spring K is assembled here as well.
[[nodiscard]] std::expected<ReactionsAndMemberResults, std::string> first_order_reactions_and_member_results(
    const KELD& doc, const solver_state::SolverState& state, ResultType kind, const Eigen::VectorXd& f,
    const Eigen::VectorXd& u, const assembly::ActiveMap& active, const sparse::SparseMatrix* solved_operator);

}  // namespace keld::reactions
