/*
 * Builds the influence vector in two passes over the cached DOF layout: the regular node DOFs
 * first, then the extra released ones.
 */
#include "analysis/seismic_analysis/influence_vector.h"

#include <cstddef>
#include <cstdint>
#include <memory>

#include "analysis/assembly/document_layout.h"
#include "functions/dof_layout/dof_layout.h"
#include "functions/dof_layout/node_dof_index.h"

namespace keld::seismic_analysis {

Eigen::VectorXd influence_vector(const KELD& model, SeismicDirection direction) {
  const std::shared_ptr<const dof_layout::DofLayout> layout = assembly::cached_layout(model);
  const auto axis = static_cast<unsigned>(direction);
  Eigen::VectorXd r = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(layout->number_of_dofs()));
  // Node DOFs lie in equal blocks, so starting at the axis and stepping by the block size meets
  // that translation node by node.
  for (std::uint64_t d = axis; d < layout->node_dofs(); d += dof_layout::kNodeDofCount) {
    r(static_cast<Eigen::Index>(d)) = 1.0;
  }
  for (const dof_layout::ReleasedDof& extra : layout->released()) {
    // Block 0 holds the translations; a released rotation keeps its zero.
    if (extra.block != 0) continue;
    r(static_cast<Eigen::Index>(extra.index)) = extra.along(static_cast<std::size_t>(axis));
  }
  return r;
}

}  // namespace keld::seismic_analysis
