/*
 * Turns a solved state into a decision on the one-way supports. The displacements are first put in
 * reported form, the support reactions are composed from that same vector, and both go to
 * update_released_one_way_dofs, which edits the released set. The entry for whole solves unpacks
 * its SolvedState and hands over the set held in the solver state.
 */
#include "analysis/contact/contact_update.h"

#include <cstdint>
#include <memory>

#include <Eigen/Core>

#include "analysis/assembly/document_layout.h"
#include "analysis/contact/one_way_supports.h"
#include "analysis/reactions/support_reactions.h"
#include "analysis/results/results_record.h"
#include "functions/dof_layout/dof_layout.h"

namespace keld::contact {

std::expected<bool, std::string> update_contact_at_state(const KELD& doc, const solver_state::SolverState& state,
                                                        support_utils::ReleasedDofs& released,
                                                        const Eigen::VectorXd& u_full,
                                                        const assembly::ActiveMap& active,
                                                        const hinge_and_release_operations::HingeForceMap& hinge_forces,
                                                        ResultType kind, bool second_order) {
  const Eigen::VectorXd u = results::reported_displacement_vector(doc, u_full, true);
  // An engaged support that pulls must show its wrong-signed reaction here, since that sign is
  // what releases it; clamped reactions would keep it engaged. `released` may be the set inside
  // `state`, so the reactions are composed to the end before that set is edited.
  auto composed = reactions::compose_support_reaction_vector_equilibrium_with_forces(
      doc, state, kind, u, active, results::SolvedAs{.second_order = second_order},
      reactions::OneWayReactions::AsSolved, {}, hinge_forces);
  if (!composed) return std::unexpected(std::move(composed.error()));
  return update_released_one_way_dofs(doc, released, u, composed->reactions);
}

std::expected<bool, std::string> update_contact_after_solve(const KELD& doc, solver_state::SolverState& state,
                                                            const solver_state::SolvedState& solved, ResultType kind,
                                                            bool second_order) {
  return update_contact_at_state(doc, state, state.released_contact_dofs, solved.displacements, solved.active,
                                 solved.hinge_forces, kind, second_order);
}

}  // namespace keld::contact
