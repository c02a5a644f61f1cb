#include "functions/results/section_forces.h"

#include <algorithm>
#include <cmath>

namespace keld::results {

NodeForces section_force_at(const NodeForces& start, std::span<const LoadSegment> segments, double length,
                            double x) {
  NodeForces f = start;
  // The start shears acting over the lever arm to the cut.
  f.my += length * x * start.fz;
  f.mz -= length * x * start.fy;
  for (const LoadSegment& s : segments) {
    const double a = s.start_frac;
    const double b = s.end_frac;
    if (a >= x) continue;
    if (std::abs(b - a) < kDegenerateSpan) continue;
    const double r = std::min(b, x) - a;  // loaded fraction before the cut
    const double slope = (s.q_end - s.q_start) / (b - a);
    const double resultant = (s.q_start * r + slope * r * r / 2.0) * length;
    const double arm = x - a;
    const double moment = length * length *
                          (s.q_start * (arm * r - r * r / 2.0) + slope * (arm * r * r / 2.0 - r * r * r / 3.0));
    f.fx += resultant * s.dir_x;
    f.fy += resultant * s.dir_y;
    f.fz += resultant * s.dir_z;
    f.my += moment * s.dir_z;
    f.mz -= moment * s.dir_y;
  }
  f.bw = 0.0;
  return f;
}

std::vector<SectionForce> compute_section_forces(const NodeForces& start, std::span<const LoadSegment> segments,
                                                 double length) {
  std::vector<SectionForce> samples;
  samples.reserve(3);
  for (const double x : {0.25, 0.5, 0.75}) samples.push_back({x, section_force_at(start, segments, length, x)});
  return samples;
}

dofs::Vector14 local_displacements_from_vector(const Eigen::Ref<const Eigen::VectorXd>& v) {
  dofs::require_element_vector(v);
  return v.head<dofs::kElementDofs>();
}

}  // namespace keld::results
