// The forces carried by curve hinges at a displacement state.
#include <memory>
#include <optional>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/element_assembly.h"
#include "analysis/results/fixed_end_forces.h"
#include "analysis/second_order/hinge_relaxation.h"
#include "analysis/second_order/hinge_walk.h"
#include "functions/elements/beam_element.h"
#include "functions/geometry/member_geometry.h"
#include "functions/hinge_and_release_operations/end_forces.h"
#include "functions/hinge_and_release_operations/release_axes.h"
#include "functions/hinge_and_release_operations/release_condensation.h"

namespace keld::second_order {

namespace hro = hinge_and_release_operations;

hro::HingeForceMap extract_member_hinge_forces(const KELD& model, const Eigen::Ref<const Eigen::VectorXd>& u,
                                               const hro::HingeForceMap& previous,
                                               const HingeSecantState& hinge_state, const LoadSelector& selector,
                                               bool include_geometric_stiffness) {
  hro::HingeForceMap out;
  if (model.model.member_hinges.empty()) return out;
  const dof_layout::AssemblyContext context = assembly::assembly_context(model);
  const HingesById hinges = hinges_by_id(model);
  const assembly::MemberElements elements(model, context, assembly::member_stiffness_options(model));

  for (const Member& m : model.model.members) {
    const MemberHinge* start_hinge = hinge_at(hinges, m, false);
    const MemberHinge* end_hinge = hinge_at(hinges, m, true);
    const bool start_curved = start_hinge != nullptr && start_hinge->has_any_curve();
    const bool end_curved = end_hinge != nullptr && end_hinge->has_any_curve();
    if (!start_curved && !end_curved) continue;

    // The member's beam stiffness; without one the member has no entry.
    if (!m.section) continue;
    const elements::SectionProperties* properties = context.section_properties(*m.section, m.mirror);
    if (properties == nullptr) continue;
    const Vec3 a = m.work_point_start(context.nodes_by_id);
    const Vec3 b = m.work_point_end(context.nodes_by_id);
    const double length = geometry::distance(a, b);
    dofs::Matrix14 k = elements::beam_stiffness_matrix_local(*properties, length);
    // The modes the previous forces and the remembered secants give, as the
    // geometric stiffness reads them.
    const elements::MemberElement element = elements.element(m);
    const elements::MemberState state = assembly::member_state(
        m, {.hinge_forces = previous.empty() ? nullptr : &previous, .hinge_state = &hinge_state});
    dofs::Vector14 u_e = element.dofs().gather(u);
    if (include_geometric_stiffness) {
      if (const std::optional<dofs::Matrix14> kg =
              element.local_geometric_stiffness(u_e, state, elements::GeometricForm::SecondOrder)) {
        k += *kg;
      }
    }
    const hro::EndModes modes = element.end_modes(state, false);

    const dofs::Matrix14 t = geometry::calculate_transformation_matrix_3d_from_positions(a, b, m.rotation_angle);
    const hro::ReleaseFrames frames = element.release_frames();
    const Eigen::Matrix3d lambda = hro::member_rotation(t);

    // A release block that cannot be condensed makes the assembly fail
    // with its own error; here the member simply has no forces to report.
    const std::expected<dofs::Matrix14, std::string> k_c = hro::condense_local_beam_k(k, modes, frames, lambda);
    if (!k_c) continue;

    // Offsets move the element's ends to its work points, as the assembly
    // does: u at the work points, then member axes.
    if (m.has_offset()) u_e = geometry::build_offset_transformation(m) * u_e;
    const dofs::Vector14 u_l = t * u_e;

    dofs::Vector14 f = *k_c * u_l;
    const dofs::Vector14 q = results::compute_feq_for_member(m.id, t, model, selector, length).first;
    if (!(q.array() == 0.0).all()) {
      const std::expected<dofs::Vector14, std::string> q_c = hro::condense_local_beam_f(k, q, modes, frames, lambda);
      if (!q_c) continue;
      f -= *q_c;
    }

    const hro::HingeForces start_forces{f[0], f[1], f[2], f[3], f[4], f[5]};
    const hro::HingeForces end_forces{f[7], f[8], f[9], f[10], f[11], f[12]};
    out.insert_or_assign(m.id, std::array<hro::HingeForces, 2>{
                                   hro::end_forces_in_release_axes(start_forces, frames.start, lambda),
                                   hro::end_forces_in_release_axes(end_forces, frames.end, lambda)});
  }
  return out;
}

hro::HingeForceMap extract_member_hinge_forces_corotational(const KELD& model,
                                                            const Eigen::Ref<const Eigen::VectorXd>& u,
                                                            const hro::HingeForceMap& previous,
                                                            const HingeSecantState& hinge_state,
                                                            const LoadSelector& selector) {
  hro::HingeForceMap out;
  if (model.model.member_hinges.empty()) return out;
  const dof_layout::AssemblyContext context = assembly::assembly_context(model);
  const HingesById hinges = hinges_by_id(model);
  const assembly::MemberElements elements(model, context, assembly::member_stiffness_options(model));

  for (const Member& m : model.model.members) {
    const MemberHinge* start_hinge = hinge_at(hinges, m, false);
    const MemberHinge* end_hinge = hinge_at(hinges, m, true);
    const bool start_curved = start_hinge != nullptr && start_hinge->has_any_curve();
    const bool end_curved = end_hinge != nullptr && end_hinge->has_any_curve();
    if (!start_curved && !end_curved) continue;
    if (!m.section) continue;
    const elements::SectionProperties* properties = context.section_properties(*m.section, m.mirror);
    if (properties == nullptr) continue;

    const elements::MemberElement element = elements.element(m);
    const elements::MemberState state = assembly::member_state(
        m, {.hinge_forces = previous.empty() ? nullptr : &previous, .hinge_state = &hinge_state});
    const dof_layout::MemberDofs dofs = context.layout->member_dofs(m);
    // The natural deformations' end forces, in the axes that ride with the
    // chord: the hinge turns with its member.
    const auto carried = element.corotational_end_forces(dofs.gather(u), state);
    if (!carried || !*carried) continue;
    dofs::Vector14 f = (*carried)->forces;

    // The span loads turn with the member: their fixed-end forces in
    // member axes are those of the undeformed member.
    const Vec3 a = m.work_point_start(context.nodes_by_id);
    const Vec3 b = m.work_point_end(context.nodes_by_id);
    const double length = geometry::distance(a, b);
    const dofs::Matrix14 t = geometry::calculate_transformation_matrix_3d_from_positions(a, b, m.rotation_angle);
    const dofs::Vector14 q = results::compute_feq_for_member(m.id, t, model, selector, length).first;
    const hro::ReleaseFrames frames = element.release_frames();
    const Eigen::Matrix3d& lambda = (*carried)->rotation;
    if (!(q.array() == 0.0).all()) {
      const dofs::Matrix14 k = elements::beam_stiffness_matrix_local(*properties, length);
      const hro::EndModes modes = element.end_modes(state, false);
      const std::expected<dofs::Vector14, std::string> q_c = hro::condense_local_beam_f(k, q, modes, frames, lambda);
      if (!q_c) continue;
      f -= *q_c;
    }
    const hro::HingeForces start_forces{f[0], f[1], f[2], f[3], f[4], f[5]};
    const hro::HingeForces end_forces{f[7], f[8], f[9], f[10], f[11], f[12]};
    out.insert_or_assign(m.id, std::array<hro::HingeForces, 2>{
                                   hro::end_forces_in_release_axes(start_forces, frames.start, lambda),
                                   hro::end_forces_in_release_axes(end_forces, frames.end, lambda)});
  }
  return out;
}

}  // namespace keld::second_order
