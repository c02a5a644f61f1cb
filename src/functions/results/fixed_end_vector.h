#pragma once
// Fixed-end load vectors of member line loads, in local member axes, and the
// load segments kept for integrating internal forces along the span.
//
// A load runs linearly from q0 at fraction a to q1 at fraction b of the
// member length L, along a global direction turned into member axes (not
// normalised). Its equivalent nodal loads are the exact integrals of the
// load over the element's shape functions: linear along the axis, cubic
// Hermite across it. Entries (element DOF order), positive in the load's
// direction:
//   0 / 7     axial           f·L·dx·∫q(1−ξ)   / f·L·dx·∫qξ
//   1, 2 / 8, 9  shear y, z   f·L·d·∫q(1−3ξ²+2ξ³) / f·L·d·∫q(3ξ²−2ξ³)
//   5 / 12    moment about z  +f·L²·dy·∫q(ξ−2ξ²+ξ³) / +f·L²·dy·∫q(ξ³−ξ²)
//   4 / 11    moment about y  −f·L²·dz·(same)
// Torsion and warping entries stay 0. A uniform load q along local y over
// the whole member gives qL/2 at 1 and 8, +qL²/12 at 5 and −qL²/12 at 12.

#include <vector>

#include <Eigen/Core>

#include "functions/dofs/element_dofs.h"
#include "functions/results/load_segment.h"
#include "models/loads/distributed_load.h"

namespace keld::results {

// Adds `load` times `factor` to the fixed-end vector `f0` and appends its
// segment (factored intensities, fractions as given, local direction
// λ · direction). `lambda`: the member's local rotation (rows = local axes
// in global components, the leading 3 × 3 block of its transformation);
// `length`: the length the integrals run over. A load whose span
// |end_frac − start_frac| is below kDegenerateSpan adds nothing and no
// segment. A reversed span integrates with its sign.
void add_line_load(const DistributedLoad& load, double factor, const Eigen::Matrix3d& lambda, double length,
                   dofs::Vector14& f0, std::vector<LoadSegment>& segments);

}  // namespace keld::results
