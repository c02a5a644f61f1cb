/*
 * The constructor walks the model's lists once and fills hash maps from id to record address,
 * turning the member sets' lists round into a map from member to set; the lookups then read only
 * these maps.
 */
#include "functions/ec3/model_index.h"

namespace keld::ec3 {
namespace {

template <class T>
void index_first(std::unordered_map<std::uint32_t, const T*>& map, const std::vector<T>& records) {
  map.reserve(records.size());
  // try_emplace leaves an existing entry alone, so of two records with id 7 the earlier stays. The
  // loop variable must remain a reference, since its address is stored.
  for (const T& r : records) map.try_emplace(r.id, &r);
}

template <class T>
const T* find_in(const std::unordered_map<std::uint32_t, const T*>& map, std::uint32_t id) {
  const auto it = map.find(id);
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

ModelIndex::ModelIndex(const Model& model) : model_(&model) {
  index_first(nodes_, model.nodes);
  index_first(members_, model.members);
  index_first(sections_, model.sections);
  index_first(materials_, model.materials);
  // Ids are not checked against the model's members, so set_of can find a set for an id that
  // member() does not know.
  for (const MemberSet& set : model.member_sets)
    for (const std::uint32_t id : set.member_ids) set_of_member_.try_emplace(id, &set);
}

const Node* ModelIndex::node(std::uint32_t id) const { return find_in(nodes_, id); }
const Member* ModelIndex::member(std::uint32_t id) const { return find_in(members_, id); }
const Section* ModelIndex::section(std::uint32_t id) const { return find_in(sections_, id); }
const Material* ModelIndex::material(std::uint32_t id) const { return find_in(materials_, id); }
const MemberSet* ModelIndex::set_of(std::uint32_t member_id) const { return find_in(set_of_member_, member_id); }

}  // namespace keld::ec3
