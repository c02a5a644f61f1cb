#pragma once
// Filling the blocks of a MemberResult from element vectors: end forces,
// end displacements and the envelopes over them.
//
// Element vectors are in element DOF order (functions/dofs/element_dofs.h):
// entries 0..6 belong to the start, 7..13 to the end.

#include <span>

#include <Eigen/Core>

#include "functions/dofs/element_dofs.h"
#include "models/results/member_result.h"
#include "models/results/node_results.h"
#include "models/results/section_forces.h"

namespace keld::results {

enum class End { Start, End };

// The seven forces (fx, fy, fz, mx, my, mz, bw) of one end of an element
// force vector.
[[nodiscard]] NodeForces end_forces(const dofs::Vector14& f, End end);
// The seven displacements of one end of an element displacement vector.
[[nodiscard]] NodeDisplacement end_displacements(const dofs::Vector14& u, End end);

// Component-wise maximum and minimum; a NaN operand is passed over (of two
// values, when one is NaN the other is taken).
[[nodiscard]] NodeForces component_max(const NodeForces& a, const NodeForces& b);
[[nodiscard]] NodeForces component_min(const NodeForces& a, const NodeForces& b);

// Sets `maximums` / `minimums` over the two global end blocks and
// `local_maximums` / `local_minimums` over the two local end blocks and
// every entry of `section_forces`. The four end blocks must be present.
void set_envelopes(MemberResult& result);

// A result with the ten force and displacement blocks present and every
// component 0, the lists empty and no peak: what a member that carries
// nothing reports.
[[nodiscard]] MemberResult zero_member_result();

}  // namespace keld::results
