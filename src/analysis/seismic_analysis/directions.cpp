/*
 * Chooses the directions of excitation, either from the settings' own list or, without one, from
 * the direction of gravity.
 */
#include "analysis/seismic_analysis/directions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace keld::seismic_analysis {

std::vector<SeismicDirection> analysed_directions(const SeismicAnalysisSettings& settings,
                                                  const std::array<double, 3>& gravity_direction) {
  std::vector<SeismicDirection> out;
  if (settings.directions) {
    for (const SeismicDirection d : *settings.directions) {
      if (std::ranges::find(out, d) == out.end()) out.push_back(d);
    }
    return out;
  }
  std::size_t along_gravity = 2;
  // Running from Z down with a strict comparison keeps the later axis on a tie: (1, 1, 0) picks Y,
  // leaving X and Z.
  for (std::size_t axis = 3; axis-- > 0;) {
    if (std::abs(gravity_direction[axis]) > std::abs(gravity_direction[along_gravity])) along_gravity = axis;
  }
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (axis != along_gravity) out.push_back(static_cast<SeismicDirection>(axis));
  }
  return out;
}

}  // namespace keld::seismic_analysis
