#pragma once
// What the solvers keep with a document while one calculation runs: caches
// and the state of the nonlinear iterations. Never written to JSON.
//
// A copy (a parallel task's own document) copies every field; the cached
// DOF layout and the symbolic factorisation are shared read-only, since they
// never change once built. `RuntimeState{}` is the state of a document that
// has not been solved.

#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "base/hashing.h"
#include "models/keld/model_caches.h"
#include "models/members/hinge_secant_state.h"

namespace keld {

struct RuntimeState {
  ComboSymbolicCache combo_symbolic;
  // Nodes appended by the last meshing of plate surfaces.
  std::unordered_set<std::uint32_t, base::SeededHash<std::uint32_t>> generated_plate_node_ids;
  // Factor on the self-weight loads (a combination's factor of the
  // self-weight case while that combination is solved to second order).
  double self_weight_factor = 1.0;
  // Global DOFs of one-way support components currently lifted off.
  std::unordered_set<std::uint64_t, base::SeededHash<std::uint64_t>> released_contact_dofs;
  // Forces in each member's hinges at the last solved state: start, end.
  std::unordered_map<std::uint32_t, std::array<std::array<double, 6>, 2>, base::SeededHash<std::uint32_t>>
      member_hinge_forces;
  HingeSecantState hinge_secant_state;
  DofLayoutCache dof_layout_cache;
  // Whether member-result blocks that the result filter will remove are
  // still read after the record is built (to merge split members, to fill
  // result requests); when not, records drop them as they are built.
  bool keep_unemitted_member_blocks = true;
};

}  // namespace keld
