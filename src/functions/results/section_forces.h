#pragma once
// Internal forces along a member from its local start forces and its span
// loads.
//
// Sign convention: the value at a fraction x is the force that the part of
// the member before the cut receives from the part after it, in the sign of
// the start end forces (the forces the start node exerts on the member). So
// at x = 0 it equals the start forces, and at x = 1 the end forces negated.
// Local axes; my grows with +fz and mz falls with +fy along the span.

#include <span>
#include <vector>

#include <Eigen/Core>

#include "functions/dofs/element_dofs.h"
#include "functions/results/load_segment.h"
#include "models/results/node_results.h"
#include "models/results/section_forces.h"

namespace keld::results {

// The internal forces at fraction x of a member of length `length` (the
// length the segments were integrated over): the start forces carried along
// the lever arm, plus the resultant and moment of every segment that starts
// before the cut. mx keeps its start value; bw is 0 (the bimoment is not
// carried along the span).
[[nodiscard]] NodeForces section_force_at(const NodeForces& start, std::span<const LoadSegment> segments,
                                          double length, double x);

// The three interior samples, at x_frac 0.25, 0.5 and 0.75 in that order.
[[nodiscard]] std::vector<SectionForce> compute_section_forces(const NodeForces& start,
                                                               std::span<const LoadSegment> segments, double length);

// The internal forces at the interior points where some component peaks
// between the samples above, for the design checks: a member's largest
// moment under a triangular or partial load lies between the quarter
// points. Between the load breakpoints (the ends of every segment) each
// component is a cubic in x, so its extremes lie at the breakpoints or where
// its derivative vanishes; those points are found exactly and kept when a
// component there lies beyond every value at the ends and the three samples
// (by more than round-off). In x order; none without span loads.
//
// `start` and the segments are in the frame the recovery integrates in;
// `frame_to_local` (when given) turns each result into the member's local
// axes, as the section samples are turned. The components looked at are the
// six local ones and, when `principal_angle_deg` is not 0, the shears and
// moments about the principal axes turned by that angle from local y (the
// axes the steel check reads its forces in).
[[nodiscard]] std::vector<SectionForce> span_peaks(const NodeForces& start, std::span<const LoadSegment> segments,
                                                   double length, const Eigen::Matrix3d* frame_to_local,
                                                   double principal_angle_deg);

// The first 14 entries of v (v must hold at least 14; std::logic_error
// otherwise).
[[nodiscard]] dofs::Vector14 local_displacements_from_vector(const Eigen::Ref<const Eigen::VectorXd>& v);

}  // namespace keld::results
