/*
 * Forces and moments share one helper that adds into the caller's vector in place, differing only
 * in the offset, 0 or 3; repeated loads on a node sum, and a throw leaves the loads before it
 * already added.
 */
#include "functions/dof_layout/node_dof_index.h"
#include "functions/load_assembler/nodal_loads.h"

#include <array>
#include <cstdint>
#include <stdexcept>

#include <fmt/format.h>

namespace keld::load_assembler {

namespace {

// Adds magnitude × direction at DOFs b + offset … b + offset + 2 of node
// `node`.
void add_at_node(std::uint32_t node, int offset, double magnitude, const std::array<double, 3>& direction,
                 Eigen::Ref<Eigen::VectorXd> global) {
  const auto size = static_cast<std::uint64_t>(global.size());
  // Checked once before the loop writes, so a refused node leaves none of its three components
  // behind.
  const std::optional<std::uint64_t> base = dof_layout::node_dofs_within(node, size);
  if (!base) {
    throw std::logic_error(fmt::format("Nodal load on node {} outside the load vector of {} entries.", node, size));
  }
  for (int c = 0; c < 3; ++c) {
    const double d = direction[static_cast<std::size_t>(c)];
    // A moment about Z on node 2 has base 7, offset 3 and c = 2, so it lands on entry 12.
    if (d != 0.0) global[static_cast<Eigen::Index>(*base) + offset + c] += d * magnitude;
  }
}

}  // namespace

void assemble_nodal_loads(std::span<const NodalLoad> loads, Eigen::Ref<Eigen::VectorXd> global) {
  for (const NodalLoad& load : loads) add_at_node(load.node, 0, load.magnitude, load.direction, global);
}

void assemble_nodal_moments(std::span<const NodalMoment> moments, Eigen::Ref<Eigen::VectorXd> global) {
  for (const NodalMoment& moment : moments) add_at_node(moment.node, 3, moment.magnitude, moment.direction, global);
}

}  // namespace keld::load_assembler
