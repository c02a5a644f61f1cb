#pragma once
// Filling the blocks of a MemberResult from element vectors: end forces,
// end displacements, the envelopes over them and the results of a beam and
// of an axial member.
//
// Element vectors are in element DOF order (functions/dofs/element_dofs.h):
// entries 0..6 belong to the start, 7..13 to the end.

#include <span>
#include <vector>

#include <Eigen/Core>

#include "functions/dofs/element_dofs.h"
#include "functions/elements/axial_recovery.h"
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

// Multiplies the force triple and the moment triple of every sample by r;
// bw is left as it is.
void rotate_section_forces(std::span<SectionForce> samples, const Eigen::Matrix3d& r);

// The result of a beam: local end forces (output axes), global end forces
// (at the nodes), local end displacements and the section samples; the
// envelopes over them; the internal-force series when `with_series` (the
// local start forces at 0, the samples, the local end forces negated at 1),
// else an empty series.
[[nodiscard]] MemberResult beam_member_result(const dofs::Vector14& local_forces, const dofs::Vector14& global_forces,
                                              const dofs::Vector14& local_displacements,
                                              std::vector<SectionForce> section_forces, bool with_series);

// The result of an axial member (Truss, Tension, Compression, Cable) from
// its end forces and its local end displacements (zero for a cable): every
// block present, envelopes over the end vectors, no section forces, no
// series.
[[nodiscard]] MemberResult axial_member_result(const elements::AxialEndForces& forces,
                                               const dofs::Vector14& local_displacements);

// A result with the ten force and displacement blocks present and every
// component 0, the lists empty and no peak: what a member that carries
// nothing reports.
[[nodiscard]] MemberResult zero_member_result();

}  // namespace keld::results
