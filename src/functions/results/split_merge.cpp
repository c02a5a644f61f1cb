/*
 * Gathers the results of a cut member's pieces into one result under the parent's id.
 * merge_member_results_map does the work on one member map, and the load-case, combination and
 * seismic functions run it over the maps they hold, choosing whether forces count as signed or as
 * magnitudes. It walks the pieces from start to end, takes their entries out of the map, maps
 * their fractions onto the parent and puts the parent's entry in. Buckling results go another way:
 * their lists hold piece ids, which are renamed, and effective lengths that then share a parent
 * are folded together.
 */
#include "functions/results/split_merge.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/hashing.h"

namespace keld::results {

namespace {

// Works on the seven components independently, so a folded envelope can mix values that come from
// different pieces and do not act together at one section.
template <class Op>
void combine_forces(NodeForces& into, const NodeForces& other, Op op) {
  into.fx = op(into.fx, other.fx);
  into.fy = op(into.fy, other.fy);
  into.fz = op(into.fz, other.fz);
  into.mx = op(into.mx, other.mx);
  into.my = op(into.my, other.my);
  into.mz = op(into.mz, other.mz);
  into.bw = op(into.bw, other.bw);
}

// Length of a displacement vector, the measure by which the peaks of the pieces are ranked.
double norm(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Folds a later value of one axis into the kept one: the longer effective
// length wins, and any value beats none.
void fold_axis(std::optional<EffectiveLengthValue>& kept, const std::optional<EffectiveLengthValue>& later) {
  if (!later) return;
  // The comparison is strict, so on a tie the value of the earlier entry stays.
  if (!kept || kept->effective_length < later->effective_length) kept = later;
}

}  // namespace

void merge_force_minimums(NodeForces& into, const NodeForces& other) {
  // std::fmin rather than std::min: with a NaN in its first argument std::min returns that NaN, so
  // one undefined component would stay through all later folds.
  combine_forces(into, other, [](double a, double b) { return std::fmin(a, b); });
}

void merge_force_maximums(NodeForces& into, const NodeForces& other) {
  combine_forces(into, other, [](double a, double b) { return std::fmax(a, b); });
}

void merge_member_results_map(std::map<std::uint32_t, MemberResult>& member_results, const SplitMap& split,
                              bool rebuild_series, MergedForces forces) {
  const bool signed_forces = forces == MergedForces::Signed;
  for (const auto& [parent, pieces] : split) {
    if (pieces.empty()) continue;
    // Checked before anything is taken out of the map, so an incomplete parent is left exactly as
    // it was instead of losing some of its pieces.
    const bool complete = std::ranges::all_of(
        pieces, [&](const SplitPiece& piece) { return member_results.contains(piece.member_id); });
    if (!complete) continue;

    std::vector<SectionForce> sections;
    std::vector<SectionForce> peaks;
    std::vector<MemberDisplacementSample> samples;
    std::optional<MemberResult> merged;
    std::optional<MemberDisplacementSample> peak;

    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const SplitPiece& piece = pieces[i];
      // Taking the entry out both removes the piece from the map and lets its result be moved
      // instead of copied.
      auto entry = member_results.extract(piece.member_id);
      // After the check above this is reached only when one parent lists the same piece id twice,
      // since the first visit has already taken the entry out.
      if (entry.empty()) {
        throw std::logic_error(fmt::format("Missing split member result {} while merging original member {}",
                                           piece.member_id, parent));
      }
      MemberResult r = std::move(entry.mapped());
      // A fraction x of the piece is s + x * l of the parent. For a piece from 0.25 to 0.75, s is
      // 0.25 and l is 0.5, so its sample at 0.25 lands at 0.375.
      const double s = piece.start_frac;
      const double l = piece.end_frac - piece.start_frac;

      // The cut: the internal force just left of it, then just right of it.
      if (merged) {
        // `merged` still holds the end forces of the previous piece here, because they are
        // replaced by this piece's further down. Moving that update above this point would put the
        // wrong forces left of the cut.
        const NodeForces& left = merged->local_end_forces();
        sections.push_back({s, signed_forces ? left.negated() : left});
        sections.push_back({s, r.local_start_forces()});
      }
      for (const SectionForce& sf : r.section_forces()) sections.push_back({s + sf.x_frac * l, sf.forces});
      for (const SectionForce& sf : r.span_peaks()) peaks.push_back({s + sf.x_frac * l, sf.forces});

      // The first sample of a later piece repeats the last one of the
      // previous piece at the shared node.
      const bool skip_first = i >= 1 && !samples.empty();
      // The first sample is dropped only if earlier pieces gave any; otherwise there is nothing it
      // could repeat and it is kept.
      for (std::size_t k = skip_first ? 1 : 0; k < r.member_displacements().size(); ++k) {
        const MemberDisplacementSample& d = r.member_displacements()[k];
        samples.push_back({s + d.x_frac * l, d.displacement});
      }
      if (r.member_displacement_peak()) {
        MemberDisplacementSample p = *r.member_displacement_peak();
        p.x_frac = s + p.x_frac * l;
        // Ranked by the length of the whole displacement vector, not by a single component. On a
        // tie the peak nearer the start stays.
        if (!peak || norm(p.displacement) > norm(peak->displacement)) peak = p;
      }

      if (!merged) {
        merged.emplace();
        // The first piece supplies all blocks as the starting state. Later pieces replace the
        // three end blocks and widen the four envelopes, and the sample lists are set after the
        // loop; any other block keeps the first piece's value.
        merged->blocks = r.blocks;
      } else {
        merged->set_end_node_forces_block(block_value(r.end_node_forces_block()));
        merged->set_local_end_forces_block(block_value(r.local_end_forces_block()));
        merged->set_local_displacement_end_node_block(block_value(r.local_displacement_end_node_block()));
        // The envelopes are dereferenced just below, so they have to be present in the first
        // piece. A parent with a single piece does not come through here.
        if (!merged->maximums_block() || !merged->minimums_block() || !merged->local_maximums_block() ||
            !merged->local_minimums_block()) {
          throw std::logic_error("split-member merge ran after result_filter strip");
        }
        // Envelopes fold component by component: maxima of 40 and 55 in two pieces give 55, minima
        // of -10 and -3 give -10.
        merge_force_maximums(*merged->maximums_block(), r.maximums());
        merge_force_minimums(*merged->minimums_block(), r.minimums());
        merge_force_maximums(*merged->local_maximums_block(), r.local_maximums());
        merge_force_minimums(*merged->local_minimums_block(), r.local_minimums());
      }
    }

    // The series is built while `sections` is still intact; further down the list is moved into
    // the result.
    if (rebuild_series && signed_forces) {
      merged->set_internal_force_series(
          MemberResult::make_internal_force_series(merged->local_start_forces(), sections, merged->local_end_forces()));
    } else if (rebuild_series) {
      // Magnitudes are assembled by hand, because the end forces must enter at 1.0 without the
      // change of sign that signed forces get.
      std::vector<SectionForce> series;
      series.reserve(sections.size() + 2);
      series.push_back({0.0, merged->local_start_forces()});
      series.insert(series.end(), sections.begin(), sections.end());
      series.push_back({1.0, merged->local_end_forces()});
      merged->set_internal_force_series(std::move(series));
    }
    merged->set_section_forces(std::move(sections));
    merged->set_span_peaks(std::move(peaks));
    merged->set_member_displacements(std::move(samples));
    // Stays empty when no piece had a peak.
    merged->set_member_displacement_peak(peak);
    // All pieces are out of the map by now, so the parent may even reuse the id of one of them. An
    // entry already under the parent's id is replaced.
    member_results.insert_or_assign(parent, std::move(*merged));
  }
}

// Both calls leave the kind of forces at its default, signed, so the left side of a cut is
// negated.
void merge_split_member_results(ResultsBundle& bundle, const SplitMap& split, bool rebuild_series) {
  for (auto& [name, results] : bundle.loadcases) merge_member_results_map(results.member_results, split, rebuild_series);
  for (auto& [name, results] : bundle.loadcombinations) {
    merge_member_results_map(results.member_results, split, rebuild_series);
  }
}

void merge_split_seismic_results(SeismicResults& seismic, const SplitMap& split) {
  if (seismic.modal_response_spectrum) {
    MrsaResults& mrsa = *seismic.modal_response_spectrum;
    for (SeismicDirectionResult& row : mrsa.per_direction) {
      merge_member_results_map(row.combined.member_results, split, true, MergedForces::Magnitudes);
    }
    merge_member_results_map(mrsa.combined.member_results, split, true, MergedForces::Magnitudes);
  }
  if (seismic.lateral_force) {
    LateralForceResults& lateral = *seismic.lateral_force;
    for (SeismicDirectionResult& row : lateral.per_direction) {
      merge_member_results_map(row.combined.member_results, split, true, MergedForces::Signed);
    }
    merge_member_results_map(lateral.combined.member_results, split, true, MergedForces::Magnitudes);
  }
}

void remap_split_ids_in_buckling(BucklingResults& buckling, const SplitMap& split) {
  // The split map leads from parent to pieces, but the lists name pieces, so it is inverted once
  // for direct lookup.
  std::unordered_map<std::uint32_t, std::uint32_t, base::SeededHash<std::uint32_t>> parent_of;
  for (const auto& [parent, pieces] : split) {
    for (const SplitPiece& piece : pieces) parent_of.emplace(piece.member_id, parent);
  }
  const auto parent_id = [&](std::uint32_t id) {
    const auto it = parent_of.find(id);
    // An id that is no piece comes back unchanged, so uncut members pass through the renaming.
    return it == parent_of.end() ? id : it->second;
  };

  if (buckling.member_effective_lengths) {
    std::vector<MemberEffectiveLengths> out;
    out.reserve(buckling.member_effective_lengths->size());
    // Where each parent's entry stands in `out`.
    std::unordered_map<std::uint32_t, std::size_t, base::SeededHash<std::uint32_t>> parent_entry;
    for (MemberEffectiveLengths& entry : *buckling.member_effective_lengths) {
      if (!parent_of.contains(entry.member_id)) {
        out.push_back(std::move(entry));
        continue;
      }
      entry.member_id = parent_id(entry.member_id);
      // Remembers the index the entry is about to get. If pieces 7 and 8 of parent 3 have lengths
      // 2.5 and 4.0 about y, the entry of 7 is stored under id 3, and that of 8 then raises its
      // value to 4.0.
      const auto [it, first] = parent_entry.emplace(entry.member_id, out.size());
      if (first) {
        out.push_back(std::move(entry));
      } else {
        MemberEffectiveLengths& kept = out[it->second];
        fold_axis(kept.about_y, entry.about_y);
        fold_axis(kept.about_z, entry.about_z);
      }
    }
    *buckling.member_effective_lengths = std::move(out);
  }

  if (buckling.linearized_hinge_stiffness) {
    for (LinearizedHingeStiffness& h : *buckling.linearized_hinge_stiffness) h.member_id = parent_id(h.member_id);
  }
}

}  // namespace keld::results
