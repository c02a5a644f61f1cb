#pragma once
// What one solve looks up over and over, built once: the model's records by
// id, its sections resolved for the element kernels, and the DOF layout.
//
// The maps point at records inside the model, so a context lives no longer
// than the model it was built from. Nothing in it changes after
// construction (the node-to-member index is built once, on first use, under
// a once flag), and the whole context is shared read-only with the parallel
// element loops.
// Where two records of one kind share an id, the map holds the later one in
// model order. A missing id is the user's to handle.
//
// The layout reference keeps that layout alive even when the document's
// cache is rebuilt meanwhile: one context always sees one layout.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "functions/dof_layout/dof_layout.h"
#include "functions/elements/section_properties.h"
#include "models/keld/model.h"

namespace keld::dof_layout {

template <class T>
using RecordMap = std::unordered_map<std::uint32_t, const T*>;

struct LookupMaps {
  RecordMap<Material> materials_by_id;
  RecordMap<Section> sections_by_id;
  RecordMap<MemberHinge> hinges_by_id;
  RecordMap<NodalSupport> supports_by_id;
};

// The four record maps of a model.
[[nodiscard]] LookupMaps lookup_maps(const Model& model);

// Node id -> node.
[[nodiscard]] RecordMap<Node> nodes_by_id(const Model& model);

struct AssemblyContext {
  RecordMap<Material> materials_by_id;
  RecordMap<Section> sections_by_id;
  RecordMap<MemberHinge> hinges_by_id;
  RecordMap<NodalSupport> supports_by_id;
  RecordMap<Node> nodes_by_id;
  std::shared_ptr<const DofLayout> layout;

  // Never fails: a section whose principal axes cannot be resolved fails
  // only when an element asks for its properties.
  AssemblyContext(const Model& model, std::shared_ptr<const DofLayout> layout);

  // The resolved properties of section `section_id` for a member that is
  // mirrored or not; null when the section or its material is not in the
  // model. Throws std::logic_error for a section whose principal axes cannot
  // be resolved (validation refuses such sections).
  [[nodiscard]] const elements::SectionProperties* section_properties(std::uint32_t section_id, bool mirror) const;

  // Indices into the model's member list of the members other than `Rigid`
  // ones that start or end at node `node_id`, ascending (a member with both
  // ends there once). Empty for an id no such member uses. Thread-safe; the
  // index behind it is built on the first call, since only rigid links ask
  // and most models have none. Links are left out so that a node where
  // thousands of links meet (the centre of a floor held by a star of them)
  // costs each of its links nothing to look at.
  [[nodiscard]] std::span<const std::uint32_t> non_rigid_members_at(std::uint32_t node_id) const;

 private:
  // Per section id, its properties unmirrored and mirrored, or the text of
  // why its principal axes cannot be resolved.
  using ResolvedSection =
      std::variant<std::pair<elements::SectionProperties, elements::SectionProperties>, std::string>;
  std::unordered_map<std::uint32_t, ResolvedSection> resolved_sections_;

  const std::vector<Member>* members_;
  // Node ids and member indices for both ends of every member that is not
  // `Rigid`, sorted by (node id, member index), in two parallel lists;
  // sorted pairs rather than rows indexed by node id, since ids are not yet
  // known to be dense when a context is built.
  mutable std::once_flag node_members_built_;
  mutable std::vector<std::uint32_t> node_member_nodes_;
  mutable std::vector<std::uint32_t> node_member_indices_;
};

}  // namespace keld::dof_layout
