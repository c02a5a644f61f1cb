#include "functions/load_assembler/member_loads.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "functions/elements/beam_element.h"
#include "functions/geometry/member_geometry.h"
#include "functions/hinge_and_release_operations/release_axes.h"
#include "functions/hinge_and_release_operations/release_modes.h"
#include "functions/load_assembler/span_load.h"
#include "functions/parallel/thread_pool.h"

namespace keld::load_assembler {

namespace {

namespace hro = hinge_and_release_operations;

// Below this many loads the pool's start-up costs more than it saves.
constexpr std::size_t kParallelLoads = 64;

constexpr double kMinimumNodeDistance = 1e-12;

[[nodiscard]] Eigen::Vector3d to_vec3(const Point3& p) { return {p[0], p[1], p[2]}; }

// The member's local elastic stiffness (plus its extra stiffness), or none
// when its section or material is missing.
[[nodiscard]] std::optional<dofs::Matrix14> local_stiffness(const Member& member, double length,
                                                            const dof_layout::AssemblyContext& context,
                                                            const SpanLoadState& state) {
  if (!member.section) return std::nullopt;
  const elements::SectionProperties* section = context.section_properties(*member.section, member.mirror);
  if (section == nullptr) return std::nullopt;
  dofs::Matrix14 k = elements::beam_stiffness_matrix_local(*section, length);
  if (state.extra_stiffness != nullptr) {
    if (const auto it = state.extra_stiffness->find(member.id); it != state.extra_stiffness->end()) k += it->second;
  }
  return k;
}

}  // namespace

MemberMap members_by_id(std::span<const Member> members) {
  MemberMap map;
  map.reserve(members.size());
  for (const Member& m : members) map.insert_or_assign(m.id, &m);
  return map;
}

std::optional<dofs::Vector14> member_span_load_forces(const Member& member, const DistributedLoad& load,
                                                      const dof_layout::AssemblyContext& context,
                                                      const SpanLoadState& state) {
  const Eigen::Vector3d start = to_vec3(member.work_point_start(context.nodes_by_id));
  const Eigen::Vector3d end = to_vec3(member.work_point_end(context.nodes_by_id));
  const double length = (end - start).norm();
  // span_load_end_forces refuses a zero length itself; the axis is then
  // never read.
  const Eigen::Vector3d axis = length > 0.0 ? Eigen::Vector3d((end - start) / length) : Eigen::Vector3d::Zero();

  const bool hinged = member.start_hinge.has_value() || member.end_hinge.has_value();
  if (!hinged || member.is_axial_only() || length < kMinimumNodeDistance) {
    return span_load_end_forces(member, load, axis, nullptr, length);
  }
  const std::optional<dofs::Matrix14> k = local_stiffness(member, length, context, state);
  if (!k) return span_load_end_forces(member, load, axis, nullptr, length);

  const dofs::Matrix14 t = geometry::calculate_transformation_matrix_3d(member, context.nodes_by_id);
  const MemberHinge* start_hinge = hro::find_hinge(context.hinges_by_id, member.start_hinge);
  const MemberHinge* end_hinge = hro::find_hinge(context.hinges_by_id, member.end_hinge);
  const hro::HingeForces* start_forces = nullptr;
  const hro::HingeForces* end_forces = nullptr;
  if (state.hinge_forces != nullptr) {
    if (const auto it = state.hinge_forces->find(member.id); it != state.hinge_forces->end()) {
      start_forces = &it->second[0];
      end_forces = &it->second[1];
    }
  }
  const hro::EndModes modes = hro::modes_from_single_ends_with_forces(start_hinge, end_hinge, start_forces,
                                                                      end_forces, state.hinge_state, member.id);
  const hro::ReleaseFrames frames = hro::release_frames(start_hinge, end_hinge);
  const SpanRelease release{t, *k, modes, frames};
  return span_load_end_forces(member, load, axis, &release, length);
}

void assemble_distributed_loads(const DistributedLoadSequence& loads, const MemberMap& members,
                                const dof_layout::AssemblyContext& context, const SpanLoadState& state,
                                Eigen::Ref<Eigen::VectorXd> global) {
  const std::size_t n = loads.size();
  if (n == 0) return;
  std::vector<const Member*> loaded(n, nullptr);
  for (std::size_t i = 0; i < n; ++i) {
    if (const auto it = members.find(loads[i].member); it != members.end()) loaded[i] = it->second;
  }
  std::vector<std::optional<dofs::Vector14>> forces(n);
  const auto compute = [&](std::size_t i) {
    if (loaded[i] != nullptr) forces[i] = member_span_load_forces(*loaded[i], loads[i], context, state);
  };
  if (n < kParallelLoads) {
    for (std::size_t i = 0; i < n; ++i) compute(i);
  } else {
    parallel::parallel_for(n, compute);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (forces[i]) context.layout->member_dofs(*loaded[i]).scatter_add(*forces[i], global);
  }
}

void add_pretension_loads(std::span<const Member> members, const dof_layout::RecordMap<Node>& nodes,
                          const dof_layout::DofLayout& layout, Eigen::Ref<Eigen::VectorXd> global) {
  for (const Member& m : members) {
    const double p = m.tc_pretension();
    if (p == 0.0) continue;  // also members that are not ties or struts
    const auto start = nodes.find(m.start_node_id);
    const auto end = nodes.find(m.end_node_id);
    if (start == nodes.end() || end == nodes.end() || start->second == nullptr || end->second == nullptr) continue;
    const Eigen::Vector3d d{end->second->x - start->second->x, end->second->y - start->second->y,
                            end->second->z - start->second->z};
    const double length = d.norm();
    if (length < kMinimumNodeDistance) continue;
    const Eigen::Vector3d e = d / length;
    dofs::Vector14 f = dofs::Vector14::Zero();
    f.segment<3>(0) = p * e;
    f.segment<3>(7) = -p * e;
    layout.member_dofs(m).scatter_add(f, global);
  }
}

}  // namespace keld::load_assembler
