/*
 * Builds member results by splitting element vectors into their two ends, storing the blocks and
 * then deriving the envelopes from what was stored. The order matters: the envelopes and the
 * internal-force series read back from the result, so end blocks and section samples must be in
 * place first. Samples that need turning into other axes have to be turned before they are handed
 * over, since the local envelopes are taken from them as they are.
 */
#include "functions/results/member_result_blocks.h"

#include <cmath>
#include <utility>

namespace keld::results {

namespace {

// An axial member's end force has three components, so moments and bimoment are written as 0.
NodeForces translational(const Eigen::Vector3d& v) { return NodeForces{v.x(), v.y(), v.z(), 0.0, 0.0, 0.0, 0.0}; }

// Comparisons with NaN are false, so without these tests the outcome would depend on operand
// order. max_of(NaN, 3) gives 3; two NaN operands give NaN.
double max_of(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? b : a;
}

double min_of(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b < a ? b : a;
}

// The braces fill NodeForces by position, so the order fx, fy, fz, mx, my, mz, bw must match its
// declaration.
template <class Op>
NodeForces componentwise(const NodeForces& a, const NodeForces& b, Op op) {
  return {op(a.fx, b.fx), op(a.fy, b.fy), op(a.fz, b.fz), op(a.mx, b.mx),
          op(a.my, b.my), op(a.mz, b.mz), op(a.bw, b.bw)};
}

}  // namespace

NodeForces end_forces(const dofs::Vector14& f, End end) {
  const int o = end == End::Start ? 0 : dofs::kDofsPerEnd;
  return {f(o), f(o + 1), f(o + 2), f(o + 3), f(o + 4), f(o + 5), f(o + 6)};
}

NodeDisplacement end_displacements(const dofs::Vector14& u, End end) {
  const int o = end == End::Start ? 0 : dofs::kDofsPerEnd;
  return {u(o), u(o + 1), u(o + 2), u(o + 3), u(o + 4), u(o + 5), u(o + 6)};
}

NodeForces component_max(const NodeForces& a, const NodeForces& b) { return componentwise(a, b, max_of); }
NodeForces component_min(const NodeForces& a, const NodeForces& b) { return componentwise(a, b, min_of); }

// The samples widen only the local envelope. With a local fy of 5 at both ends and a sample of 0
// at midspan, the local maximum is 5 and the local minimum 0, while the global envelope still sees
// just the ends.
void set_envelopes(MemberResult& result) {
  result.set_maximums_block(component_max(result.start_node_forces(), result.end_node_forces()));
  result.set_minimums_block(component_min(result.start_node_forces(), result.end_node_forces()));
  NodeForces local_max = component_max(result.local_start_forces(), result.local_end_forces());
  NodeForces local_min = component_min(result.local_start_forces(), result.local_end_forces());
  for (const SectionForce& s : result.section_forces()) {
    local_max = component_max(local_max, s.forces);
    local_min = component_min(local_min, s.forces);
  }
  result.set_local_maximums_block(local_max);
  result.set_local_minimums_block(local_min);
}

MemberResult axial_member_result(const elements::AxialEndForces& forces, const dofs::Vector14& local_displacements) {
  MemberResult r;
  r.set_start_node_forces_block(translational(forces.global_start));
  r.set_end_node_forces_block(translational(forces.global_end));
  r.set_local_start_forces_block(translational(forces.local_start));
  r.set_local_end_forces_block(translational(forces.local_end));
  r.set_local_displacement_start_node_block(end_displacements(local_displacements, End::Start));
  r.set_local_displacement_end_node_block(end_displacements(local_displacements, End::End));
  // Comes after the four end blocks it reads; with no samples, the local envelope also spans just
  // the two ends.
  set_envelopes(r);
  return r;
}

// Each block is set explicitly so that readers find zeros instead of an absent block. The
// envelopes of zeros are zero, so set_envelopes is not needed.
MemberResult zero_member_result() {
  MemberResult r;
  r.set_start_node_forces_block(NodeForces{});
  r.set_end_node_forces_block(NodeForces{});
  r.set_maximums_block(NodeForces{});
  r.set_minimums_block(NodeForces{});
  r.set_local_start_forces_block(NodeForces{});
  r.set_local_end_forces_block(NodeForces{});
  r.set_local_maximums_block(NodeForces{});
  r.set_local_minimums_block(NodeForces{});
  r.set_local_displacement_start_node_block(NodeDisplacement{});
  r.set_local_displacement_end_node_block(NodeDisplacement{});
  return r;
}

// Both products are complete before any field is overwritten, because each turned component mixes
// all three old ones. A quarter turn taking y to z moves fy = 4 into fz and leaves fy at 0.
void rotate_section_forces(std::span<SectionForce> samples, const Eigen::Matrix3d& r) {
  for (SectionForce& s : samples) {
    NodeForces& f = s.forces;
    const Eigen::Vector3d force = r * Eigen::Vector3d{f.fx, f.fy, f.fz};
    const Eigen::Vector3d moment = r * Eigen::Vector3d{f.mx, f.my, f.mz};
    f.fx = force.x();
    f.fy = force.y();
    f.fz = force.z();
    f.mx = moment.x();
    f.my = moment.y();
    f.mz = moment.z();
  }
}

MemberResult beam_member_result(const dofs::Vector14& local_forces, const dofs::Vector14& global_forces,
                                const dofs::Vector14& local_displacements, std::vector<SectionForce> section_forces,
                                bool with_series) {
  MemberResult r;
  r.set_start_node_forces_block(end_forces(global_forces, End::Start));
  r.set_end_node_forces_block(end_forces(global_forces, End::End));
  r.set_local_start_forces_block(end_forces(local_forces, End::Start));
  r.set_local_end_forces_block(end_forces(local_forces, End::End));
  r.set_local_displacement_start_node_block(end_displacements(local_displacements, End::Start));
  r.set_local_displacement_end_node_block(end_displacements(local_displacements, End::End));
  // Moved in before the envelopes and the series, which read the samples from the result; the
  // parameter must not be used after this.
  r.set_section_forces(std::move(section_forces));
  set_envelopes(r);
  if (with_series) {
    r.set_internal_force_series(
        MemberResult::make_internal_force_series(r.local_start_forces(), r.section_forces(), r.local_end_forces()));
  }
  return r;
}

}  // namespace keld::results
