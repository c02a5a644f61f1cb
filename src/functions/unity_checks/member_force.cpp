#include "functions/unity_checks/member_force.h"

#include <cmath>
#include <compare>
#include <vector>

namespace keld::unity_checks {
namespace {

bool total_less(double a, double b) { return std::strong_order(a, b) == std::strong_ordering::less; }

template <class Replaces>
ForceAtFraction pick(const std::vector<ForceAtFraction>& candidates, Replaces&& replaces) {
  ForceAtFraction best = candidates.front();
  for (std::size_t i = 1; i < candidates.size(); ++i)
    if (replaces(candidates[i], best)) best = candidates[i];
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
  std::vector<ForceAtFraction> candidates;
  candidates.reserve(result.section_forces.size() + 2);
  candidates.push_back({force_component(result.local_start_forces(), component), 0.0});
  for (const SectionForce& s : result.section_forces)
    candidates.push_back({force_component(s.forces, component), s.x_frac});
  candidates.push_back({-force_component(result.local_end_forces(), component), 1.0});

  return std::visit(
      [&](const auto& a) -> ForceAtFraction {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, aggregation::MaxAbs>) {
          return pick(candidates, [](const ForceAtFraction& c, const ForceAtFraction& b) {
            return !total_less(std::fabs(c.value), std::fabs(b.value));
          });
        } else if constexpr (std::is_same_v<A, aggregation::Max>) {
          return pick(candidates,
                      [](const ForceAtFraction& c, const ForceAtFraction& b) { return !total_less(c.value, b.value); });
        } else if constexpr (std::is_same_v<A, aggregation::Min>) {
          return pick(candidates,
                      [](const ForceAtFraction& c, const ForceAtFraction& b) { return total_less(c.value, b.value); });
        } else if constexpr (std::is_same_v<A, aggregation::AtFraction>) {
          const double target = a.fraction;
          return pick(candidates, [target](const ForceAtFraction& c, const ForceAtFraction& b) {
            return std::fabs(c.fraction - target) < std::fabs(b.fraction - target);
          });
        } else if constexpr (std::is_same_v<A, aggregation::Start>) {
          return candidates.front();
        } else {
          return candidates.back();
        }
      },
      aggregation);
}

}  // namespace keld::unity_checks
