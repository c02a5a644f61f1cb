/*
 * Turns span loads and pretension into 14-entry member end-force vectors and adds them to the
 * global load vector. Span loads go through a temporary member element that is given the hinge
 * forces, hinge memory and extra stiffness of the current state. The same per-load routine also
 * feeds a separate map of factored forces for members with offsets. Pretension needs no element
 * and is built directly from the node positions.
 */
#include "functions/load_assembler/member_loads.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "functions/elements/member_element.h"
#include "functions/parallel/thread_pool.h"

namespace keld::load_assembler {

namespace {

// Below this many loads the pool's start-up costs more than it saves.
constexpr std::size_t kParallelLoads = 64;

constexpr double kMinimumNodeDistance = 1e-12;

}  // namespace

MemberMap members_by_id(std::span<const Member> members) {
  MemberMap map;
  map.reserve(members.size());
  // For a repeated id the last member counts.
  for (const Member& m : members) map.insert_or_assign(m.id, &m);
  return map;
}

std::optional<dofs::Vector14> member_span_load_forces(const Member& member, const DistributedLoad& load,
                                                      const dof_layout::AssemblyContext& context,
                                                      const SpanLoadState& state) {
  elements::MemberState member_state;
  if (state.hinge_forces != nullptr) {
    // Set even when the map has no entry for this member, so the element can tell forces that were
    // supplied without this member from no forces at all.
    member_state.forces_given = true;
    if (const auto it = state.hinge_forces->find(member.id); it != state.hinge_forces->end()) {
      member_state.start_forces = &it->second[0];
      member_state.end_forces = &it->second[1];
    }
  }
  member_state.hinge_memory = state.hinge_state;
  const dofs::Matrix14* extra = nullptr;
  if (state.extra_stiffness != nullptr) {
    if (const auto it = state.extra_stiffness->find(member.id); it != state.extra_stiffness->end()) extra = &it->second;
  }
  // Span loads read no analysis option.
  const elements::MemberElementOptions options;
  return elements::MemberElement(member, context, options).span_load_forces(load, member_state, extra);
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
  // Each load has its own slot, so parallel runs of `compute` write to different elements and need
  // no lock. A slot stays empty when the load's member is not found or no vector is returned.
  std::vector<std::optional<dofs::Vector14>> forces(n);
  const auto compute = [&](std::size_t i) {
    if (loaded[i] != nullptr) forces[i] = member_span_load_forces(*loaded[i], loads[i], context, state);
  };
  if (n < kParallelLoads) {
    for (std::size_t i = 0; i < n; ++i) compute(i);
  } else {
    parallel::parallel_for(n, compute);
  }
  // The scatter stays serial because several loads can add to the same global DOFs. Going in load
  // order also keeps the floating-point sum independent of how the threads were scheduled.
  for (std::size_t i = 0; i < n; ++i) {
    if (forces[i]) context.layout->member_dofs(*loaded[i]).scatter_add(*forces[i], global);
  }
}

void add_offset_span_forces(const DistributedLoadSequence& loads, double factor, const MemberMap& members,
                            const dof_layout::AssemblyContext& context, const SpanLoadState& state,
                            MemberSpanForces& forces) {
  for (const DistributedLoad& load : loads) {
    const auto it = members.find(load.member);
    if (it == members.end() || !it->second->has_offset()) continue;
    const std::optional<dofs::Vector14> f = member_span_load_forces(*it->second, load, context, state);
    if (!f) continue;
    // Several loads on one member add up in a single entry, which starts from zero at the first of
    // them; a member whose loads give no vector gets no entry.
    forces.try_emplace(load.member, dofs::Vector14::Zero()).first->second += factor * *f;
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
    // Without this check, coinciding nodes would lead to a division by zero and put NaN into the
    // global vector.
    if (length < kMinimumNodeDistance) continue;
    const Eigen::Vector3d e = d / length;
    dofs::Vector14 f = dofs::Vector14::Zero();
    // A positive p pulls the two nodes towards each other, and the two forces cancel in sum. With
    // nodes at (0, 0, 0) and (3, 0, 4) the length is 5 and e is (0.6, 0, 0.8), so p = 100 gives
    // (60, 0, 80) at the start and (-60, 0, -80) at the end. The end's translations begin at entry
    // 7.
    f.segment<3>(0) = p * e;
    f.segment<3>(7) = -p * e;
    layout.member_dofs(m).scatter_add(f, global);
  }
}

}  // namespace keld::load_assembler
