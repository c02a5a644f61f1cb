#include "analysis/contact/contact_update.h"

#include <cstdint>
#include <memory>

#include <Eigen/Core>

#include "analysis/assembly/document_layout.h"
#include "analysis/contact/one_way_supports.h"
#include "analysis/reactions/support_reactions.h"
#include "functions/dof_layout/dof_layout.h"

namespace keld::contact {

namespace {

Eigen::VectorXd displacement_vector(const KELD& doc, const Results& solved) {
  const std::shared_ptr<const dof_layout::DofLayout> layout = assembly::cached_layout(doc);
  Eigen::VectorXd u = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(layout->number_of_dofs()));
  const std::uint64_t node_dofs = layout->node_dofs();
  for (const auto& [id, d] : solved.displacement_nodes) {
    if (id == 0 || 7 * static_cast<std::uint64_t>(id) > node_dofs) continue;
    const Eigen::Index base = static_cast<Eigen::Index>(7 * (static_cast<std::uint64_t>(id) - 1));
    u[base + 0] = d.dx;
    u[base + 1] = d.dy;
    u[base + 2] = d.dz;
    u[base + 3] = d.rx;
    u[base + 4] = d.ry;
    u[base + 5] = d.rz;
    u[base + 6] = d.warp;
  }
  assembly::restore_released_dofs(doc, solved, u);
  return u;
}

}  // namespace

std::expected<bool, std::string> update_contact_after_solve(KELD& doc, const Results& solved, ResultType kind,
                                                            bool second_order) {
  const Eigen::VectorXd u = displacement_vector(doc, solved);
  auto composed = reactions::compose_support_reaction_vector_equilibrium_with_forces(
      doc, kind, u, doc.runtime.tie_strut_active_map, second_order, false, false, {},
      doc.runtime.member_hinge_forces);
  if (!composed) return std::unexpected(std::move(composed.error()));
  return update_released_one_way_dofs(doc, u, composed->reactions);
}

}  // namespace keld::contact
