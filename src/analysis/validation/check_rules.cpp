#include "analysis/validation/check_rules.h"

#include <cmath>
#include <cstdint>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "analysis/unity_checks/evaluate.h"
#include "analysis/validation/request_rules.h"
#include "analysis/validation/value_rules.h"
#include "base/lookup.h"
#include "functions/dof_layout/assembly_context.h"

namespace keld::validation {

namespace {

using Messages = std::vector<std::string>;

// The records a steel check reads a member's material through. The first
// record of an id, as the checks take it.
struct SteelRecords {
  const Model* model;
  dof_layout::RecordMap<Member> members;
  dof_layout::RecordMap<MemberSet> member_sets;
  dof_layout::RecordMap<Section> sections;
  dof_layout::RecordMap<Material> materials;

  explicit SteelRecords(const Model& m) : model(&m) {
    for (const Member& r : m.members) members.try_emplace(r.id, &r);
    for (const MemberSet& r : m.member_sets) member_sets.try_emplace(r.id, &r);
    for (const Section& r : m.sections) sections.try_emplace(r.id, &r);
    for (const Material& r : m.materials) materials.try_emplace(r.id, &r);
  }

  // The material of the member's section; none when any link is missing
  // (the check reports such a member itself).
  [[nodiscard]] const Material* material_of(std::uint32_t member_id) const {
    const Member* member = base::find_record(members, member_id);
    if (member == nullptr || !member->section) return nullptr;
    const Section* section = base::find_record(sections, *member->section);
    return section == nullptr ? nullptr : base::find_record(materials, section->material);
  }
};

void check_steel(std::string_view label, const UnityCheckDefinition& definition, const Ec3SteelSpec& spec,
                 const SteelRecords& records, Messages& messages) {
  check_positive(label, "gamma_m0", spec.gamma_m0, messages);
  check_positive(label, "gamma_m1", spec.gamma_m1, messages);
  if (spec.c1) check_positive(label, "c1", *spec.c1, messages);
  // The yield stress comes from the material of each checked member; one
  // text per material, at the first member that reads it.
  IdSet reported;
  for (const unity_checks::MemberEntity& entity :
       unity_checks::resolve_entities(definition.applies_to, *records.model, records.member_sets)) {
    for (const std::uint32_t member_id : entity.member_ids) {
      const Material* material = records.material_of(member_id);
      if (material == nullptr || reported.contains(material->id)) continue;
      if (std::isfinite(material->yield_stress) && material->yield_stress > 0.0) continue;
      reported.insert(material->id);
      check_positive(fmt::format("{} checks member {}, whose material {}", label, member_id, material->id),
                     "yield_stress", material->yield_stress, messages);
    }
  }
}

}  // namespace

void validate_unity_checks(const KELD& doc, Messages& messages) {
  if (doc.analysis.unity_checks.empty()) return;
  const SteelRecords records(doc.model);
  for (const UnityCheckDefinition& d : doc.analysis.unity_checks) {
    const std::string label = fmt::format("unity check \"{}\"", d.id);
    if (const auto* steel = std::get_if<Ec3SteelSpec>(&d.spec)) check_steel(label, d, *steel, records, messages);
  }
}

}  // namespace keld::validation
