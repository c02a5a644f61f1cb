#include "functions/dof_layout/assembly_context.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace keld {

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

LookupMaps build_lookup_maps(const KELD& doc) {
  const Model& m = doc.model;
  return LookupMaps{by_id(m.materials), by_id(m.sections), by_id(m.member_hinges), by_id(m.nodal_supports)};
}

RecordMap<Node> node_map(const KELD& doc) { return by_id(doc.model.nodes); }

AssemblyContext::AssemblyContext(const KELD& doc) : members_(&doc.model.members) {
  LookupMaps maps = build_lookup_maps(doc);
  materials_by_id = std::move(maps.materials_by_id);
  sections_by_id = std::move(maps.sections_by_id);
  hinges_by_id = std::move(maps.hinges_by_id);
  supports_by_id = std::move(maps.supports_by_id);
  nodes_by_id = node_map(doc);
  layout = dof_layout::cached_layout(doc);
}

std::vector<std::uint32_t> AssemblyContext::members_at(std::uint32_t node_id) const {
  std::call_once(node_members_built_, [this] {
    const std::vector<Member>& members = *members_;
    node_members_.reserve(2 * members.size());
    for (std::uint32_t i = 0; i < members.size(); ++i) {
      node_members_.emplace_back(members[i].start_node_id, i);
      if (members[i].end_node_id != members[i].start_node_id) node_members_.emplace_back(members[i].end_node_id, i);
    }
    std::ranges::sort(node_members_);
  });
  const auto [first, last] = std::ranges::equal_range(node_members_, node_id, {},
                                                      &std::pair<std::uint32_t, std::uint32_t>::first);
  std::vector<std::uint32_t> indices;
  indices.reserve(static_cast<std::size_t>(last - first));
  for (auto it = first; it != last; ++it) indices.push_back(it->second);
  return indices;
}

std::expected<void, std::string> validate_node_ids(const KELD& doc) {
  const Model& model = doc.model;
  std::vector<std::uint32_t> ids;
  ids.reserve(model.nodes.size());
  for (const Node& n : model.nodes) ids.push_back(n.id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  if (!ids.empty() && ids.front() == 0) {
    return std::unexpected(std::string("Node ID 0 is invalid. Node IDs must be consecutive starting from 1."));
  }
  // The first id missing from 1, 2, ..., largest: a walk over the sorted
  // ids, so that a huge largest id costs nothing.
  std::uint32_t expected = 1;
  for (const std::uint32_t id : ids) {
    if (id != expected) {
      return std::unexpected(
          fmt::format("Node ID {} is missing. Node IDs must be consecutive starting from 1.", expected));
    }
    ++expected;
  }

  // The ids are now exactly 1 ... largest.
  const std::uint64_t largest = ids.size();
  const auto present = [largest](std::uint32_t node) { return node >= 1 && node <= largest; };
  for (const Member& m : model.members) {
    for (const std::uint32_t node : {m.start_node_id, m.end_node_id}) {
      if (!present(node)) {
        return std::unexpected(fmt::format("Member {} references missing node ID {}.", m.id, node));
      }
    }
  }
  for (const PlateElement& p : model.plate_elements) {
    for (const std::uint32_t node : p.node_ids) {
      if (!present(node)) {
        return std::unexpected(fmt::format("Plate {} references missing node ID {}.", p.id, node));
      }
    }
  }
  return {};
}

}  // namespace keld
