#pragma once
// The span loads of one load case or combination on one member: its
// fixed-end vector in local axes and its load segments (see
// functions/results/fixed_end_vector.h for the integrals).
//
// Loads are those of LoadCase::all_distributed_loads. A load case is the
// first case with the id; a combination the first combination with the id,
// whose factor entries each take the first case with their case id. Cases
// and combinations that are not found contribute nothing, and so does
// `loads::kNoLoads`.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/loads/load_selection.h"
#include "base/hashing.h"
#include "functions/dofs/element_dofs.h"
#include "functions/results/load_segment.h"
#include "models/keld/keld.h"
#include "models/loads/distributed_load.h"
#include "models/results/results.h"

namespace keld::results {

// (fixed-end vector, segments) of member `member_id`; `transform` is the
// member's 14 × 14 transformation (only its leading 3 × 3 block is read) and
// `length` the length the integrals run over.
[[nodiscard]] std::pair<dofs::Vector14, std::vector<LoadSegment>> compute_feq_for_member(
    std::uint32_t member_id, const dofs::Matrix14& transform, const KELD& doc, const loads::LoadSelection& selection,
    double length);

// One line load with the factor it enters with.
struct FactoredLoad {
  const DistributedLoad* load = nullptr;
  double factor = 1.0;
};

// The span loads of a case or combination grouped by member once, in the
// order compute_feq_for_member visits them, for recovering many members.
// Points into the document, which must outlive it unchanged.
class MemberSpanLoads {
 public:
  using MemberIds = std::unordered_set<std::uint32_t, base::SeededHash<std::uint32_t>>;

  MemberSpanLoads(const KELD& doc, const loads::LoadSelection& selection);
  // Only the loads on the members `members` names: a caller that needs a
  // few members does not group the loads of all the others.
  MemberSpanLoads(const KELD& doc, const loads::LoadSelection& selection, const MemberIds& members);

  [[nodiscard]] std::span<const FactoredLoad> of(std::uint32_t member_id) const;

  // compute_feq_for_member from the grouped loads.
  [[nodiscard]] std::pair<dofs::Vector14, std::vector<LoadSegment>> fixed_end_loads(
      std::uint32_t member_id, const dofs::Matrix14& transform, double length) const;

 private:
  std::unordered_map<std::uint32_t, std::vector<FactoredLoad>> by_member_;
};

}  // namespace keld::results
