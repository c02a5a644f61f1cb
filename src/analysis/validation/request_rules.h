#pragma once
// The rules for `result_requests`: every request must name a block that can
// be tabulated, components that block has, options that apply to it, and
// members, member sets, nodes and load combinations that exist. The tables
// are built after solving on the assumption that these hold.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "models/keld/keld.h"

namespace keld::validation {

using IdSet = std::unordered_set<std::uint32_t>;

// The ids of a list of records.
template <class Records>
[[nodiscard]] IdSet ids_of(const Records& records) {
  IdSet ids;
  ids.reserve(records.size());
  for (const auto& r : records) ids.insert(r.id);
  return ids;
}

// Appends one text per problem of the document's result requests to
// `messages`; nothing when there are no requests.
void validate_result_requests(const KELD& doc, std::vector<std::string>& messages);

// Checks selectors that pick members for member results: listed members and
// member sets must exist, and plate selectors have no member results.
// `label` names the request in the texts.
void check_members(std::string_view label, std::span<const EntitySelector> selectors, const IdSet& member_ids,
                   const IdSet& member_set_ids, std::vector<std::string>& messages);

}  // namespace keld::validation
