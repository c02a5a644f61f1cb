#pragma once
// Entity selectors: a group of members, member sets or plate elements, named
// by a unity-check definition (the entities it checks) and by result requests
// and node selectors (the members whose results or nodes are wanted).
//
// The variant's index is part of the format: 0 to 3 select members, 4 to 6
// plates. Lists keep the document's order and duplicates; nothing is checked
// against the model when a selector is read.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace keld {

// The alternatives of `EntitySelector`.
namespace entity_selector {

struct AllMembers {
  bool operator==(const AllMembers&) const = default;
};
// Member ids.
struct Members {
  std::vector<std::uint32_t> ids;
  bool operator==(const Members&) const = default;
};
// Member-set ids.
struct MemberSets {
  std::vector<std::uint32_t> ids;
  bool operator==(const MemberSets&) const = default;
};
// The members whose classification is present and equal to `value`, byte for
// byte.
struct MemberClassification {
  std::string value;
  bool operator==(const MemberClassification&) const = default;
};
struct AllPlates {
  bool operator==(const AllPlates&) const = default;
};
// Plate-surface ids: the plate elements meshed from those surfaces.
struct PlateSurfaces {
  std::vector<std::uint32_t> ids;
  bool operator==(const PlateSurfaces&) const = default;
};
// Plate-element ids.
struct PlateElements {
  std::vector<std::uint32_t> ids;
  bool operator==(const PlateElements&) const = default;
};

}  // namespace entity_selector

using EntitySelector =
    std::variant<entity_selector::AllMembers, entity_selector::Members, entity_selector::MemberSets,
                 entity_selector::MemberClassification, entity_selector::AllPlates, entity_selector::PlateSurfaces,
                 entity_selector::PlateElements>;

// Whether the selector picks plates (indexes 4 to 6) rather than members.
[[nodiscard]] inline bool selects_plates(const EntitySelector& s) { return s.index() >= 4; }

}  // namespace keld
