/*
 * Reduces the document's filter to one flag per result block, then empties the unwanted blocks of
 * stored results in place. The flags are computed once per call and handed down through the result
 * maps to each member entry, so the options are not asked again per member. Packed member blocks
 * go through a bit mask, while lists and node maps are emptied one at a time.
 */
#include "analysis/results/result_filter.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace keld::results {

namespace {

constexpr std::size_t kBlockCount = 9;
// Relies on Reactions being the last enumerator: a block inserted before it stops the build until
// the count is raised, so Reactions has to stay last.
static_assert(static_cast<std::size_t>(ResultBlock::Reactions) + 1 == kBlockCount);

// Whether each block is kept, indexed by the block's value.
using Kept = std::array<bool, kBlockCount>;

bool kept(const Kept& k, ResultBlock b) { return k[static_cast<std::size_t>(b)]; }

Kept kept_blocks(const AnalysisOptions& options) {
  Kept k{};
  for (std::size_t b = 0; b < kBlockCount; ++b) k[b] = options.emits(static_cast<ResultBlock>(b));
  return k;
}

std::uint16_t member_blocks_of(const Kept& k) {
  using enum MemberBlock;
  const auto bit = &PackedMemberBlocks::bit;
  std::uint16_t mask = 0;
  // One filter block covers a pair of packed blocks, so keeping only GlobalEndForces sets exactly
  // the StartNodeForces and EndNodeForces bits. SectionForces and InternalForceSeries have no bit
  // here; filter_member handles them.
  if (kept(k, ResultBlock::GlobalEndForces)) mask |= bit(StartNodeForces) | bit(EndNodeForces);
  if (kept(k, ResultBlock::GlobalEnvelopes)) mask |= bit(Maximums) | bit(Minimums);
  if (kept(k, ResultBlock::LocalEndForces)) mask |= bit(LocalStartForces) | bit(LocalEndForces);
  if (kept(k, ResultBlock::LocalEnvelopes)) mask |= bit(LocalMaximums) | bit(LocalMinimums);
  if (kept(k, ResultBlock::LocalDisplacements))
    mask |= bit(LocalDisplacementStartNode) | bit(LocalDisplacementEndNode);
  return mask;
}

void filter_member(MemberResult& r, const Kept& k) {
  r.blocks.keep_only(member_blocks_of(k));
  // Set to empty lists rather than cleared, so that the storage goes too.
  if (!kept(k, ResultBlock::SectionForces)) r.set_section_forces({});
  if (!kept(k, ResultBlock::InternalForceSeries)) r.set_internal_force_series({});
}

void filter_results(std::map<std::string, Results>& all, const Kept& k) {
  for (auto& [name, r] : all) {
    if (!kept(k, ResultBlock::NodeDisplacements)) r.displacement_nodes.clear();
    if (!kept(k, ResultBlock::Reactions)) r.reaction_nodes.clear();
    for (auto& [id, member] : r.member_results) filter_member(member, k);
  }
}

}  // namespace

void apply_result_filter(KELD& doc) {
  const AnalysisOptions& options = doc.analysis.options;
  if (!options.result_filter.has_value()) return;
  const Kept k = kept_blocks(options);
  if (!doc.results.has_value()) return;
  filter_results(doc.results->loadcases, k);
  filter_results(doc.results->loadcombinations, k);
}

std::uint16_t member_blocks_kept(const AnalysisOptions& options) { return member_blocks_of(kept_blocks(options)); }

void filter_member_results(std::map<std::uint32_t, MemberResult>& members, const AnalysisOptions& options) {
  if (!options.result_filter.has_value()) return;
  const Kept k = kept_blocks(options);
  for (auto& [id, member] : members) filter_member(member, k);
}

}  // namespace keld::results
