// The forces carried by curve hinges at a displacement state.
#include <algorithm>
#include <memory>
#include <optional>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/element_assembly.h"
#include "analysis/assembly/stand_in_table.h"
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

namespace {

// What a formulation says one member's hinges carry at the state: the end
// forces in member axes, those axes' rotation, and the stiffness the span
// loads' fixed-end forces are condensed with.
struct Carried {
  dofs::Vector14 forces;
  Eigen::Matrix3d rotation;
  dofs::Matrix14 k;
};

// A member with a curve hinge, as the formulations read it.
struct CurvedMember {
  const Member& member;
  const elements::MemberElement& element;
  const elements::MemberState& state;
  // The local stiffness its end forces are condensed with: the beam's, or
  // a link's stand-in's.
  const dofs::Matrix14& local_k;
  double length = 0.0;
  const dofs::Matrix14& t;  // undeformed member axes
  dofs::Vector14 u_e;       // the member's displacements at its nodes
};

// The forces carried by the hinges of every member whose start or end hinge
// carries a curve, `carried` giving each member's end forces (none: the
// member has no entry), less the condensed fixed-end forces of the
// selection's span loads, which turn with the member. A link with such a
// hinge is its stand-in, whose hinge forces are read as a beam's. Members
// without a beam stiffness are left out.
template <class CarriedOf>
hro::HingeForceMap hinge_forces_of(const KELD& model, const Eigen::Ref<const Eigen::VectorXd>& u,
                                   const hro::HingeForceMap& previous, const HingeSecantState& hinge_state,
                                   const LoadSelector& selector, CarriedOf&& carried_of) {
  hro::HingeForceMap out;
  if (model.model.member_hinges.empty()) return out;
  const dof_layout::AssemblyContext context = assembly::assembly_context(model);
  const HingesById hinges = hinges_by_id(model);
  const auto curved = [&](const Member& m) {
    const MemberHinge* start_hinge = hinge_at(hinges, m, false);
    const MemberHinge* end_hinge = hinge_at(hinges, m, true);
    return (start_hinge != nullptr && start_hinge->has_any_curve()) ||
           (end_hinge != nullptr && end_hinge->has_any_curve());
  };
  // The stand-ins, built only where a link has a curve hinge.
  const bool curved_links = std::ranges::any_of(
      model.model.members, [&](const Member& m) { return m.member_type == MemberType::Rigid && curved(m); });
  const assembly::StandInTable stand_ins =
      curved_links ? assembly::StandInTable(model, context) : assembly::StandInTable();
  const assembly::MemberElements elements(model, context, assembly::member_stiffness_options(model), &stand_ins);

  for (const Member& m : model.model.members) {
    if (!curved(m)) continue;
    const Vec3 a = m.work_point_start(context.nodes_by_id);
    const Vec3 b = m.work_point_end(context.nodes_by_id);
    const double length = geometry::distance(a, b);
    dofs::Matrix14 local_k;
    if (m.member_type == MemberType::Rigid) {
      const assembly::StandInTable::Entry* stand_in = stand_ins.find(m);
      if (stand_in == nullptr || !*stand_in) continue;
      local_k = (*stand_in)->local_k;
    } else {
      if (!m.section) continue;
      const elements::SectionProperties* properties = context.section_properties(*m.section, m.mirror);
      if (properties == nullptr) continue;
      local_k = elements::beam_stiffness_matrix_local(*properties, length);
    }
    const dofs::Matrix14 t = geometry::calculate_transformation_matrix_3d_from_positions(a, b, m.rotation_angle);
    // The modes the previous forces and the remembered secants give, as the
    // geometric stiffness reads them.
    const elements::MemberElement element = elements.element(m);
    const elements::MemberState state = assembly::member_state(
        m, {.hinge_forces = previous.empty() ? nullptr : &previous, .hinge_state = &hinge_state});
    const std::optional<Carried> carried =
        carried_of(CurvedMember{m, element, state, local_k, length, t, element.dofs().gather(u)});
    if (!carried) continue;

    dofs::Vector14 f = carried->forces;
    const hro::ReleaseFrames frames = element.release_frames();
    const dofs::Vector14 q = results::compute_feq_for_member(m.id, t, model, selector, length).first;
    if (!(q.array() == 0.0).all()) {
      const std::expected<dofs::Vector14, std::string> q_c =
          hro::condense_local_beam_f(carried->k, q, element.end_modes(state, false), frames, carried->rotation);
      if (!q_c) continue;
      f -= *q_c;
    }
    const hro::HingeForces start_forces{f[0], f[1], f[2], f[3], f[4], f[5]};
    const hro::HingeForces end_forces{f[7], f[8], f[9], f[10], f[11], f[12]};
    out.insert_or_assign(m.id, std::array<hro::HingeForces, 2>{
                                   hro::end_forces_in_release_axes(start_forces, frames.start, carried->rotation),
                                   hro::end_forces_in_release_axes(end_forces, frames.end, carried->rotation)});
  }
  return out;
}

}  // namespace

hro::HingeForceMap extract_member_hinge_forces(const KELD& model, const Eigen::Ref<const Eigen::VectorXd>& u,
                                               const hro::HingeForceMap& previous,
                                               const HingeSecantState& hinge_state, const LoadSelector& selector,
                                               bool include_geometric_stiffness) {
  return hinge_forces_of(model, u, previous, hinge_state, selector, [&](CurvedMember c) -> std::optional<Carried> {
    dofs::Matrix14 k = c.local_k;
    if (include_geometric_stiffness) {
      if (const std::optional<dofs::Matrix14> kg =
              c.element.local_geometric_stiffness(c.u_e, c.state, elements::GeometricForm::SecondOrder)) {
        k += *kg;
      }
    }
    const Eigen::Matrix3d lambda = hro::member_rotation(c.t);
    // A release block that cannot be condensed makes the assembly fail
    // with its own error; here the member simply has no forces to report.
    const std::expected<dofs::Matrix14, std::string> k_c =
        hro::condense_local_beam_k(k, c.element.end_modes(c.state, false), c.element.release_frames(), lambda);
    if (!k_c) return std::nullopt;
    // Offsets move the element's ends to its work points, as the assembly
    // does: u at the work points, then member axes.
    dofs::Vector14 u_e = c.u_e;
    if (c.member.has_offset()) u_e = geometry::build_offset_transformation(c.member) * u_e;
    return Carried{*k_c * (c.t * u_e), lambda, k};
  });
}

hro::HingeForceMap extract_member_hinge_forces_corotational(const KELD& model,
                                                            const Eigen::Ref<const Eigen::VectorXd>& u,
                                                            const hro::HingeForceMap& previous,
                                                            const HingeSecantState& hinge_state,
                                                            const LoadSelector& selector) {
  return hinge_forces_of(model, u, previous, hinge_state, selector, [&](CurvedMember c) -> std::optional<Carried> {
    // The natural deformations' end forces, in the axes that ride with the
    // chord: the hinge turns with its member.
    const auto carried = c.element.corotational_end_forces(c.u_e, c.state);
    if (!carried || !*carried) return std::nullopt;
    return Carried{(*carried)->forces, (*carried)->rotation, c.local_k};
  });
}

}  // namespace keld::second_order
