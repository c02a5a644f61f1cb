#pragma once
// What kinds of record a model holds, where that choice decides which solve
// path runs (contact loop, active-set loop, rigid elimination, nonlinear
// solve). One predicate per feature, so that every path asks the same
// question the same way.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "models/keld/model.h"

namespace keld {

// Some member has `member_type` `Cable`.
[[nodiscard]] bool has_cable_members(const Model& model);

// Some member has `member_type` `Rigid`.
[[nodiscard]] bool has_rigid_members(const Model& model);

// A `Rigid` member is a hinged link when a hinge it names at either end
// releases anything (MemberHinge::releases_anything); every other `Rigid`
// member is a whole link. Only whole links are held as one rigid body with
// their nodes; a hinged link is a very stiff member with its hinges under
// either rigid strategy. `hinge_of(id)` gives the hinge of an id, null for
// an id that names none.
template <class HingeOf>
[[nodiscard]] bool is_hinged_link(const Member& member, const HingeOf& hinge_of) {
  if (member.member_type != MemberType::Rigid) return false;
  for (const std::optional<std::uint32_t>& id : {member.start_hinge, member.end_hinge}) {
    if (!id) continue;
    const MemberHinge* hinge = hinge_of(*id);
    if (hinge != nullptr && hinge->releases_anything()) return true;
  }
  return false;
}

// The hinged links of a model, for callers that hold no hinge map: the
// hinges by id (a later record with the same id replaces an earlier one).
class HingedLinks {
 public:
  explicit HingedLinks(const Model& model);
  [[nodiscard]] bool contains(const Member& member) const;

 private:
  std::unordered_map<std::uint32_t, const MemberHinge*> hinges_;
};

// Some `Rigid` member is a whole link / a hinged link.
[[nodiscard]] bool has_whole_links(const Model& model);
[[nodiscard]] bool has_hinged_links(const Model& model);

// Some member is a tie (`Tension`) or a strut (`Compression`).
[[nodiscard]] bool has_tension_compression_members(const Model& model);

// Some member has a start or an end hinge.
[[nodiscard]] bool has_hinged_member_ends(const Model& model);

// Some nodal support has a condition, of any of its seven DOFs, of type
// `PositiveOnly` or `NegativeOnly`.
[[nodiscard]] bool has_one_way_supports(const Model& model);

// Some nodal support has a stiffness curve on any of its seven conditions.
[[nodiscard]] bool has_support_stiffness_curves(const Model& model);

// Some member hinge carries any of its nine curves.
[[nodiscard]] bool has_hinge_stiffness_curves(const Model& model);

// The largest node id of the model, 0 when it has no nodes: ids above it
// are free for new nodes.
[[nodiscard]] std::uint32_t max_existing_node_id(const Model& model);

}  // namespace keld
