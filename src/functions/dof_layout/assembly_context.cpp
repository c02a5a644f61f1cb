/*
 * Indexes a model's records by id and prepares what element assembly reads repeatedly. The
 * constructor fills the record maps first, since resolving the sections reads both the section and
 * the material map. A section that fails to resolve is stored as its error text, which
 * section_properties throws on request. The node-to-member index waits for the first
 * non_rigid_members_at call and reads the model's member list then, so that list must stay
 * unchanged in place.
 */
#include "functions/dof_layout/assembly_context.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "base/lookup.h"

namespace keld::dof_layout {

namespace {

template <class T>
RecordMap<T> by_id(const std::vector<T>& records) {
  RecordMap<T> map;
  map.reserve(records.size());
  // Assignment, not insertion: a later record with a repeated id wins.
  for (const T& r : records) map[r.id] = &r;
  return map;
}

}  // namespace

LookupMaps lookup_maps(const Model& m) {
  return LookupMaps{by_id(m.materials), by_id(m.sections), by_id(m.member_hinges), by_id(m.nodal_supports)};
}

RecordMap<Node> nodes_by_id(const Model& model) { return by_id(model.nodes); }

AssemblyContext::AssemblyContext(const Model& model, std::shared_ptr<const DofLayout> dof_layout)
    : layout(std::move(dof_layout)), members_(&model.members) {
  LookupMaps maps = lookup_maps(model);
  materials_by_id = std::move(maps.materials_by_id);
  sections_by_id = std::move(maps.sections_by_id);
  hinges_by_id = std::move(maps.hinges_by_id);
  supports_by_id = std::move(maps.supports_by_id);
  // The qualified name is needed because the member of the same name hides the free function here.
  nodes_by_id = dof_layout::nodes_by_id(model);

  // Each section once per assembly, not once per element: resolving the
  // principal axes is the costly part of a beam matrix.
  resolved_sections_.reserve(sections_by_id.size());
  for (const auto& [id, section] : sections_by_id) {
    const Material* material = base::find_record(materials_by_id, section->material);
    // A section whose material is unknown gets no entry, so section_properties returns null for
    // it.
    if (material == nullptr) continue;
    ResolvedSection resolved;
    try {
      resolved = std::pair{elements::resolve_section_properties(*section, *material, false),
                                      elements::resolve_section_properties(*section, *material, true)};
    } catch (const std::logic_error& e) {
      resolved = std::string(e.what());
    }
    resolved_sections_.emplace(id, std::move(resolved));
  }
}

const elements::SectionProperties* AssemblyContext::section_properties(std::uint32_t section_id, bool mirror) const {
  const auto it = resolved_sections_.find(section_id);
  if (it == resolved_sections_.end()) return nullptr;
  // A fresh exception is thrown on each call; only the text of the original survives.
  if (const std::string* error = std::get_if<std::string>(&it->second)) throw std::logic_error(*error);
  const auto& both = std::get<0>(it->second);
  return mirror ? &both.second : &both.first;
}

std::span<const std::uint32_t> AssemblyContext::non_rigid_members_at(std::uint32_t node_id) const {
  // Concurrent first callers wait here until the lists are complete; afterwards they are only
  // read.
  std::call_once(node_members_built_, [this] {
    const std::vector<Member>& members = *members_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::uint32_t i = 0; i < members.size(); ++i) {
      if (members[i].member_type == MemberType::Rigid) continue;
      pairs.emplace_back(members[i].start_node_id, i);
      if (members[i].end_node_id != members[i].start_node_id) pairs.emplace_back(members[i].end_node_id, i);
    }
    // Pairs sort by node, then by member index, which gives each node one contiguous, ascending
    // block.
    std::ranges::sort(pairs);
    node_member_nodes_.reserve(pairs.size());
    node_member_indices_.reserve(pairs.size());
    for (const auto& [node, index] : pairs) {
      node_member_nodes_.push_back(node);
      node_member_indices_.push_back(index);
    }
  });
  // The block's position in the node list is also its position in the index list. Members 0 (nodes
  // 1–2) and 1 (nodes 2–3) give nodes 1, 2, 2, 3 and indices 0, 0, 1, 1; node 2 selects offset 1,
  // length 2, so members 0 and 1.
  const auto [first, last] = std::ranges::equal_range(node_member_nodes_, node_id);
  return std::span<const std::uint32_t>(node_member_indices_)
      .subspan(static_cast<std::size_t>(first - node_member_nodes_.begin()), static_cast<std::size_t>(last - first));
}

}  // namespace keld::dof_layout
