#pragma once
// The state the static solves carry from one solve to the next: what a solve
// starts from besides the model, and what it leaves for the solves after it.
// The caller owns it and hands it to each solve; the document holds the
// model and the results only.
//
// A parallel task works on its own copy, so that the tasks never meet;
// `SolverState{}` is the state before any solve (every one-way support
// engaged, no hinge forces known, every hinge at its empty memory, the
// self-weight loads unscaled, no load case solved).

#include <string>
#include <unordered_map>

#include <Eigen/Core>

#include "functions/hinge_and_release_operations/hinge_state.h"
#include "functions/support_utils/support_springs.h"
#include "models/members/hinge_secant_state.h"

namespace keld::solver_state {

// The final displacements of the load cases solved so far (one entry per DOF
// of the layout), by the name each case's result is stored under: the
// case's own name, or a numbered one when an earlier result took it. Found
// by a case's name, as a combination's term looks it up, the first solved
// case of that name answers.
using CaseDisplacements = std::unordered_map<std::string, Eigen::VectorXd>;

struct SolverState {
  // Forces in each member's hinges at the last solved state (start, end):
  // they set the modes of curve hinges in the span loads of the next solve.
  hinge_and_release_operations::HingeForceMap member_hinge_forces;
  // Secants in use and latched failures of the curve hinges.
  HingeSecantState hinge_secant_state;
  // Global DOFs of one-way support components currently lifted off.
  support_utils::ReleasedDofs released_contact_dofs;
  // Factor on the self-weight loads: a combination's factor of the
  // self-weight case while that combination is solved to second order.
  double self_weight_factor = 1.0;
  // What the load cases ended in: the combinations start from their
  // factored sum.
  CaseDisplacements case_displacements;
};

}  // namespace keld::solver_state
