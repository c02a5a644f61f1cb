#pragma once
// What one solve looks up over and over, built once: the document's records
// by id and the model's DOF layout.
//
// The maps point at records inside the document, so a context lives no
// longer than the document it was built from. Its maps are never changed
// after construction, and the whole context is shared read-only with the
// parallel element loops.
// Where two records of one kind share an id, the map holds the later one in
// model order. A missing id is the user's to handle.
//
// The layout reference keeps that layout alive even when the document's
// cache is rebuilt meanwhile: one context always sees one layout.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>
#include <string>
#include <unordered_map>

#include "functions/dof_layout/dof_layout.h"
#include "models/keld/keld.h"

namespace keld {

template <class T>
using RecordMap = std::unordered_map<std::uint32_t, const T*>;

struct LookupMaps {
  RecordMap<Material> materials_by_id;
  RecordMap<Section> sections_by_id;
  RecordMap<MemberHinge> hinges_by_id;
  RecordMap<NodalSupport> supports_by_id;
};

struct AssemblyContext {
  RecordMap<Material> materials_by_id;
  RecordMap<Section> sections_by_id;
  RecordMap<MemberHinge> hinges_by_id;
  RecordMap<NodalSupport> supports_by_id;
  RecordMap<Node> nodes_by_id;
  std::shared_ptr<const DofLayout> layout;

  // Never fails.
  explicit AssemblyContext(const KELD& doc);

  // Indices into the model's member list of the members that start or end
  // at node `node_id`, ascending (a member with both ends there once). Empty
  // for an id no member uses. Thread-safe; the index behind it is built on
  // the first call, since only rigid links ask and most models have none.
  [[nodiscard]] std::vector<std::uint32_t> members_at(std::uint32_t node_id) const;

 private:
  const std::vector<Member>* members_;
  // (node id, member index) for both ends of every member, sorted; sorted
  // pairs rather than rows indexed by node id, since ids are not yet known
  // to be dense when a context is built.
  mutable std::once_flag node_members_built_;
  mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> node_members_;
};

// The four record maps (KELD::build_lookup_maps).
[[nodiscard]] LookupMaps build_lookup_maps(const KELD& doc);

// Node id -> node (KELD::node_map).
[[nodiscard]] RecordMap<Node> node_map(const KELD& doc);

// Checks that the node numbering the DOF layout rests on is sound, before a
// stiffness or mass matrix is assembled (KELD::validate_node_ids). Reports
// the first problem, in this order: a node with id 0 (node n owns DOFs
// 7(n-1) ... 7(n-1)+6, so 0 owns none), the first id missing between 1 and
// the largest, a member's node that does not exist (start before end), a
// plate element's node that does not exist. Passing, every node id a member
// or plate names lies in 1 ... the largest node id.
[[nodiscard]] std::expected<void, std::string> validate_node_ids(const KELD& doc);

}  // namespace keld
