#pragma once

// Where a residual force vector is large: its largest rows named by node,
// component and the kinds of members meeting there, and the model measures
// used for that (median member length, short-member threshold, element
// family). Called on failure and diagnostic paths only.
//
// Member length here is the distance between the start and end nodes' coordinates
// (end offsets not included).

#include <cstdint>
#include <span>
#include <string>

#include <Eigen/Core>

#include "functions/dof_layout/assembly_context.h"
#include "models/keld/keld.h"

namespace keld::second_order {

// The diagonal of the axis-aligned box around the nodes; 0 for no nodes or
// one. Coordinates that are not numbers are left out (an axis without any
// number spans nothing).
[[nodiscard]] double model_extent(std::span<const Node> nodes);

// The upper median of the lengths of members whose two nodes exist (all
// member types; element count / 2 after an ascending sort); 0 without any.
[[nodiscard]] double median_member_length(const KELD& model);

// median_member_length / 50.
[[nodiscard]] double short_member_threshold(const KELD& model);

// 0 rigid (any Rigid member), 1 short (length below the threshold), 2 other
// (a length at or above it, not a number, or not measurable).
[[nodiscard]] std::uint8_t element_family(const Member& member, const dof_layout::AssemblyContext& context,
                                          double threshold);

// The ten largest rows of `r` (by magnitude, ties in index order, NaN rows
// first) as
// "node {} {} |r|={:.3e} (rigid {}, short {}, other {})" or
// "released dof {} |r|={:.3e}", joined by "; ".
[[nodiscard]] std::string describe_residual_rows(const KELD& model, const Eigen::Ref<const Eigen::VectorXd>& r,
                                                 const dof_layout::AssemblyContext& context);

}  // namespace keld::second_order
