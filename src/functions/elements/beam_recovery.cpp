/*
 * Forms beam end forces where an axial force changes the stiffness. pdelta_end_forces adds the K_g
 * it is given as it stands, so suppress_pdelta_axes has to filter K_g beforehand. Depending on the
 * axial modes it hands K + K_g whole to recover_member_end_forces_local, or recovers the elastic
 * part alone and adds the geometric part itself. corotational_axial_force works on its own, and
 * nothing is kept between calls.
 */
#include "functions/elements/beam_recovery.h"

#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include <spdlog/spdlog.h>

#include "functions/elements/end_force_recovery.h"

namespace keld::elements {

namespace hro = hinge_and_release_operations;

dofs::Matrix14 suppress_pdelta_axes(const dofs::Matrix14& kg, const dofs::Matrix14& t,
                                    const std::array<bool, 3>& axes) {
  // Hands K_g back bit for bit; the turn to global axes and back would add round-off.
  if (!axes[0] && !axes[1] && !axes[2]) return kg;
  dofs::Matrix14 g = t.transpose() * kg * t;
  for (int axis = 0; axis < 3; ++axis) {
    if (!axes[static_cast<std::size_t>(axis)]) continue;
    // Axis 2 clears DOFs 2 and 9, one per end. Clearing rows as well as columns keeps g symmetric.
    for (const int dof : {axis, axis + dofs::kDofsPerEnd}) {
      g.row(dof).setZero();
      g.col(dof).setZero();
    }
  }
  return t * g * t.transpose();
}

dofs::Vector14 pdelta_end_forces(const dofs::Matrix14& k, const dofs::Matrix14& kg, const dofs::Vector14& u,
                                 const dofs::Vector14& f0, const hro::EndModes& modes, bool include_span_load,
                                 const hro::ReleaseFrames& frames, const Eigen::Matrix3d& rotation,
                                 std::uint32_t member_id) {
  const dofs::Matrix14 k_eff = k + kg;
  const bool axial_spring = modes.start_translations[0].kind == hro::AxisMode::Kind::Spring ||
                            modes.end_translations[0].kind == hro::AxisMode::Kind::Spring;
  if (!axial_spring) return recover_member_end_forces_local(k_eff, u, f0, modes, include_span_load, frames, rotation);

  hro::EndModes held_axial = modes;
  // Only springs become held; an axial DOF that is fully released stays released in both
  // condensations.
  if (held_axial.start_translations[0].kind == hro::AxisMode::Kind::Spring) {
    held_axial.start_translations[0] = hro::AxisMode::held();
  }
  if (held_axial.end_translations[0].kind == hro::AxisMode::Kind::Spring) {
    held_axial.end_translations[0] = hro::AxisMode::held();
  }
  const std::expected<dofs::Matrix14, std::string> a = hro::condense_local_beam_k(k_eff, held_axial, frames, rotation);
  const std::expected<dofs::Matrix14, std::string> b = hro::condense_local_beam_k(k, held_axial, frames, rotation);
  if (a && b) {
    // Both condensations use the same modes, so the elastic part cancels: with K_g = 0 the
    // difference is zero and the plain elastic recovery remains.
    const dofs::Matrix14 kg_condensed = *a - *b;
    return recover_member_end_forces_local(k, u, f0, modes, include_span_load, frames, rotation) + kg_condensed * u;
  }
  // spdlog::get gives null when no logger has this name, and the fallback then runs without a
  // message.
  if (const std::shared_ptr<spdlog::logger> logger = spdlog::get(std::string(kRecoveryLogTarget))) {
    logger->warn("member {}: K_g condensation for recovery failed ({}); recovering K_e + K_g through the member's own modes",
                 member_id, a ? b.error() : a.error());
  }
  return recover_member_end_forces_local(k_eff, u, f0, modes, include_span_load, frames, rotation);
}

double corotational_axial_force(double k, const AxialModes& modes, double elongation) {
  return k * axial_release_series_factor(k, modes) * elongation;
}

}  // namespace keld::elements
