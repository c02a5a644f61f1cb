#pragma once
// The DOFs every static, modal, buckling and seismic solve holds at zero.
//
// Two sources:
// - the supports: `Fixed` components, translations and rotations a support
//   leaves without condition, and one-way components without stiffness
//   while in contact (their DOF not in the released set the caller gives);
// - the zero-energy DOFs: those that no element or release spring stiffens,
//   no support holds or springs and no nodal load or moment acts on (node
//   ids no node has, the rotations and warping of nodes only trusses reach,
//   a rotation freed by hinges at every member end). They would make the
//   stiffness matrix singular, so they are held instead of being reported.
//
// Recomputed on every call; nothing is cached but the DOF layout.

#include <cstdint>
#include <expected>
#include <string>
#include <unordered_set>
#include <vector>

#include <Eigen/Core>

#include "base/hashing.h"
#include "functions/support_utils/support_springs.h"
#include "models/keld/keld.h"

namespace keld::constraints {

using DofSet = std::unordered_set<std::uint64_t, base::SeededHash<std::uint64_t>>;

// The held DOFs: ascending, each once. Never fails.
[[nodiscard]] std::expected<std::vector<std::uint64_t>, std::string> collect_constrained_dofs_full(
    const KELD& doc, const support_utils::ReleasedDofs& released);

// The DOFs the supports alone hold (the first source): ascending, each
// once. What the reduced system of the rigid-link elimination holds, which
// drops the zero-energy DOFs nothing needs itself and keeps those a rigid
// link needs.
[[nodiscard]] std::vector<std::uint64_t> collect_support_held_dofs(const KELD& doc,
                                                                   const support_utils::ReleasedDofs& released);

// The zero-energy DOFs of the model, in no particular order. Never fails:
// members and loads naming node ids outside the layout are passed over.
[[nodiscard]] DofSet detect_zero_energy_dofs(const KELD& doc);

// A turn of a node that only member ends released about part of their axes
// reach, and that none of them nor a support holds: `axes` spans it (unit
// columns, global components). It is held among the zero-energy DOFs, about
// a global axis as about one skewed to them, a moment on it included: such
// a moment is no load the structure can carry.
struct FreeTurn {
  std::uint32_t node = 0;
  Eigen::Matrix3Xd axes;
};

// The model's free turns, in no particular order.
[[nodiscard]] std::vector<FreeTurn> free_turns(const KELD& doc);

}  // namespace keld::constraints
