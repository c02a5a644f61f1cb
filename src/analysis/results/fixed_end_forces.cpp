/*
 * Resolves a load selection into line loads with factors and integrates those of one member into a
 * fixed-end vector and load segments. One walk over the selection serves both the direct function
 * and the grouping class, and both finish in the same integration, so they agree for the same
 * member. The direct function walks all the selected loads on every call; the class walks them
 * once and then looks members up.
 */
#include "analysis/results/fixed_end_forces.h"

#include "base/lookup.h"
#include "functions/results/fixed_end_vector.h"

namespace keld::results {

namespace {

// Calls visit(load, factor) for every load of `selection`, in order.
template <class Visit>
void visit_loads(const KELD& doc, const loads::LoadSelection& selection, Visit&& visit) {
  if (!selection) return;
  const ResultType kind = *selection;
  if (kind.is_load_case()) {
    if (const LoadCase* c = base::first_with_id(doc.analysis.load_cases, kind.id)) {
      for (const DistributedLoad& load : c->all_distributed_loads()) visit(load, 1.0);
    }
    // Returns even when the case was not found, so that a case id is never looked up among the
    // combinations.
    return;
  }
  if (const LoadCombination* combination = base::first_with_id(doc.analysis.load_combinations, kind.id)) {
    // A case listed twice is visited twice, once per entry: factors 1.2 and 0.5 hand out each of
    // its loads two times, with 1.2 and with 0.5. An entry whose case is missing is skipped and
    // the others still count.
    for (const LoadCaseFactor& term : combination->load_case_factors) {
      if (const LoadCase* c = base::first_with_id(doc.analysis.load_cases, term.load_case_id)) {
        for (const DistributedLoad& load : c->all_distributed_loads()) visit(load, term.factor);
      }
    }
  }
}

std::pair<dofs::Vector14, std::vector<LoadSegment>> integrate(std::span<const FactoredLoad> loads,
                                                              const dofs::Matrix14& transform, double length) {
  std::pair<dofs::Vector14, std::vector<LoadSegment>> out{dofs::Vector14::Zero(), {}};
  // An unloaded member gets a zero vector and no segments, without its transformation being read.
  if (loads.empty()) return out;
  const Eigen::Matrix3d lambda = transform.topLeftCorner<3, 3>();
  out.second.reserve(loads.size());
  for (const FactoredLoad& l : loads) add_line_load(*l.load, l.factor, lambda, length, out.first, out.second);
  return out;
}

}  // namespace

std::pair<dofs::Vector14, std::vector<LoadSegment>> compute_feq_for_member(std::uint32_t member_id,
                                                                           const dofs::Matrix14& transform,
                                                                           const KELD& doc,
                                                                           const loads::LoadSelection& selection,
                                                                           double length) {
  std::vector<FactoredLoad> loads;
  visit_loads(doc, selection, [&](const DistributedLoad& load, double factor) {
    if (load.member == member_id) loads.push_back({&load, factor});
  });
  return integrate(loads, transform, length);
}

MemberSpanLoads::MemberSpanLoads(const KELD& doc, const loads::LoadSelection& selection) {
  visit_loads(doc, selection,
              [&](const DistributedLoad& load, double factor) { by_member_[load.member].push_back({&load, factor}); });
}

MemberSpanLoads::MemberSpanLoads(const KELD& doc, const loads::LoadSelection& selection, const MemberIds& members) {
  if (members.empty()) return;
  visit_loads(doc, selection, [&](const DistributedLoad& load, double factor) {
    // Tested before the map is indexed, since indexing would create an entry for members nobody
    // asked for.
    if (members.contains(load.member)) by_member_[load.member].push_back({&load, factor});
  });
}

std::span<const FactoredLoad> MemberSpanLoads::of(std::uint32_t member_id) const {
  // A lookup that inserts nothing, so members recovered in parallel can share one object. The span
  // returned points into this object and must not outlive it.
  const auto it = by_member_.find(member_id);
  if (it == by_member_.end()) return {};
  return it->second;
}

std::pair<dofs::Vector14, std::vector<LoadSegment>> MemberSpanLoads::fixed_end_loads(std::uint32_t member_id,
                                                                                     const dofs::Matrix14& transform,
                                                                                     double length) const {
  // A member left out of the constructor's set looks the same as one without loads and gets zeros,
  // so the set must name every member that will be asked for.
  return integrate(of(member_id), transform, length);
}

}  // namespace keld::results
