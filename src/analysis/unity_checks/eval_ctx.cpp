#include "analysis/unity_checks/eval_ctx.h"

#include <cmath>

#include "analysis/assembly/document_layout.h"

namespace keld::unity_checks {
namespace {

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
  return std::hypot(b->x - a->x, b->y - a->y, b->z - a->z);
}

const Results* EvalCtx::combination_results(std::uint32_t combination_id) const {
  const auto it = combination_results_by_id.find(combination_id);
  return it == combination_results_by_id.end() ? nullptr : it->second;
}

}  // namespace keld::unity_checks
