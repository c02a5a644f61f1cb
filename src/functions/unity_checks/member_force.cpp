#include "functions/unity_checks/member_force.h"

#include <cmath>
#include <compare>
#include <span>

namespace keld::unity_checks {
namespace {

bool total_less(double a, double b) { return std::strong_order(a, b) == std::strong_ordering::less; }

// Which interior candidates an aggregation looks at: the section samples
// only, or with them the peaks between them (an extreme is an extreme of
// the whole member, not of its samples).
enum class Interior { Samples, SamplesAndPeaks };

// The candidate `replaces` keeps of the start value, the interior
// candidates in x order (a sample before a peak at the same x) and the end
// value: each later one that replaces the one kept.
template <class Replaces>
ForceAtFraction pick(const ForceAtFraction& first, const MemberResult& result, MemberForceComponent component,
                     const ForceAtFraction& last, Interior interior, Replaces&& replaces) {
  ForceAtFraction best = first;
  const auto offer = [&](const SectionForce& s) {
    const ForceAtFraction c{force_component(s.forces, component), s.x_frac};
    if (replaces(c, best)) best = c;
  };
  const std::span<const SectionForce> peaks = interior == Interior::SamplesAndPeaks
                                                  ? std::span<const SectionForce>(result.span_peaks())
                                                  : std::span<const SectionForce>();
  std::size_t p = 0;
  for (const SectionForce& s : result.section_forces()) {
    for (; p < peaks.size() && peaks[p].x_frac < s.x_frac; ++p) offer(peaks[p]);
    offer(s);
  }
  for (; p < peaks.size(); ++p) offer(peaks[p]);
  if (replaces(last, best)) best = last;
  return best;
}

}  // namespace

double force_component(const NodeForces& forces, MemberForceComponent component) {
  switch (component) {
    case MemberForceComponent::N:
      return forces.fx;
    case MemberForceComponent::Vy:
      return forces.fy;
    case MemberForceComponent::Vz:
      return forces.fz;
    case MemberForceComponent::Mx:
      return forces.mx;
    case MemberForceComponent::My:
      return forces.my;
    case MemberForceComponent::Mz:
      return forces.mz;
    case MemberForceComponent::Bimoment:
      return forces.bw;
  }
  return forces.fx;
}

ForceAtFraction member_force(const MemberResult& result, MemberForceComponent component,
                             const Aggregation& aggregation) {
  // The candidates run from the start forces at 0 through the section
  // samples to the negated end forces at 1; they are visited in place.
  const ForceAtFraction first{force_component(result.local_start_forces(), component), 0.0};
  const ForceAtFraction last{-force_component(result.local_end_forces(), component), 1.0};

  return std::visit(
      [&](const auto& a) -> ForceAtFraction {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, aggregation::MaxAbs>) {
          return pick(first, result, component, last, Interior::SamplesAndPeaks,
                      [](const ForceAtFraction& c, const ForceAtFraction& b) {
                        return !total_less(std::fabs(c.value), std::fabs(b.value));
                      });
        } else if constexpr (std::is_same_v<A, aggregation::Max>) {
          return pick(first, result, component, last, Interior::SamplesAndPeaks,
                      [](const ForceAtFraction& c, const ForceAtFraction& b) { return !total_less(c.value, b.value); });
        } else if constexpr (std::is_same_v<A, aggregation::Min>) {
          return pick(first, result, component, last, Interior::SamplesAndPeaks,
                      [](const ForceAtFraction& c, const ForceAtFraction& b) { return total_less(c.value, b.value); });
        } else if constexpr (std::is_same_v<A, aggregation::AtFraction>) {
          const double target = a.fraction;
          return pick(first, result, component, last, Interior::Samples,
                      [target](const ForceAtFraction& c, const ForceAtFraction& b) {
                        return std::fabs(c.fraction - target) < std::fabs(b.fraction - target);
                      });
        } else if constexpr (std::is_same_v<A, aggregation::Start>) {
          return first;
        } else {
          return last;
        }
      },
      aggregation);
}

}  // namespace keld::unity_checks
