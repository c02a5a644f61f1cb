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

std::expected<bool, std::string> update_contact_after_solve(const KELD& doc, solver_state::SolverState& state,
                                                            const solver_state::SolvedState& solved, ResultType kind,
                                                            bool second_order) {
  const Eigen::VectorXd u = results::reported_displacement_vector(doc, solved.displacements, true);
  auto composed = reactions::compose_support_reaction_vector_equilibrium_with_forces(
      doc, state, kind, u, solved.active, results::SolvedAs{.second_order = second_order},
      reactions::OneWayReactions::AsSolved, {}, solved.hinge_forces);
  if (!composed) return std::unexpected(std::move(composed.error()));
  return update_released_one_way_dofs(doc, state.released_contact_dofs, u, composed->reactions);
}

}  // namespace keld::contact
