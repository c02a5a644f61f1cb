#include "functions/hinge_and_release_operations/release_modes.h"

#include <fmt/format.h>

namespace keld::hinge_and_release_operations {

AxisMode axis_mode_from_option(const std::optional<double>& value) {
  if (!value) return AxisMode::held();
  if (*value > 0.0) return AxisMode::spring(*value);
  return AxisMode::released();
}

AxisMode resolve_axis_mode(const MemberHinge& hinge, std::size_t dof, const HingeForces* forces,
                           const HingeDofMemory& memory) {
  const AxisMode from_curve = curve_axis_mode_with_memory(hinge, dof, forces, memory);
  if (from_curve.kind != AxisMode::Kind::NoCurve) return from_curve;
  return axis_mode_from_option(hinge.release_value(dof));
}

EndModes modes_from_single_ends_with_forces(const MemberHinge* start_hinge, const MemberHinge* end_hinge,
                                            const HingeForces* start_forces, const HingeForces* end_forces,
                                            std::optional<HingeStateRef> state, std::uint32_t member_id) {
  EndModes modes;
  const auto end_modes = [&](const MemberHinge* hinge, const HingeForces* forces, bool at_end,
                             AxisModeTriple& translations, AxisModeTriple& rotations, AxisMode& warping) {
    if (hinge == nullptr) return;  // all held
    for (std::size_t dof = 0; dof < 6; ++dof) {
      const HingeDofMemory memory = state ? state->memory(member_id, at_end, dof) : HingeDofMemory{};
      AxisMode& slot = dof < 3 ? translations[dof] : rotations[dof - 3];
      slot = resolve_axis_mode(*hinge, dof, forces, memory);
    }
    warping = axis_mode_from_option(hinge->rotational_release_warp);
  };
  end_modes(start_hinge, start_forces, false, modes.start_translations, modes.start_rotations, modes.start_warping);
  end_modes(end_hinge, end_forces, true, modes.end_translations, modes.end_rotations, modes.end_warping);
  return modes;
}

EndModes modes_from_single_ends(const MemberHinge* start_hinge, const MemberHinge* end_hinge) {
  return modes_from_single_ends_with_forces(start_hinge, end_hinge, nullptr, nullptr, std::nullopt, 0);
}

}  // namespace keld::hinge_and_release_operations

namespace keld::geometry {

std::expected<Matrix14, std::string> local_to_global_from_positions(
    const Member& member, const Point3& start, const Point3& end, const Eigen::Ref<const Eigen::MatrixXd>& local_k,
    const EndModes& modes, const hinge_and_release_operations::ReleaseFrames& frames) {
  const Matrix14 t = member::calculate_transformation_matrix_3d_from_positions(start, end, member.rotation_angle);
  const Eigen::Matrix3d lambda = hinge_and_release_operations::member_rotation(t);
  auto condensed = hinge_and_release_operations::condense_local_beam_k(local_k, modes, frames, lambda);
  if (!condensed) return std::unexpected(fmt::format("{} [member {}]", condensed.error(), member.id));
  Matrix14 k_global = t.transpose() * *condensed * t;
  if (member.has_offset()) {
    // The arms are the undeformed offsets, also on a displaced chord.
    const Matrix14 o = member::build_offset_transformation(member);
    k_global = (o.transpose() * k_global * o).eval();
  }
  return k_global;
}

}  // namespace keld::geometry
