// The directions a seismic analysis excites.
#include "analysis/seismic_analysis/directions.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

namespace keld::seismic_analysis {
namespace directions_test {

// The directions analysed: each named direction once, in the order first
// named; without a list the two global axes across gravity.
TEST(SeismicDirections, AnalysedDirections) {
  using D = SeismicDirection;
  struct Case {
    std::optional<std::vector<D>> given;
    std::array<double, 3> gravity;
    std::vector<D> expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {0.0, 0.0, -1.0}, {D::X, D::Y}},
      {std::nullopt, {0.0, -1.0, 0.0}, {D::X, D::Z}},
      {std::nullopt, {1.0, 0.0, 0.0}, {D::Y, D::Z}},
      {std::nullopt, {0.0, 0.0, 0.0}, {D::X, D::Y}},
      {std::nullopt, {0.2, -1.0, 0.1}, {D::X, D::Z}},
      {std::vector<D>{D::Z, D::X, D::Z, D::X}, {0.0, -1.0, 0.0}, {D::Z, D::X}},
      {std::vector<D>{}, {0.0, -1.0, 0.0}, {}},
  };
  for (const Case& c : cases) {
    SeismicAnalysisSettings s;
    s.directions = c.given;
    EXPECT_EQ(analysed_directions(s, c.gravity), c.expected);
  }
}

}  // namespace directions_test
}  // namespace keld::seismic_analysis
