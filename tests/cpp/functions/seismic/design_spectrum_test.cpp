#include "functions/seismic/design_spectrum.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace keld::seismic {
namespace design_spectrum_test {

constexpr double kRel = 1e-12;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void expect_close(double actual, double expected, double t) {
  EXPECT_NEAR(actual, expected, kRel * std::max(1.0, std::abs(expected))) << "T = " << t;
}

// Ground C, Type 1 (S 1.15, TB 0.2, TC 0.6, TD 2.0), ag 2, q 1.5, β 0.2.
ResponseSpectrum ground_c() { return EurocodeParametric{2.0, GroundType::C, SpectrumType::Type1, 1.5, 0.2}; }

TEST(DesignSpectrum, EurocodeBranchesOfGroundC) {
  const double ag = 2.0, s = 1.15, tb = 0.2, tc = 0.6, td = 2.0;
  const double eta = 2.5 / 1.5;
  const double plateau = ag * s * eta;
  const struct {
    double t;
    double sd;
  } cases[] = {
      {-0.5, ag * s},                                        // before the spectrum: ag·S
      {0.0, 2.0 / 3.0 * ag * s},                             // start of the rising branch
      {0.1, ag * s * (2.0 / 3.0 + (eta - 2.0 / 3.0) * 0.1 / tb)},
      {tb, plateau},
      {0.6, plateau},                                        // ≈ 3.8333
      {1.0, plateau * tc / 1.0},                             // descending, above the floor
      {td, plateau * tc / td},
      {3.0, plateau * tc * td / 9.0},                        // ≈ 0.5111
      {10.0, 0.2 * ag},                                      // floor β·ag, without S
      {kInf, 0.2 * ag},                                      // a mode of zero frequency
      {kNaN, 0.2 * ag},
  };
  for (const auto& c : cases) expect_close(sd(ground_c(), c.t), c.sd, c.t);
  EXPECT_NEAR(sd(ground_c(), 0.6), 3.8333333333333, 1e-12);
  EXPECT_NEAR(sd(ground_c(), 3.0), 0.5111111111111, 1e-12);
}

TEST(DesignSpectrum, BehaviourFactorIsFlooredAtOne) {
  for (const double q : {0.5, kNaN}) {
    const ResponseSpectrum low = EurocodeParametric{3.0, GroundType::B, SpectrumType::Type2, q, 0.2};
    const ResponseSpectrum one = EurocodeParametric{3.0, GroundType::B, SpectrumType::Type2, 1.0, 0.2};
    for (const double t : {0.0, 0.03, 0.05, 0.2, 0.8, 1.5, 4.0}) EXPECT_EQ(sd(low, t), sd(one, t)) << "q " << q;
  }
}

TEST(DesignSpectrum, DirectParametersWithZeroTB) {
  // ag 3, S 1.2, TB 0, TC 0.5, TD 2, q 2, β 0.1.
  const ResponseSpectrum direct = DirectParameters{3.0, 1.2, 0.0, 0.5, 2.0, 2.0, 0.1};
  const double plateau = 3.0 * 1.2 * 1.25;
  expect_close(sd(direct, 0.0), 2.0 / 3.0 * 3.0 * 1.2, 0.0);
  expect_close(sd(direct, 0.3), plateau, 0.3);
  expect_close(sd(direct, 1.0), plateau * 0.5, 1.0);
  expect_close(sd(direct, 3.0), plateau * 0.5 * 2.0 / 9.0, 3.0);
  expect_close(sd(direct, 100.0), 0.1 * 3.0, 100.0);
}

TEST(DesignSpectrum, TableOfPoints) {
  const std::vector<std::array<double, 2>> several{{0.0, 1.0}, {1.0, 3.0}, {2.0, 2.0}};
  const struct {
    double t;
    double sd;
  } cases[] = {
      {-1.0, 1.0}, {0.0, 1.0}, {0.5, 2.0}, {1.0, 3.0}, {1.5, 2.5}, {2.0, 2.0}, {5.0, 2.0}, {kInf, 2.0},
      {kNaN, 2.0},  // no pair brackets it: the last point
  };
  for (const auto& c : cases) expect_close(sd(CustomPoints{several}, c.t), c.sd, c.t);

  for (const double t : {-1.0, 0.0, 0.7, 30.0, kInf, kNaN}) {
    EXPECT_EQ(sd(CustomPoints{}, t), 0.0);
    EXPECT_EQ(sd(CustomPoints{{{0.7, 4.5}}}, t), 4.5);
  }
  // Equal periods in a row: the first bracketing pair, its width floored.
  EXPECT_EQ(interp_points(std::vector<std::array<double, 2>>{{0.0, 1.0}, {1.0, 2.0}, {1.0, 5.0}, {2.0, 5.0}}, 1.0),
            2.0);
}

// Values out of order are evaluated as they stand: corner periods branch by
// branch in the order of the steps, a table pair by pair from its first
// point (a period at or below the first point takes it, at or above the
// last takes the last). ag = 0 is no excitation: Sd = 0 at every period.
TEST(DesignSpectrum, ValuesOutOfOrderAndNoExcitation) {
  // ag 2, S 1, q 1 (η 2.5), β 0.2; TB above TC, then TD below TC.
  const ResponseSpectrum tb_above_tc = DirectParameters{2.0, 1.0, 0.5, 0.2, 1.0, 1.0, 0.2};
  expect_close(sd(tb_above_tc, 0.3), 2.0 * (2.0 / 3.0 + (2.5 - 2.0 / 3.0) * 0.3 / 0.5), 0.3);  // rising
  expect_close(sd(tb_above_tc, 0.6), 2.0 * 2.5 * 0.2 / 0.6, 0.6);                               // past TC
  expect_close(sd(tb_above_tc, 2.0), 0.2 * 2.0, 2.0);                                           // floor
  const ResponseSpectrum td_below_tc = DirectParameters{2.0, 1.0, 0.1, 1.0, 0.5, 1.0, 0.2};
  expect_close(sd(td_below_tc, 0.7), 2.0 * 2.5, 0.7);                          // plateau up to TC
  expect_close(sd(td_below_tc, 1.2), 2.0 * 2.5 * 1.0 * 0.5 / 1.44, 1.2);       // past TD and TC

  const std::vector<std::array<double, 2>> unsorted{{2.0, 1.0}, {0.0, 3.0}, {1.0, 5.0}};
  const std::array<std::pair<double, double>, 5> table_cases{
      {{-1.0, 1.0}, {1.5, 1.0}, {2.0, 1.0}, {3.0, 5.0}, {kNaN, 5.0}}};
  for (const auto& [t, expected] : table_cases) EXPECT_EQ(interp_points(unsorted, t), expected) << "T = " << t;

  const ResponseSpectrum still[] = {DirectParameters{0.0, 1.2, 0.15, 0.5, 2.0, 1.5, 0.2},
                                    EurocodeParametric{0.0, GroundType::D, SpectrumType::Type2, 1.5, 0.2},
                                    CustomPoints{}};
  for (const ResponseSpectrum& spectrum : still) {
    for (const double t : {-1.0, 0.0, 0.1, 0.3, 1.0, 5.0, kInf, kNaN}) EXPECT_EQ(sd(spectrum, t), 0.0) << "T = " << t;
  }
}

TEST(DesignSpectrum, CornerPeriodTC) {
  EXPECT_EQ(corner_period_tc(EurocodeParametric{1.0, GroundType::D, SpectrumType::Type2, 1.0, 0.2}),
            std::optional(0.30));
  EXPECT_EQ(corner_period_tc(EurocodeParametric{1.0, GroundType::B, SpectrumType::Type1, 1.0, 0.2}),
            std::optional(0.5));
  EXPECT_EQ(corner_period_tc(DirectParameters{1.0, 1.0, 0.1, 0.45, 2.0, 1.0, 0.2}), std::optional(0.45));
  EXPECT_EQ(corner_period_tc(CustomPoints{{{0.5, 1.0}}}), std::nullopt);
}

TEST(DesignSpectrum, EurocodeCornerPeriodsOfTheTypes) {
  EXPECT_EQ(eurocode_shape(GroundType::C, SpectrumType::Type1), (SpectrumShape{1.15, 0.20, 0.6, 2.0}));
  EXPECT_EQ(eurocode_shape(GroundType::D, SpectrumType::Type2), (SpectrumShape{1.8, 0.10, 0.30, 1.2}));
}

}  // namespace design_spectrum_test
}  // namespace keld::seismic
