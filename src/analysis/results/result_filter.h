#pragma once
// The result filter: trims every load-case and load-combination result of a
// solved document to the blocks that `result_filter` lists.
//
// Runs once at the end of a calculation, on the document in its own units,
// after everything that reads the blocks (the unity checks included) and
// before the result requests. A removed member block becomes absent (left
// out of the written JSON), a removed list or node map becomes empty; member
// entries stay under their ids. The deflected shape, plate results, summary,
// messages, diagnostics and the modal, buckling and seismic results are not
// blocks and stay. With `result_requests` also set, every block goes.

#include <cstdint>
#include <map>

#include "models/keld/keld.h"

namespace keld::results {

// Does nothing without a filter or without a results section.
void apply_result_filter(KELD& doc);

// The member blocks the filter keeps, as a mask of PackedMemberBlocks::bit
// (every block without a filter).
std::uint16_t member_blocks_kept(const AnalysisOptions& options);

// The member part of the filter on one result's member map, as
// apply_result_filter does it (nothing without a filter).
void filter_member_results(std::map<std::uint32_t, MemberResult>& members, const AnalysisOptions& options);

}  // namespace keld::results
