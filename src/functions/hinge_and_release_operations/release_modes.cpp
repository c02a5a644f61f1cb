/*
 * Turns the hinges at a member's two ends into the modes of its fourteen end DOFs. For each of
 * DOFs 0 to 5 the hinge curve is asked first, and the release value decides only when the curve
 * answers `NoCurve`; warping goes straight to its release value. The entry without forces runs the
 * same path with null forces and empty memories. Finished modes can then be turned into a diagonal
 * matrix of the translational springs.
 */
#include "functions/hinge_and_release_operations/release_modes.h"

#include <cmath>

namespace keld::hinge_and_release_operations {

AxisMode axis_mode_from_option(const std::optional<double>& value) {
  if (!value) return AxisMode::held();
  if (*value > 0.0) return AxisMode::spring(*value);
  return AxisMode::released();
}

AxisMode resolve_axis_mode(const MemberHinge& hinge, std::size_t dof, const HingeForces* forces,
                           const HingeDofMemory& memory) {
  const AxisMode from_curve = curve_axis_mode_with_memory(hinge, dof, forces, memory);
  // `NoCurve` must stop here: it is not an end mode, and `released_dofs` throws std::logic_error
  // on meeting it.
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
      // Rotations count from 0 in their triple: dof 4 goes to rotations[1], which is local DOF 4
      // at the start and 11 at the end.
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
  // The member id 0 is only a filler, since without a state no memory is looked up.
  return modes_from_single_ends_with_forces(start_hinge, end_hinge, nullptr, nullptr, std::nullopt, 0);
}

dofs::Matrix14 build_local_truss_translational_spring_k(const EndModes& modes) {
  dofs::Matrix14 k = dofs::Matrix14::Zero();
  const auto place = [&k](const AxisModeTriple& translations, int first_dof) {
    for (int axis = 0; axis < 3; ++axis) {
      const AxisMode& mode = translations[static_cast<std::size_t>(axis)];
      // fmax drops a NaN stiffness in favour of 0.
      if (mode.kind == AxisMode::Kind::Spring) k(first_dof + axis, first_dof + axis) = std::fmax(mode.stiffness, 0.0);
    }
  };
  place(modes.start_translations, 0);
  // The end begins at 7 because DOF 6 is the start's warping.
  place(modes.end_translations, 7);
  return k;
}

}  // namespace keld::hinge_and_release_operations
