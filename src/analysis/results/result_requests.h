#pragma once
// Result requests: the `result_requests` of the analysis options turned into
// the `selections` of the results section, after which the per-node and
// per-member maps of every load-case and load-combination result are
// emptied, so that the written document carries the selections instead.
//
// Each request on a selectable block gives a load-case selection (only when
// it names no limit state and no combinations, and there are load-case
// results) and then, always, a load-combination selection. The layout of a
// selection is described in models/results/result_selection.h. Values are
// taken from the stored results as they are (document units at the end of a
// calculation).
//
// The step relies on validation for requests it cannot answer (a component
// the block lacks, plate selectors, …); reading a member block that is absent
// or a component the record does not have is an internal error
// (std::logic_error).

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "models/keld/keld.h"

namespace keld::results {

// Does nothing without `result_requests` or without a results section. An
// empty request list still empties every result and sets `selections` to an
// empty list.
void apply_result_requests(KELD& doc);

// The JSON text of a block ("local_envelopes", …, "reactions"), by which
// validation messages name it.
[[nodiscard]] std::string token(ResultBlock block);

// The member ids that the selectors pick, ascending: none for no restriction
// (an empty list, or AllMembers anywhere in it). Members lists their ids
// whether or not a member has them; MemberSets adds the member ids of every
// set listed; MemberClassification the members whose classification equals
// the text byte for byte; plate selectors add nothing.
[[nodiscard]] std::optional<std::set<std::uint32_t>> picked_members(const KELD& doc,
                                                                   std::span<const EntitySelector> selectors);

}  // namespace keld::results
