#include "analysis/results/member_results.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/element_assembly.h"
#include "analysis/assembly/geometric_stiffness.h"
#include "analysis/results/fixed_end_forces.h"
#include "analysis/unity_checks/member_deflected_shape.h"
#include "base/lookup.h"
#include "functions/dof_layout/assembly_context.h"
#include "functions/elements/geometric_stiffness.h"
#include "functions/elements/truss_element.h"
#include "functions/geometry/corotational.h"
#include "functions/geometry/member_geometry.h"
#include "functions/hinge_and_release_operations/release_modes.h"
#include "functions/parallel/thread_pool.h"
#include "functions/results/axial_recovery.h"
#include "functions/results/member_result_blocks.h"
#include "functions/results/section_forces.h"

namespace keld::results {

namespace hro = hinge_and_release_operations;

namespace {

// What every member of one call reads, built once.
struct Recovery {
  const dof_layout::AssemblyContext& context;
  const MemberSpanLoads& loads;
  const Eigen::VectorXd& u;
  const assembly::ActiveMap& active;
  SolvedAs solved_as;
  const hro::HingeForceMap& hinge_forces;
  hro::HingeStateRef hinge_state;
  // The member elements' options: P-Delta formulation, axial force cut-off,
  // suppressed axes, and the cable weight of the solve.
  elements::MemberElementOptions options;
  bool with_series = false;
  bool keep_segments = false;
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
  if (r.solved_as.second_order) {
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

  if (!r.solved_as.second_order) {
    const dofs::Vector14 f0 = r.loads.fixed_end_loads(m.id, t, length).first;
    return axial_member_result(first_order_truss_forces(n, d / length, f0, t), u_l);
  }

  const double k = material->e_mod * section->area / length;
  const double pretension = m.tc_pretension();

  if (!r.solved_as.corotational) {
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
                                  r.options.gravity, r.options.gravity_direction, r.options.self_weight);
  if (!state) return zero_member_result();
  return axial_member_result(cable_end_forces(*state), dofs::Vector14::Zero());
}

// Normal members, through the member element's recovery. None when the
// beam's stiffness cannot be built.
std::optional<MemberResult> beam_result(const Recovery& r, const Member& m, const dofs::Vector14& u_e,
                                        std::vector<LoadSegment>* kept_segments) {
  std::vector<LoadSegment> segments;
  const elements::FixedEndForces fixed_end = [&](const dofs::Matrix14& transform, double length) {
    auto [f0, segs] = r.loads.fixed_end_loads(m.id, transform, length);
    segments = std::move(segs);
    return f0;
  };
  elements::MemberState state;
  if (const auto forces = r.hinge_forces.find(m.id); forces != r.hinge_forces.end()) {
    state.start_forces = &forces->second[0];
    state.end_forces = &forces->second[1];
  }
  state.hinge_memory = r.hinge_state;
  const elements::MemberElement element(m, r.context, r.options);
  const std::optional<elements::BeamEndForces> f = element.beam_end_forces(u_e, state, r.solved_as, fixed_end);
  if (!f) return std::nullopt;

  std::vector<SectionForce> sections =
      compute_section_forces(end_forces(f->frame_forces, End::Start), segments, f->length);
  if (f->frame_to_local) rotate_section_forces(sections, *f->frame_to_local);
  if (kept_segments != nullptr && !segments.empty()) *kept_segments = std::move(segments);
  return beam_member_result(f->local, f->global, f->displacements, std::move(sections), r.with_series);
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

  Recovery r{.context = context,
             .loads = loads,
             .u = u,
             .active = active,
             .solved_as = solved_as,
             .hinge_forces = hinge_forces,
             .hinge_state = hro::HingeStateRef(hinge_state),
             .options = assembly::member_element_options(doc, self_weight_factor)};
  r.with_series = options.emits(ResultBlock::InternalForceSeries);
  r.keep_segments = options.include_member_deflected_shape;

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
