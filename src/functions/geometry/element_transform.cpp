/*
 * Condenses a member's local matrix while it is still in local axes, then turns it to global axes
 * and shifts it to the nodes; a failed condensation ends the chain early.
 */
#include "functions/geometry/element_transform.h"

#include <fmt/format.h>

namespace keld::geometry {

std::expected<dofs::Matrix14, std::string> local_to_global_from_positions(
    const Member& member, const Vec3& start, const Vec3& end, const Eigen::Ref<const Eigen::MatrixXd>& local_k,
    const hinge_and_release_operations::EndModes& modes, const hinge_and_release_operations::ReleaseFrames& frames) {
  // Coincident work points throw here; they do not come back as an error value.
  const dofs::Matrix14 t = geometry::calculate_transformation_matrix_3d_from_positions(start, end, member.rotation_angle);
  const Eigen::Matrix3d lambda = hinge_and_release_operations::member_rotation(t);
  auto condensed = hinge_and_release_operations::condense_local_beam_k(local_k, modes, frames, lambda);
  if (!condensed) return std::unexpected(fmt::format("{} [member {}]", condensed.error(), member.id));
  dofs::Matrix14 k_global = t.transpose() * *condensed * t;
  if (member.has_offset()) {
    // The arms are the undeformed offsets, also on a displaced chord.
    const dofs::Matrix14 o = geometry::build_offset_transformation(member);
    // eval() finishes the product in a temporary before k_global, one of its factors, is
    // overwritten.
    k_global = (o.transpose() * k_global * o).eval();
  }
  return k_global;
}

}  // namespace keld::geometry
