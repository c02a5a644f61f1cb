#include "analysis/results/member_results.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/geometric_stiffness.h"
#include "analysis/results/fixed_end_forces.h"
#include "analysis/unity_checks/member_deflected_shape.h"
#include "base/lookup.h"
#include "functions/dof_layout/assembly_context.h"
#include "functions/elements/beam_element.h"
#include "functions/elements/geometric_stiffness.h"
#include "functions/elements/truss_element.h"
#include "functions/geometry/corotational.h"
#include "functions/geometry/member_geometry.h"
#include "functions/hinge_and_release_operations/release_modes.h"
#include "functions/parallel/thread_pool.h"
#include "functions/results/axial_recovery.h"
#include "functions/results/beam_recovery.h"
#include "functions/results/end_force_recovery.h"
#include "functions/results/member_result_blocks.h"
#include "functions/results/section_forces.h"

namespace keld::results {

namespace hro = hinge_and_release_operations;

namespace {

// What every member of one call reads, built once.
struct Recovery {
  const KELD& doc;
  const dof_layout::AssemblyContext& context;
  const MemberSpanLoads& loads;
  const Eigen::VectorXd& u;
  const assembly::ActiveMap& active;
  bool second_order = false;
  bool corotational = false;
  const hro::HingeForceMap& hinge_forces;
  hro::HingeStateRef hinge_state;
  bool with_series = false;
  bool keep_segments = false;
  std::array<bool, 3> suppressed_axes{};
  // Cable weight: unit gravity direction, gravity magnitude and switch.
  Eigen::Vector3d gravity_direction = Eigen::Vector3d{0.0, -1.0, 0.0};
  double gravity = 0.0;
  bool self_weight = false;
};

struct Recovered {
  std::optional<MemberResult> result;
  std::vector<LoadSegment> segments;  // kept only for the deflected shape
};

const Node& node_of(const Recovery& r, const Member& m, std::uint32_t node_id) {
  const Node* node = base::find_record(r.context.nodes_by_id, node_id);
  if (node == nullptr) {
    throw std::logic_error(fmt::format("Member {} references missing node ID {}.", m.id, node_id));
  }
  return *node;
}

bool switched_off(const Recovery& r, const Member& m) {
  if (m.member_type != MemberType::Tension && m.member_type != MemberType::Compression) return false;
  if (r.active.empty()) return false;
  const auto it = r.active.find(m.id);
  return it != r.active.end() && !it->second;
}

// Truss, Tension, Compression.
MemberResult axial_result(const Recovery& r, const Member& m, const dofs::Vector14& u_e) {
  if (switched_off(r, m)) return zero_member_result();
  const Node& a = node_of(r, m, m.start_node_id);
  const Node& b = node_of(r, m, m.end_node_id);
  const Eigen::Vector3d d{b.x - a.x, b.y - a.y, b.z - a.z};
  // Coincident nodes carry nothing; checked before the axial force, whose
  // axes would not exist.
  if (d.dot(d) == 0.0) return zero_member_result();
  const double length = d.norm();
  const auto& nodes = r.context.nodes_by_id;
  // A second-order recovery needs the section and material itself; checked
  // first so that a missing one is named as such.
  const Material* material = nullptr;
  const Section* section = nullptr;
  if (r.second_order) {
    if (!m.section) throw std::logic_error(fmt::format("member {} has no section", m.id));
    section = base::find_record(r.context.sections_by_id, *m.section);
    if (section == nullptr) throw std::logic_error(fmt::format("section {} not found", *m.section));
    material = base::find_record(r.context.materials_by_id, section->material);
    if (material == nullptr) throw std::logic_error(fmt::format("material {} not found", section->material));
  }
  const double n = elements::calculate_axial_force_3d_release_aware(
      m, nodes, u_e, r.context.materials_by_id, r.context.sections_by_id, false,
      {hro::AxisMode::held(), hro::AxisMode::held()});
  const dofs::Matrix14 t = geometry::calculate_transformation_matrix_3d(m, nodes);
  const dofs::Vector14 u_l = t * u_e;

  if (!r.second_order) {
    const dofs::Vector14 f0 = r.loads.fixed_end_loads(m.id, t, length).first;
    return axial_member_result(first_order_truss_forces(n, d / length, f0, t), u_l);
  }

  const double k = material->e_mod * section->area / length;
  const double pretension = m.tc_pretension();

  if (!r.corotational) {
    const dofs::Matrix14 kg = elements::calculate_geometric_stiffness_matrix_truss_3d(m, nodes, n);
    const dofs::Vector14 f0 = r.loads.fixed_end_loads(m.id, t, length).first;
    return axial_member_result(second_order_truss_forces(k, kg, u_l, f0, t, pretension), u_l);
  }
  const geometry::CorotationalDeformations c = geometry::extract_corotational_deformations(m, nodes, u_e);
  const dofs::Vector14 f0 = r.loads.fixed_end_loads(m.id, c.t_c, length).first;
  return axial_member_result(corotational_truss_forces(k, c.d, f0, c.t_c, pretension), u_l);
}

MemberResult cable_result(const Recovery& r, const Member& m, const dofs::Vector14& u_e) {
  const std::optional<elements::CableState> state =
      elements::solve_cable_state(m, r.context.nodes_by_id, r.context.materials_by_id, r.context.sections_by_id, u_e,
                                  r.gravity, r.gravity_direction, r.self_weight);
  if (!state) return zero_member_result();
  return axial_member_result(cable_end_forces(*state), dofs::Vector14::Zero());
}

// Normal members. None when the beam's stiffness cannot be built.
std::optional<MemberResult> beam_result(const Recovery& r, const Member& m, const dofs::Vector14& u_e,
                                        std::vector<LoadSegment>* kept_segments) {
  const auto& nodes = r.context.nodes_by_id;
  const Vec3 start = m.work_point_start(nodes);
  const Vec3 end = m.work_point_end(nodes);
  const bool offsets = m.has_offset();
  const dofs::Matrix14 o = offsets ? geometry::build_offset_transformation(m) : dofs::Matrix14::Identity();
  const dofs::Vector14 u_w = offsets ? dofs::Vector14(o * u_e) : u_e;

  if (!m.section) return std::nullopt;
  const elements::SectionProperties* properties = r.context.section_properties(*m.section, m.mirror);
  if (properties == nullptr) return std::nullopt;
  const double length = geometry::distance(start, end);
  const dofs::Matrix14 k = elements::beam_stiffness_matrix_local(*properties, length);

  const dofs::Matrix14 t = geometry::calculate_transformation_matrix_3d_from_positions(start, end, m.rotation_angle);
  const dofs::Vector14 u_l = t * u_w;

  const MemberHinge* start_hinge = hro::find_hinge(r.context.hinges_by_id, m.start_hinge);
  const MemberHinge* end_hinge = hro::find_hinge(r.context.hinges_by_id, m.end_hinge);
  const auto forces = r.hinge_forces.find(m.id);
  const bool has_forces = forces != r.hinge_forces.end();
  const hro::EndModes modes = hro::modes_from_single_ends_with_forces(
      start_hinge, end_hinge, has_forces ? &forces->second[0] : nullptr, has_forces ? &forces->second[1] : nullptr,
      r.hinge_state, m.id);
  const hro::ReleaseFrames frames = hro::release_frames(start_hinge, end_hinge);
  const Eigen::Matrix3d rotation = hro::member_rotation(t);
  const bool include_span_load = m.start_hinge.has_value() || m.end_hinge.has_value();
  const Section* section = base::find_record(r.context.sections_by_id, *m.section);
  const double wagner = section != nullptr ? section->wagner_coeff.value_or(0.0) : 0.0;
  const AnalysisOptions& options = r.doc.analysis.options;

  dofs::Vector14 local_out;
  dofs::Vector14 global_at_work_points;
  std::vector<SectionForce> sections;
  std::vector<LoadSegment> segments;

  if (r.corotational) {
    // The deformation extraction moves the node displacements to the work
    // points itself, so it takes them at the nodes.
    const geometry::CorotationalDeformations c = geometry::extract_corotational_deformations(m, nodes, u_e);
    dofs::Matrix14 k_eff = k;
    if (wagner != 0.0 && options.pdelta_formulation == PdeltaFormulation::Consistent) {
      const double k_axial = properties->e_mod * properties->area / length;
      const double n =
          corotational_axial_force(k_axial, {modes.start_translations[0], modes.end_translations[0]}, c.d(7));
      if (wagner_force_significant(n, options.axial_slack)) {
        k_eff += elements::wagner_torsion_geometric_stiffness_local(n, length, wagner);
      }
    }
    auto [f0, segs] = r.loads.fixed_end_loads(m.id, c.t_c, length);
    segments = std::move(segs);
    const dofs::Vector14 f_l =
        recover_member_end_forces_local(k_eff, c.d, f0, modes, include_span_load, frames, rotation);
    global_at_work_points = c.t_c.transpose() * f_l;
    local_out = t * global_at_work_points;
    sections = compute_section_forces(end_forces(f_l, End::Start), segments, length);
    const Eigen::Matrix3d to_initial = t.topLeftCorner<3, 3>() * c.t_c.topLeftCorner<3, 3>().transpose();
    rotate_section_forces(sections, to_initial);
  } else {
    auto [f0, segs] = r.loads.fixed_end_loads(m.id, t, length);
    segments = std::move(segs);
    if (r.second_order) {
      const double n = elements::calculate_axial_force_3d_release_aware(
          m, nodes, u_e, r.context.materials_by_id, r.context.sections_by_id, false,
          {modes.start_translations[0], modes.end_translations[0]});
      dofs::Matrix14 kg = options.pdelta_formulation == PdeltaFormulation::Simplified
                              ? elements::simplified_geometric_stiffness_local(n, length)
                              : elements::consistent_geometric_stiffness_local(n, length, wagner);
      kg = suppress_pdelta_axes(kg, t, r.suppressed_axes);
      local_out = pdelta_end_forces(k, kg, u_l, f0, modes, include_span_load, frames, rotation, m.id);
    } else {
      local_out = recover_member_end_forces_local(k, u_l, f0, modes, include_span_load, frames, rotation);
    }
    global_at_work_points = t.transpose() * local_out;
    sections = compute_section_forces(end_forces(local_out, End::Start), segments, length);
  }

  const dofs::Vector14 global = offsets ? dofs::Vector14(o.transpose() * global_at_work_points) : global_at_work_points;
  if (kept_segments != nullptr && !segments.empty()) *kept_segments = std::move(segments);
  return beam_member_result(local_out, global, u_l, std::move(sections), r.with_series);
}

Recovered recover_member(const Recovery& r, const Member& m) {
  Recovered out;
  if (m.member_type == MemberType::Rigid) return out;
  const dofs::Vector14 u_e = r.context.layout->member_dofs(m).gather(r.u);
  switch (m.member_type) {
    case MemberType::Truss:
    case MemberType::Tension:
    case MemberType::Compression:
      out.result = axial_result(r, m, u_e);
      break;
    case MemberType::Cable:
      out.result = cable_result(r, m, u_e);
      break;
    case MemberType::Normal:
      out.result = beam_result(r, m, u_e, r.keep_segments ? &out.segments : nullptr);
      break;
    case MemberType::Rigid:
      break;
  }
  return out;
}

}  // namespace

MemberResultMap compute_member_results_from_displacement(const KELD& doc, ResultType kind, const Eigen::VectorXd& u,
                                                         const assembly::ActiveMap& active, SolvedAs solved_as,
                                                         const hro::HingeForceMap& hinge_forces,
                                                         const HingeSecantState& hinge_state,
                                                         double self_weight_factor) {
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  const std::uint64_t dofs = context.layout->number_of_dofs();
  if (static_cast<std::uint64_t>(u.size()) != dofs) {
    throw std::logic_error(fmt::format("member recovery: displacement vector has {} entries, the model's layout {}",
                                       u.size(), dofs));
  }
  const AnalysisOptions& options = doc.analysis.options;
  const MemberSpanLoads loads(doc, kind);

  Recovery r{.doc = doc,
             .context = context,
             .loads = loads,
             .u = u,
             .active = active,
             .second_order = solved_as.second_order,
             .corotational = solved_as.corotational,
             .hinge_forces = hinge_forces,
             .hinge_state = hro::HingeStateRef(hinge_state)};
  r.with_series = options.emits(ResultBlock::InternalForceSeries);
  r.keep_segments = options.include_member_deflected_shape;
  r.suppressed_axes = pdelta_suppressed_axes(options.pdelta_suppress_axes);
  const assembly::GravityParams gravity = assembly::gravity_params(doc, self_weight_factor);
  r.gravity_direction = Eigen::Vector3d(gravity.direction[0], gravity.direction[1], gravity.direction[2]);
  r.gravity = gravity.magnitude;
  r.self_weight = gravity.self_weight;

  const std::vector<Member>& members = doc.model.members;
  std::vector<Recovered> recovered(members.size());
  parallel::parallel_for(members.size(), [&](std::size_t i) { recovered[i] = recover_member(r, members[i]); });

  MemberResultMap out;
  std::map<std::uint32_t, std::vector<LoadSegment>> segments_by_member;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!recovered[i].result) continue;
    out.insert_or_assign(members[i].id, std::move(*recovered[i].result));
    if (r.keep_segments && !recovered[i].segments.empty()) {
      segments_by_member.insert_or_assign(members[i].id, std::move(recovered[i].segments));
    }
  }
  // With include_member_deflected_shape set: the deflected shape of every
  // member with a result, from its local displacements, its local start
  // forces and its span loads.
  unity_checks::fill_member_deflected_shapes(doc, context, out, [&](const Member& member) {
    const auto it = segments_by_member.find(member.id);
    return it == segments_by_member.end() ? std::span<const LoadSegment>{}
                                          : std::span<const LoadSegment>(it->second);
  });
  return out;
}

}  // namespace keld::results
