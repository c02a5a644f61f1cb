#pragma once
// What a document keeps besides its JSON fields while one calculation runs:
// caches derived from the model and a switch of the result building. Never
// written to JSON. The state that solves carry from one to the next is not
// here: the caller holds it (analysis/solver_state/solver_state.h).
//
// A copy copies every field; the cached DOF layout and the symbolic
// factorisation are shared read-only, since they never change once built.
// `RuntimeState{}` is the state of a freshly read document.

#include <cstdint>
#include <unordered_set>

#include "base/hashing.h"
#include "models/keld/model_caches.h"

namespace keld {

struct RuntimeState {
  ComboSymbolicCache combo_symbolic;
  // Nodes appended by the last meshing of plate surfaces.
  std::unordered_set<std::uint32_t, base::SeededHash<std::uint32_t>> generated_plate_node_ids;
  // Plate elements appended by the last meshing of plate surfaces.
  std::unordered_set<std::uint32_t, base::SeededHash<std::uint32_t>> generated_plate_element_ids;
  // Nodes appended where members were cut at their interior point loads.
  std::unordered_set<std::uint32_t, base::SeededHash<std::uint32_t>> generated_split_node_ids;
  DofLayoutCache dof_layout_cache;
  // Whether the analysis option `pdelta_suppress_axes` holds the axes that
  // `pdelta_mode` IN_PLANE_ONLY chose (the second-order solve fills it in),
  // not axes the document gave.
  bool pdelta_axes_chosen = false;
  // Whether member-result blocks that the result filter will remove are
  // still read after the record is built (to merge split members, to fill
  // result requests); when not, records drop them as they are built.
  bool keep_unemitted_member_blocks = true;
  // Whether the design checks will read members' local end forces, section
  // forces and local end displacements: records built while trimming keep
  // those too, and the result filter removes them once the checks have run.
  bool member_blocks_for_checks = false;
};

}  // namespace keld
