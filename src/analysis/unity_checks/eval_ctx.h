#pragma once
// What one run of the design checks reads, built once per run: the solved
// document, its records by id, its display units and its DOF layout.
//
// The checks run on the calculation's working copy: every model value and
// every result is in SI, the members are the members as the user wrote them
// (not the pieces of a member cut at a point load; their results are merged
// back under the parent's id before the checks run) and the plate elements
// include those meshed from plate surfaces. `units` holds the document's
// display units, used only to show values (SI value / factor) and label
// them, and to read the steel check's z_g, typed in the document's length
// unit (a dimensioned constant is SI in every document).
//
// The context points into the document, which must outlive it and must not
// change while it lives.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "functions/dof_layout/assembly_context.h"
#include "functions/ec3/model_index.h"
#include "models/keld/keld.h"
#include "models/units/unit_system.h"

namespace keld::unity_checks {

struct EvalCtx {
  const KELD& document;
  const Model& model;
  const ResultsBundle& results;
  std::span<const LoadCombination> load_combinations;  // in document order
  units::UnitSystem units;
  // Nodes, sections and materials by id, and the DOF layout of the model.
  dof_layout::AssemblyContext context;
  dof_layout::RecordMap<Member> members_by_id;
  dof_layout::RecordMap<MemberSet> member_sets_by_id;
  dof_layout::RecordMap<PlateElement> plates_by_id;
  // The records the steel member check looks up, built once for every steel
  // check of the run.
  ec3::ModelIndex steel_index;
  // The results of each solved load combination, by combination id (two
  // combinations may share a name; their ids are unique).
  std::unordered_map<std::uint32_t, const Results*> combination_results_by_id;
  // The member results of each of those combinations by the position of
  // the member in the model's member list (null: no result), looked up once
  // for every check, entity and combination that reads them.
  std::unordered_map<const Results*, std::vector<const MemberResult*>> member_results_by_position;

  // Precondition: the document has results.
  explicit EvalCtx(const KELD& doc);

  // Nothing for an id that is not in the model.
  [[nodiscard]] const Member* member(std::uint32_t id) const;
  [[nodiscard]] const Node* node(std::uint32_t id) const;
  [[nodiscard]] const MemberSet* member_set(std::uint32_t id) const;
  [[nodiscard]] const PlateElement* plate(std::uint32_t id) const;
  [[nodiscard]] const Material* material(std::uint32_t id) const;
  // The member's section, when it names one that exists.
  [[nodiscard]] const Section* section_of(const Member& member) const;
  // The section's material, when it exists.
  [[nodiscard]] const Material* material_of(const Section& section) const;
  // The distance between the member's start and end nodes (SI), nothing when
  // either node is missing.
  [[nodiscard]] std::optional<double> member_length(const Member& member) const;
  // The results of the combination with this id, nothing when it has none.
  [[nodiscard]] const Results* combination_results(std::uint32_t combination_id) const;
  // The result of `member`, a record of the model's member list, in
  // `combination`, one of the combination results above; nothing when it
  // has none.
  [[nodiscard]] const MemberResult* member_result(const Results* combination, const Member& member) const;
};

}  // namespace keld::unity_checks
