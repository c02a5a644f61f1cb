#pragma once
// What the engine reports for one member in one load case, combination,
// seismic run or mode.
//
// The ten end-force, envelope and end-displacement blocks are optional: a
// block is none when result recovery did not compute it or the result filter
// removed it at the end of a calculation. They are written only when present
// and read as none when absent or null.
//
// Axes: `start_node_forces`, `end_node_forces`, `maximums`, `minimums` and
// the deflected shape are global; every `local_*` block and both section-force
// lists are in the member's local axes. Values are SI while the engine works
// on them and in the document's units once results have been converted back.
//
// Every block and list is owned by value: a copy of a MemberResult is deep.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "models/geometry/vector3.h"
#include "models/results/node_results.h"
#include "models/results/section_forces.h"

namespace keld {

// One point of the deflected shape: `x_frac` along the member (0 at the
// start node, 1 at the end node) and the translation there, global axes,
// document length unit.
struct MemberDisplacementSample {
  double x_frac = 0.0;
  Vector3 displacement;

  bool operator==(const MemberDisplacementSample&) const = default;
};

struct MemberResult {
  // The optional blocks. Code that may meet an absent block (writing, unit
  // conversion, the result filter) tests these directly; the accessors of
  // the same names without `_block` require the block to be present.
  std::optional<NodeForces> start_node_forces_block;
  std::optional<NodeForces> end_node_forces_block;
  std::optional<NodeForces> maximums_block;   // component-wise maxima along the member
  std::optional<NodeForces> minimums_block;   // component-wise minima along the member
  std::optional<NodeForces> local_start_forces_block;
  std::optional<NodeForces> local_end_forces_block;
  std::optional<NodeForces> local_maximums_block;
  std::optional<NodeForces> local_minimums_block;
  std::optional<NodeDisplacement> local_displacement_start_node_block;
  std::optional<NodeDisplacement> local_displacement_end_node_block;

  // Internal forces at interior sections (for an ordinary member: x_frac
  // 0.25, 0.5 and 0.75).
  std::vector<SectionForce> section_forces;
  // Internal forces from x_frac 0 to x_frac 1; see make_internal_force_series.
  std::vector<SectionForce> internal_force_series;
  // Deflected shape, filled only on request; empty otherwise.
  std::vector<MemberDisplacementSample> member_displacements;
  std::optional<MemberDisplacementSample> member_displacement_peak;

  // Accessors of the blocks. Precondition: the block is present; an absent
  // one throws std::logic_error naming the block.
  [[nodiscard]] const NodeForces& start_node_forces() const;
  [[nodiscard]] const NodeForces& end_node_forces() const;
  [[nodiscard]] const NodeForces& maximums() const;
  [[nodiscard]] const NodeForces& minimums() const;
  [[nodiscard]] const NodeForces& local_start_forces() const;
  [[nodiscard]] const NodeForces& local_end_forces() const;
  [[nodiscard]] const NodeForces& local_maximums() const;
  [[nodiscard]] const NodeForces& local_minimums() const;
  [[nodiscard]] const NodeDisplacement& local_displacement_start_node() const;
  [[nodiscard]] const NodeDisplacement& local_displacement_end_node() const;

  // The internal-force series of a member from its local end forces and the
  // interior samples: an entry at x_frac 0 with `start` as given, the samples
  // unchanged and in their order (neither checked nor sorted), and an entry
  // at x_frac 1 with `end` negated. End forces act on the member at its
  // nodes, so the internal force just inside the end is the opposite of the
  // end force, while at the start the two coincide.
  [[nodiscard]] static std::vector<SectionForce> make_internal_force_series(
      const NodeForces& start, std::span<const SectionForce> samples, const NodeForces& end);

  bool operator==(const MemberResult&) const = default;
};

}  // namespace keld
