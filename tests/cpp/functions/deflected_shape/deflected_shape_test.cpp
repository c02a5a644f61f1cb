// The local deflected shape of a member: integration rule, Hermite shape,
// stiffness from the section, exact load shapes against beam theory, the
// fallbacks and the peak search.
#include "functions/deflected_shape/deflected_shape.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "functions/results/section_forces.h"

namespace keld::deflected_shape {
namespace deflected_shape_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- cumulative_integral --------------------------------------------------

struct IntegralCase {
  std::vector<double> values;
  double h;
  std::vector<double> expected;
};

TEST(CumulativeIntegral, SmallInputs) {
  const std::vector<IntegralCase> cases{
      {{}, 1.0, {}},
      {{5.0}, 1.0, {0.0}},
      {{1.0, 3.0}, 1.0, {0.0, 2.0}},                  // trapezoid
      {{0.0, 1.0, 4.0}, 1.0, {0.0, 0.5, 3.0}},        // trapezoids
      {{1.0, 1.0, 1.0, 1.0}, 0.5, {0.0, 0.5, 1.0, 1.5}},
  };
  for (const IntegralCase& c : cases) {
    const std::vector<double> got = cumulative_integral(c.values, c.h);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], c.expected[k], 1e-15) << k;
  }
}

// The four-point rule integrates cubics exactly, in the first intervals, the
// last two and every one between: a wrong coefficient shows at once.
TEST(CumulativeIntegral, CubicsAreIntegratedExactly) {
  const auto f = [](double x) { return 2.0 - x + 3.0 * x * x - 0.5 * x * x * x; };
  const auto integral = [](double x) { return 2.0 * x - x * x / 2.0 + x * x * x - x * x * x * x / 8.0; };
  for (const std::size_t n : {4U, 5U, 9U, 161U}) {
    const double h = 2.0 / static_cast<double>(n - 1);
    std::vector<double> y(n);
    for (std::size_t k = 0; k < n; ++k) y[k] = f(static_cast<double>(k) * h);
    const std::vector<double> c = cumulative_integral(y, h);
    for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(c[k], integral(static_cast<double>(k) * h), 1e-12) << n << ' ' << k;
  }
}

TEST(PinEnds, TakesTheEndsToTheGivenValuesLinearly) {
  std::vector<double> x{1.0, 1.0, 1.0};
  pin_ends(x, 0.0, 4.0);  // adds −1 + j·(3 + 1)/2
  EXPECT_EQ(x, (std::vector<double>{0.0, 2.0, 4.0}));
  std::vector<double> one{7.0};
  pin_ends(one, 2.0, 3.0);
  EXPECT_EQ(one, std::vector<double>{2.0});
  std::vector<double> none;
  pin_ends(none, 1.0, 2.0);
  EXPECT_TRUE(none.empty());
}

// ---- hermite_shape --------------------------------------------------------

TEST(HermiteShape, EndDisplacementOnlyGivesTheCubicBlend) {
  NodeDisplacement end;
  end.dy = 0.01;
  const std::vector<LocalSample> s = hermite_shape({}, end, 10, 3.0);
  ASSERT_EQ(s.size(), 11U);
  for (std::size_t i = 0; i <= 10; ++i) {
    const double xi = static_cast<double>(i) / 10.0;
    EXPECT_NEAR(s[i][1], 0.01 * (3.0 * xi * xi - 2.0 * xi * xi * xi), 1e-16) << i;
    EXPECT_EQ(s[i][0], 0.0);
    EXPECT_EQ(s[i][2], 0.0);
  }
  EXPECT_EQ(s.back()[1], 0.01);
}

// Rotations: rz is the slope of v, ry the negative slope of w; u is linear.
TEST(HermiteShape, RotationsAndAxialDisplacement) {
  constexpr double kL = 2.0;
  NodeDisplacement start;
  start.rz = 0.01;
  start.ry = 0.02;
  NodeDisplacement end;
  end.dx = 0.003;
  end.rz = -0.01;
  const std::vector<LocalSample> s = hermite_shape(start, end, 4, kL);
  // ξ = 0.5: H2 = L/8, H4 = −L/8.
  EXPECT_NEAR(s[2][1], 0.01 * kL / 8.0 + 0.01 * kL / 8.0, 1e-16);
  EXPECT_NEAR(s[2][2], -0.02 * kL / 8.0, 1e-16);
  EXPECT_NEAR(s[2][0], 0.0015, 1e-16);
  // A positive rz lifts v after the start, a positive ry lowers w.
  EXPECT_GT(s[1][1], 0.0);
  EXPECT_LT(s[1][2], 0.0);
}

// ---- BeamProps::from_member ------------------------------------------------

Section section_with(double area, double iy, double iz) {
  Section s;
  s.id = 4;
  s.name = "S";
  s.area = area;
  s.i_y = iy;
  s.i_z = iz;
  return s;
}

TEST(BeamPropsFromMember, StiffnessesFromTheSection) {
  Section s = section_with(2e-3, 8e-5, 3e-5);
  const std::optional<BeamProps> plain = BeamProps::from_member(s, false, 2e11, 8e10);
  ASSERT_TRUE(plain.has_value());
  EXPECT_DOUBLE_EQ(plain->ea, 2e11 * 2e-3);
  EXPECT_DOUBLE_EQ(plain->ei_1, 2e11 * 8e-5);
  EXPECT_DOUBLE_EQ(plain->ei_2, 2e11 * 3e-5);
  EXPECT_FALSE(plain->ga_sy.has_value());
  EXPECT_FALSE(plain->ga_sz.has_value());
  EXPECT_EQ(plain->principal_angle, 0.0);

  s.a_sy = 1e-3;
  s.a_sz = 1.5e-3;
  s.principal_axis_angle = 30.0;
  const std::optional<BeamProps> mirrored = BeamProps::from_member(s, true, 2e11, 8e10);
  ASSERT_TRUE(mirrored.has_value());
  EXPECT_DOUBLE_EQ(*mirrored->ga_sy, 8e10 * 1e-3);
  EXPECT_DOUBLE_EQ(*mirrored->ga_sz, 8e10 * 1.5e-3);
  EXPECT_EQ(mirrored->principal_angle, -30.0 * 0.017453292519943295);
  EXPECT_EQ(BeamProps::from_member(s, false, 2e11, 8e10)->principal_angle, 30.0 * 0.017453292519943295);
}

TEST(BeamPropsFromMember, UnusableStiffnessGivesNone) {
  struct Case {
    const char* what;
    Section section;
    double e;
    double g;
  };
  Section with_shear = section_with(2e-3, 8e-5, 3e-5);
  with_shear.a_sz = 1e-3;
  const std::vector<Case> cases{
      {"zero area", section_with(0.0, 8e-5, 3e-5), 2e11, 8e10},
      {"negative inertia", section_with(2e-3, -8e-5, 3e-5), 2e11, 8e10},
      {"zero inertia", section_with(2e-3, 8e-5, 0.0), 2e11, 8e10},
      {"NaN modulus", section_with(2e-3, 8e-5, 3e-5), kNaN, 8e10},
      {"infinite modulus", section_with(2e-3, 8e-5, 3e-5), std::numeric_limits<double>::infinity(), 8e10},
      {"shear area with zero shear modulus", with_shear, 2e11, 0.0},
  };
  for (const Case& c : cases) EXPECT_FALSE(BeamProps::from_member(c.section, false, c.e, c.g).has_value()) << c.what;
  // Without a shear area a zero shear modulus does not matter.
  EXPECT_TRUE(BeamProps::from_member(section_with(2e-3, 8e-5, 3e-5), false, 2e11, 0.0).has_value());
}

TEST(BeamPropsFromMember, InconsistentPrincipalAxesEndTheCalculation) {
  Section s = section_with(2e-3, 1e-5, 1e-5);
  s.i_yz = 2e-5;  // i_yz² ≥ i_y·i_z
  try {
    (void)BeamProps::from_member(s, false, 2e11, 8e10);
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("validate_model refuses this section"), std::string::npos) << e.what();
  }
}

// ---- exact load shapes ----------------------------------------------------

constexpr double kL = 4.0;
constexpr double kQ = 3000.0;  // N/m
constexpr double kEI = 2e11 * 3e-5;
constexpr double kEA = 2e11 * 2e-3;

BeamProps props(double angle = 0.0, std::optional<double> ga_sz = std::nullopt, double ei_1 = kEI,
                double ei_2 = kEI) {
  BeamProps p;
  p.ea = kEA;
  p.ei_1 = ei_1;
  p.ei_2 = ei_2;
  p.ga_sz = ga_sz;
  p.principal_angle = angle;
  return p;
}

// A uniform load along (0, dy, dz) over the whole span.
std::vector<results::LoadSegment> uniform(double dy, double dz, double dx = 0.0) {
  return {{kQ, kQ, 0.0, 1.0, dx, dy, dz}};
}

// Simply supported under q along −y: the start node pushes up with qL/2;
// v(x) = −q x (L³ − 2 L x² + x³) / (24 EI), 5qL⁴/384EI at mid-span.
TEST(ExactShape, SimplySupportedBeamUnderUniformLoad) {
  NodeForces start;
  start.fy = kQ * kL / 2.0;
  const LocalShape shape = local_member_shape_detailed(start, uniform(-1.0, 0.0), kL, {}, {}, props(), 10);
  ASSERT_EQ(shape.samples.size(), 11U);
  ASSERT_EQ(shape.fine_samples.size(), 161U);
  for (std::size_t i = 0; i <= 10; ++i) {
    const double x = kL * static_cast<double>(i) / 10.0;
    const double v = -kQ * x * (kL * kL * kL - 2.0 * kL * x * x + x * x * x) / (24.0 * kEI);
    EXPECT_NEAR(shape.samples[i][1], v, 1e-10 * std::abs(5.0 * kQ * kL * kL * kL * kL / (384.0 * kEI))) << i;
    EXPECT_EQ(shape.samples[i], shape.fine_samples[16 * i]);
    EXPECT_EQ(shape.samples[i][0], 0.0);
    EXPECT_EQ(shape.samples[i][2], 0.0);
  }
  // Pinned: the ends are exactly the end displacements.
  EXPECT_EQ(shape.samples.front()[1], 0.0);
  EXPECT_EQ(shape.samples.back()[1], 0.0);
  EXPECT_NEAR(shape.samples[5][1] / (-5.0 * kQ * kL * kL * kL * kL / (384.0 * kEI)), 1.0, 1e-10);
}

// With a shear area in the x–y plane the mid-span deflection grows by
// qL²/(8 GA) (the shear strain adds to the slope before the second
// integration); the other plane's shear area plays no part.
TEST(ExactShape, ShearDeformationAddsToTheBendingDeflection) {
  constexpr double kGA = 8e10 * 1e-4;
  NodeForces start;
  start.fy = kQ * kL / 2.0;
  BeamProps p = props(0.0, kGA);
  p.ga_sy = 1.0;  // would dominate if it were paired with the y direction
  const LocalShape shape = local_member_shape_detailed(start, uniform(-1.0, 0.0), kL, {}, {}, p, 10);
  const double expected = -(5.0 * kQ * kL * kL * kL * kL / (384.0 * kEI) + kQ * kL * kL / (8.0 * kGA));
  EXPECT_NEAR(shape.samples[5][1] / expected, 1.0, 1e-9);
}

// A cantilever clamped at the start under q along +z: the clamp pushes back
// with −qL along z and holds my = qL²/2 (so that my is 0 at the free tip);
// w(x) = q x² (6L² − 4Lx + x²) / (24 EI), tip qL⁴/8EI, given as the end
// displacement. The start slope is not imposed: it comes out of the
// integration as zero.
TEST(ExactShape, CantileverUnderUniformLoad) {
  NodeForces start;
  start.fz = -kQ * kL;
  start.my = kQ * kL * kL / 2.0;
  NodeDisplacement tip;
  tip.dz = kQ * kL * kL * kL * kL / (8.0 * kEI);
  tip.ry = -kQ * kL * kL * kL / (6.0 * kEI);
  const LocalShape shape = local_member_shape_detailed(start, uniform(0.0, 1.0), kL, {}, tip, props(), 10);
  for (std::size_t i = 0; i <= 10; ++i) {
    const double x = kL * static_cast<double>(i) / 10.0;
    const double w = kQ * x * x * (6.0 * kL * kL - 4.0 * kL * x + x * x) / (24.0 * kEI);
    EXPECT_NEAR(shape.samples[i][2], w, 1e-10 * tip.dz) << i;
    EXPECT_NEAR(shape.samples[i][1], 0.0, 1e-15) << i;
  }
}

// An axial load p along +x on a bar held at the start: fx = −pL at the
// start, u(x) = p (L x − x²/2) / EA.
TEST(ExactShape, AxialStrainIsIntegrated) {
  NodeForces start;
  start.fx = -kQ * kL;
  NodeDisplacement end;
  end.dx = kQ * kL * kL / (2.0 * kEA);
  const LocalShape shape = local_member_shape_detailed(start, uniform(0.0, 0.0, 1.0), kL, {}, end, props(), 10);
  for (std::size_t i = 0; i <= 10; ++i) {
    const double x = kL * static_cast<double>(i) / 10.0;
    EXPECT_NEAR(shape.samples[i][0], kQ * (kL * x - x * x / 2.0) / kEA, 1e-10 * end.dx) << i;
  }
}

// Principal axes at 30° with EI about y' ten times that about z': a load
// along y' = (0, cos, sin) bends only about z', so the deflection lies along
// the load with the stiffness ei_2.
TEST(ExactShape, PrincipalAxesTurnTheBendingPlane) {
  const double angle = 30.0 * 0.017453292519943295;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  NodeForces start;
  start.fy = -kQ * kL / 2.0 * c;
  start.fz = -kQ * kL / 2.0 * s;
  const BeamProps p = props(angle, std::nullopt, 10.0 * kEI, kEI);
  const LocalShape shape = local_member_shape_detailed(start, uniform(c, s), kL, {}, {}, p, 10);
  const double delta = 5.0 * kQ * kL * kL * kL * kL / (384.0 * kEI);
  EXPECT_NEAR(shape.samples[5][1], c * delta, 1e-9 * delta);
  EXPECT_NEAR(shape.samples[5][2], s * delta, 1e-9 * delta);
}

// Without loads, start forces or stiffness, or on a length that is not
// usable, the Hermite shape of the end displacements is returned on both
// grids.
TEST(ExactShape, FallsBackToTheHermiteShape) {
  NodeForces start;
  start.fy = kQ * kL / 2.0;
  NodeDisplacement a;
  a.rz = 0.001;
  NodeDisplacement b;
  b.dy = -0.002;
  b.rz = 0.003;
  const std::vector<results::LoadSegment> loads = uniform(-1.0, 0.0);
  BeamProps nan_stiffness = props();
  nan_stiffness.ei_2 = kNaN;  // from_member refuses this; here it makes the exact shape non-finite
  struct Case {
    const char* what;
    std::optional<NodeForces> forces;
    std::vector<results::LoadSegment> segments;
    double length;
    std::optional<BeamProps> beam;
  };
  const std::vector<Case> cases{
      {"no span loads", start, {}, kL, props()},
      {"no start forces", std::nullopt, loads, kL, props()},
      {"no stiffness", start, loads, kL, std::nullopt},
      {"zero length", start, loads, 0.0, props()},
      {"negative length", start, loads, -kL, props()},
      {"NaN length", start, loads, kNaN, props()},
      {"non-finite shape", start, loads, kL, nan_stiffness},
  };
  // Equal sample for sample, NaN matching NaN (a NaN length gives a NaN
  // Hermite shape).
  const auto same = [](const std::vector<LocalSample>& x, const std::vector<LocalSample>& y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      for (std::size_t k = 0; k < 3; ++k) {
        if (!(x[i][k] == y[i][k] || (std::isnan(x[i][k]) && std::isnan(y[i][k])))) return false;
      }
    }
    return true;
  };
  for (const Case& c : cases) {
    const LocalShape shape = local_member_shape_detailed(c.forces, c.segments, c.length, a, b, c.beam, 10);
    EXPECT_TRUE(same(shape.samples, hermite_shape(a, b, 10, c.length))) << c.what;
    EXPECT_TRUE(same(shape.fine_samples, hermite_shape(a, b, 160, c.length))) << c.what;
  }
}

// ---- extremum_on_grid -----------------------------------------------------

std::optional<double> peak_of(const std::vector<double>& r) {
  return extremum_on_grid(r.size(), [&r](std::size_t j) { return r.at(j); });
}

TEST(ExtremumOnGrid, RefinesTheFirstLargestSample) {
  std::vector<double> r(161, 0.0);
  r[79] = 1.0;
  r[80] = 2.0;
  r[81] = 1.0;
  EXPECT_EQ(peak_of(r), 0.5);  // symmetric neighbours: δ = 0
  r[81] = 1.5;                 // d = −1.5, δ = 1/6
  EXPECT_DOUBLE_EQ(*peak_of(r), (80.0 + 1.0 / 6.0) / 160.0);
  r[120] = 2.0;  // a tie later on does not replace the first
  EXPECT_DOUBLE_EQ(*peak_of(r), (80.0 + 1.0 / 6.0) / 160.0);
}

TEST(ExtremumOnGrid, EndsFlatTopsAndShortGrids) {
  EXPECT_EQ(peak_of({3.0, 2.0, 1.0}), 0.0);         // largest first: no parabola step
  EXPECT_EQ(peak_of({1.0, 2.0, 3.0, 4.0}), 1.0);    // largest last
  EXPECT_EQ(peak_of({0.0, 1.0, 1.0, 0.0}), 0.5);    // first of two equal tops, δ = 0.5 still allowed
  EXPECT_EQ(peak_of({1.0, 1.0, 1.0}), 0.0);         // flat: the first sample
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(peak_of({-inf, 1.0, 0.0, 0.0}), 1.0 / 3.0);  // d not finite: no parabola step
  EXPECT_FALSE(peak_of({5.0}).has_value());
  EXPECT_FALSE(peak_of({}).has_value());
}

}  // namespace deflected_shape_test
}  // namespace keld::deflected_shape
