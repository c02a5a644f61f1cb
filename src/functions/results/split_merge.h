#pragma once
// Results of members that were cut at point loads, merged back onto the
// member the user defined.
//
// After the solves each piece of a cut member has its own `MemberResult`
// under its piece id. The merge rebuilds one result per parent member and
// removes the piece entries: the first piece's start blocks, the last piece's
// end blocks, envelopes over all pieces, and the pieces' section forces and
// deflected-shape samples with their fractions mapped onto the parent. At a
// cut the section forces carry two samples at the same fraction, just left of
// the cut (the previous piece's local end forces negated) and just right of
// it (the next piece's local start forces), so a jump in shear or moment
// under the point load shows. Node results are not touched: the nodes made at
// the cuts keep their own entries.

#include <cstdint>
#include <map>

#include "functions/results/split_pieces.h"
#include "models/results/buckling_results.h"
#include "models/results/member_result.h"
#include "models/results/results_bundle.h"
#include "models/results/seismic_results.h"

namespace keld::results {

// Component-wise minimum into `into`; a component that is not a number takes
// the other operand's.
void merge_force_minimums(NodeForces& into, const NodeForces& other);
// Component-wise maximum into `into`, with the same rule for NaN.
void merge_force_maximums(NodeForces& into, const NodeForces& other);

// What the member forces of a result are: the signed forces of one solve,
// whose end forces at a cut and at the parent's end are negated into the
// section-force sign convention; or the magnitudes of a seismic combination,
// which carry no sign and are kept as they are (so the merged envelopes hold
// every piece's peak magnitude).
enum class MergedForces : std::uint8_t { Signed, Magnitudes };

// The merge of one result's member map. A parent with a piece missing from
// the map is skipped and its pieces keep their entries. With
// `rebuild_series` the parent's internal-force series runs from its start
// (0.0, first piece's local start forces) through the merged section forces
// to its end (1.0, last piece's local end forces negated); without it the
// series is empty. A piece lacking a block the merge reads (local end forces,
// envelopes) throws std::logic_error: the merge must run before any result
// filter strips blocks.
void merge_member_results_map(std::map<std::uint32_t, MemberResult>& member_results, const SplitMap& split,
                              bool rebuild_series, MergedForces forces = MergedForces::Signed);

// The merge of every load-case result, then every combination result, of the
// bundle. `rebuild_series` is true exactly when the internal-force-series
// block is emitted (AnalysisOptions::emits).
void merge_split_member_results(ResultsBundle& bundle, const SplitMap& split, bool rebuild_series);

// The merge of every seismic result, series always rebuilt (the seismic
// combination always writes them): combined results as magnitudes, the
// per-direction static solves of the lateral force method as signed forces.
void merge_split_seismic_results(SeismicResults& seismic, const SplitMap& split);

// Parent ids in place of piece ids in the member-based lists of buckling
// results. Effective lengths of several pieces of one parent are folded into
// the entry of the first, at its place: per axis the longer effective length
// (a value where the first had none) wins. Hinge stiffness entries are only
// renamed.
void remap_split_ids_in_buckling(BucklingResults& buckling, const SplitMap& split);

}  // namespace keld::results
