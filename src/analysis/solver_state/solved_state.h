#pragma once
// What one static solve of a load case or combination hands back: its
// record, not yet stored, and the state it ended in. The one-way contact iteration
// judges the supports on it, rather than reading the state back from the
// document or from the stored record.

#include <Eigen/Core>

#include "analysis/assembly/global_stiffness.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "models/results/results.h"

namespace keld::solver_state {

struct SolvedState {
  // The record of the solve, named as the solve was asked to name it.
  Results result;
  // The final displacements, one entry per DOF of the layout.
  Eigen::VectorXd displacements;
  // The final engagement of the tension-only and compression-only members.
  assembly::ActiveMap active;
  // The forces in the members' hinges at the final state; a first-order
  // solve knows none.
  hinge_and_release_operations::HingeForceMap hinge_forces;
};

}  // namespace keld::solver_state
