/*
 * Builds the lookup tables of a design check run once, so that the checks find records and results
 * without searching lists. The constructor indexes the model by id, picks out the load combination
 * results and lays the member results out by member position. The accessors then just read these
 * tables. Lookups by id answer null when nothing is found, whereas member_result throws when it is
 * asked outside what was indexed.
 */
#include "analysis/unity_checks/eval_ctx.h"

#include <cmath>
#include <stdexcept>

#include "analysis/assembly/document_layout.h"
#include "functions/parallel/thread_pool.h"

namespace keld::unity_checks {
namespace {

// The map points at the vector's own elements, so adding or removing records afterwards would
// leave the pointers dangling.
template <class T>
dof_layout::RecordMap<T> by_id(const std::vector<T>& records) {
  dof_layout::RecordMap<T> map;
  map.reserve(records.size());
  // The first record of an id is the one a linear search would find.
  for (const T& r : records) map.try_emplace(r.id, &r);
  return map;
}

template <class T>
const T* find_in(const dof_layout::RecordMap<T>& map, std::uint32_t id) {
  const auto it = map.find(id);
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

// Dereferences the document's results at once, so they must be present before construction.
EvalCtx::EvalCtx(const KELD& doc)
    : document(doc),
      model(doc.model),
      results(*doc.results),
      load_combinations(doc.analysis.load_combinations),
      units(units::UnitSystem::from_settings(doc.settings.unit_settings)),
      context(assembly::assembly_context(doc)),
      members_by_id(by_id(doc.model.members)),
      member_sets_by_id(by_id(doc.model.member_sets)),
      plates_by_id(by_id(doc.model.plate_elements)),
      steel_index(doc.model) {
  for (const auto& [name, r] : results.loadcombinations)
    if (r.result_type.is_load_combination()) combination_results_by_id.try_emplace(r.result_type.id, &r);

  // A member id names the first member of that id, as `member` finds it.
  std::unordered_map<std::uint32_t, std::size_t> position_of;
  position_of.reserve(model.members.size());
  for (std::size_t i = 0; i < model.members.size(); ++i) position_of.try_emplace(model.members[i].id, i);
  std::vector<const Results*> combinations;
  for (const auto& [id, r] : combination_results_by_id) {
    combinations.push_back(r);
    member_results_by_position[r];
  }
  // Every slot exists before the loop, so the tasks only write into them.
  parallel::parallel_for(combinations.size(), [&](std::size_t c) {
    // Looks the entry up with find, which never inserts, so the map itself stays unchanged while
    // tasks run; each task fills the vector of its own combination.
    std::vector<const MemberResult*>& slots = member_results_by_position.find(combinations[c])->second;
    slots.assign(model.members.size(), nullptr);
    for (const auto& [id, result] : combinations[c]->member_results) {
      const auto it = position_of.find(id);
      // Results for ids that are not in the model's member list are dropped.
      if (it != position_of.end()) slots[it->second] = &result;
    }
  });
}

const Member* EvalCtx::member(std::uint32_t id) const { return find_in(members_by_id, id); }
const Node* EvalCtx::node(std::uint32_t id) const { return find_in(context.nodes_by_id, id); }
const MemberSet* EvalCtx::member_set(std::uint32_t id) const { return find_in(member_sets_by_id, id); }
const PlateElement* EvalCtx::plate(std::uint32_t id) const { return find_in(plates_by_id, id); }
const Material* EvalCtx::material(std::uint32_t id) const { return find_in(context.materials_by_id, id); }

const Section* EvalCtx::section_of(const Member& m) const {
  return m.section ? find_in(context.sections_by_id, *m.section) : nullptr;
}

const Material* EvalCtx::material_of(const Section& s) const { return find_in(context.materials_by_id, s.material); }

std::optional<double> EvalCtx::member_length(const Member& m) const {
  const Node* a = node(m.start_node_id);
  const Node* b = node(m.end_node_id);
  if (a == nullptr || b == nullptr) return std::nullopt;
  // Runs from node to node and leaves the member's work points out.
  return std::hypot(b->x - a->x, b->y - a->y, b->z - a->z);
}

const MemberResult* EvalCtx::member_result(const Results* combination, const Member& member) const {
  const auto it = member_results_by_position.find(combination);
  if (it == member_results_by_position.end()) throw std::logic_error("member results of a combination not indexed");
  // The position comes from the address, so `member` must be a reference into the model's own
  // list, not a copy: the element at data() + 3 reads slot 3. When two members share an id, the
  // result sits in the slot of the first and the second reads null.
  const auto position = static_cast<std::size_t>(&member - model.members.data());
  if (position >= it->second.size()) throw std::logic_error("member results asked for a member not in the model");
  return it->second[position];
}

const Results* EvalCtx::combination_results(std::uint32_t combination_id) const {
  const auto it = combination_results_by_id.find(combination_id);
  return it == combination_results_by_id.end() ? nullptr : it->second;
}

}  // namespace keld::unity_checks
