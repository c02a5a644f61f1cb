#pragma once
// The walk shared by the hinge operations of the second-order solve: member
// list order, the start hinge before the end hinge, hinges looked up by id
// once per call (the first hinge with an id, as every look-up by id in the
// document; an id naming no hinge is skipped).

#include <cstdint>
#include <unordered_map>

#include "base/hashing.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "models/keld/keld.h"

namespace keld::second_order {

using HingesById = std::unordered_map<std::uint32_t, const MemberHinge*, base::SeededHash<std::uint32_t>>;

[[nodiscard]] inline HingesById hinges_by_id(const KELD& model) {
  HingesById out;
  out.reserve(model.model.member_hinges.size());
  for (const MemberHinge& h : model.model.member_hinges) out.try_emplace(h.id, &h);
  return out;
}

// The hinge at the member's start (`end` false) or end, or null.
[[nodiscard]] inline const MemberHinge* hinge_at(const HingesById& hinges, const Member& m, bool end) {
  const std::optional<std::uint32_t>& id = end ? m.end_hinge : m.start_hinge;
  if (!id) return nullptr;
  const auto it = hinges.find(*id);
  return it == hinges.end() ? nullptr : it->second;
}


// Calls visit(member, end, hinge, forces of that end) for every end whose
// hinge exists, of every member that has an entry in `forces`.
template <class Visit>
void for_each_forced_hinge_end(const KELD& model, const HingesById& hinges,
                               const hinge_and_release_operations::HingeForceMap& forces, Visit&& visit) {
  if (forces.empty()) return;
  for (const Member& m : model.model.members) {
    const auto entry = forces.find(m.id);
    if (entry == forces.end()) continue;
    for (const bool end : {false, true}) {
      const MemberHinge* hinge = hinge_at(hinges, m, end);
      if (hinge != nullptr) visit(m, end, *hinge, entry->second[end ? 1 : 0]);
    }
  }
}

}  // namespace keld::second_order
