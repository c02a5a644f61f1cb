#pragma once
// Ids named in a plate warning: a long list is cut short, so that a model
// with thousands of findings gives a message that can still be read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "models/results/message_codes.h"

namespace keld::plates {

// Ids named in full before the rest are only counted.
inline constexpr std::size_t kListedIds = 20;

// "1, 2, 3" in the order given; past kListedIds ids, the first of them and
// how many more (kIdListCutText).
[[nodiscard]] inline std::string listed_ids(std::span<const std::uint32_t> ids) {
  if (ids.size() <= kListedIds) return fmt::format("{}", fmt::join(ids, ", "));
  return fmt::format(kIdListCutText, fmt::join(ids.first(kListedIds), ", "), ids.size() - kListedIds);
}

}  // namespace keld::plates
