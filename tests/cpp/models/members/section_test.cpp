// Sections: JSON forms of Section and Ec3SectionParams, buckling curves, and
// the principal axes of a section.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "json/document.h"
#include "support/record_forms.h"
#include "models/members/section_json.h"

namespace keld {
namespace section_test {

using test::Case;
using test::Forms;

// The seven keys that must be given. The floats are written as integers here to show that these
// are accepted.
constexpr const char* kRequiredOnly = R"({"id":1,"name":"IPE 200","material":2,"i_y":2,"i_z":1,"j":0.5,"area":3})";
// Floats come back with a decimal point, while id and material stay integers. The array suite
// expects this same text.
constexpr const char* kRequiredWritten =
    R"({"id":1,"name":"IPE 200","material":2,"i_y":2.0,"i_z":1.0,"j":0.5,"area":3.0})";

using SectionForms = Forms<Section>;
// Covers all three suites below; each Case holds the input and either the JSON written back or the
// full error.
TEST_P(SectionForms, ReadsAndWritesOrFails) { check(); }

// A missing key is reported in declaration order: the text without name and area names name. A
// repeated key fails at once, at column 25, before the other missing keys can be noticed. "Area"
// differs from "area" only in case and is skipped like any undeclared key, so a wrongly cased
// optional key is lost without an error.
INSTANTIATE_TEST_SUITE_P(
    Objects, SectionForms,
    ::testing::Values(
        // Only the required keys: written back with exactly those seven.
        Case{kRequiredOnly, kRequiredWritten},
        // Optional nulls are absent and not written; undeclared keys are skipped.
        Case{R"({"area":3,"j":0.5,"i_w":null,"ec3":null,"i_z":1,"Area":8,"extra":{"x":[1]},"h":null,)"
             R"("i_y":2,"material":2,"name":"IPE 200","id":1})",
             kRequiredWritten},
        // All 25 keys, given in reverse order: written in declaration order.
        Case{R"({"ec3":{"z_j":0.01,"wel_z_eff":5,"wel_y_eff":6,"a_eff":7,"buckling_curve_lt":"D",)"
             R"("buckling_curve_z":"C","buckling_curve_y":"A0","section_class":4},"wpl_z":24,"wpl_y":23,)"
             R"("wel_z":22,"wel_y":21,"centroid_z":20,"centroid_y":19,"principal_axis_angle":18,"i_yz":17,)"
             R"("a_sz":16,"a_sy":15,"wagner_coeff":14,"z_s":13,"y_s":12,"i_w":11,"shape_path":10,"area":9,)"
             R"("j":8,"i_z":7,"i_y":6,"b":5,"h":4,"material":3,"name":"S","id":1})",
             R"({"id":1,"name":"S","material":3,"h":4.0,"b":5.0,"i_y":6.0,"i_z":7.0,"j":8.0,"area":9.0,)"
             R"("shape_path":10,"i_w":11.0,"y_s":12.0,"z_s":13.0,"wagner_coeff":14.0,"a_sy":15.0,"a_sz":16.0,)"
             R"("i_yz":17.0,"principal_axis_angle":18.0,"centroid_y":19.0,"centroid_z":20.0,"wel_y":21.0,)"
             R"("wel_z":22.0,"wpl_y":23.0,"wpl_z":24.0,"ec3":{"section_class":4,"buckling_curve_y":"A0",)"
             R"("buckling_curve_z":"C","buckling_curve_lt":"D","a_eff":7.0,"wel_y_eff":6.0,"wel_z_eff":5.0,)"
             R"("z_j":0.01}})"},
        Case{R"({"id":1,"name":"S","material":2,"i_y":2,"i_z":1,"area":3})", "missing field `j` at line 1 column 57"},
        Case{R"({"id":1,"material":2,"i_y":2,"i_z":1,"j":1})", "missing field `name` at line 1 column 43"},
        Case{R"({"id":1,"name":"S","name":"T"})", "duplicate field `name` at line 1 column 25"},
        Case{R"({"id":1,"name":7,"material":2,"i_y":2,"i_z":1,"j":0.5,"area":3})",
             "invalid type: integer `7`, expected a string at line 1 column 16"},
        Case{R"({"id":1,"name":"S","material":2,"i_y":2,"i_z":1,"j":0.5,"area":3,"shape_path":1.5})",
             "invalid type: floating point `1.5`, expected u32 at line 1 column 81"}));

// All eight places of the block have defaults, so an array may stop early, as [2,"B"] does; a
// ninth value is refused. Reading checks only that section_class is an integer that fits u8: 0
// passes, while -1, 256 and 4.0 do not. Code that uses the class therefore has to expect values
// outside the usual ones. Curve names are matched by case.
INSTANTIATE_TEST_SUITE_P(
    Ec3, SectionForms,
    ::testing::Values(
        // An empty block is still a block, and is written as {}.
        Case{R"({"id":1,"name":"S","material":2,"i_y":2,"i_z":1,"j":0.5,"area":3,"ec3":{}})",
             R"({"id":1,"name":"S","material":2,"i_y":2.0,"i_z":1.0,"j":0.5,"area":3.0,"ec3":{}})"},
        // The array form: class 2, curve y B, everything else absent.
        Case{R"({"id":1,"name":"S","material":2,"i_y":2,"i_z":1,"j":0.5,"area":3,"ec3":[2,"B"]})",
             R"({"id":1,"name":"S","material":2,"i_y":2.0,"i_z":1.0,"j":0.5,"area":3.0,)"
             R"("ec3":{"section_class":2,"buckling_curve_y":"B"}})"},
        Case{R"({"id":1,"name":"S","material":2,"i_y":2,"i_z":1,"j":0.5,"area":3,"ec3":[null,null,null,{"A":null}]})",
             R"({"id":1,"name":"S","material":2,"i_y":2.0,"i_z":1.0,"j":0.5,"area":3.0,)"
             R"("ec3":{"buckling_curve_lt":"A"}})"},
        Case{R"({"id":1,"name":"S","material":2,"i_y":2,"i_z":1,"j":0.5,"area":3,"ec3":[0,null,null,null,null,null,null,null,1]})",
             "trailing characters at line 1 column 110"},
        // The block refuses undeclared keys; the section around it does not.
        Case{R"({"id":1,"name":"S","material":2,"i_y":2,"i_z":1,"j":0.5,"area":3,"ec3":{"section_class":4,"class":4}})",
             "unknown field `class`, expected one of `section_class`, `buckling_curve_y`, `buckling_curve_z`, "
             "`buckling_curve_lt`, `a_eff`, `wel_y_eff`, `wel_z_eff`, `z_j` at line 1 column 97"},
        Case{R"({"id":1,"name":"S","material":2,"i_y":2,"i_z":1,"j":0.5,"area":3,"ec3":{"section_class":0}})",
             R"({"id":1,"name":"S","material":2,"i_y":2.0,"i_z":1.0,"j":0.5,"area":3.0,"ec3":{"section_class":0}})"},
        Case{R"({"id":1,"name":"S","material":2,"i_y":2,"i_z":1,"j":0.5,"area":3,"ec3":{"section_class":256}})",
             "invalid value: integer `256`, expected u8 at line 1 column 91"},
        Case{R"({"id":1,"name":"S","material":2,"i_y":2,"i_z":1,"j":0.5,"area":3,"ec3":{"section_class":-1}})",
             "invalid value: integer `-1`, expected u8 at line 1 column 90"},
        Case{R"({"id":1,"name":"S","material":2,"i_y":2,"i_z":1,"j":0.5,"area":3,"ec3":{"section_class":4.0}})",
             "invalid type: floating point `4.0`, expected u8 at line 1 column 91"},
        Case{R"({"id":1,"name":"S","material":2,"i_y":2,"i_z":1,"j":0.5,"area":3,"ec3":{"buckling_curve_y":"a0"}})",
             "unknown variant `a0`, expected one of `A0`, `A`, `B`, `C`, `D` at line 1 column 95"},
        Case{R"({"id":1,"name":"S","material":2,"i_y":2,"i_z":1,"j":0.5,"area":3,"ec3":{"buckling_curve_z":"b"}})",
             "unknown variant `b`, expected one of `A0`, `A`, `B`, `C`, `D` at line 1 column 94"}));

// Eight values lack only area, hence length 8. An absent h or b must be given as null, or the
// values after it shift by one place. Places after area may be left out: in the case with twelve
// values the last one, 0.01, lands in y_s, after nulls for shape_path and i_w. A twenty-sixth
// value is refused.
INSTANTIATE_TEST_SUITE_P(
    Arrays, SectionForms,
    ::testing::Values(
        // h and b have no default in the array form: nine places are needed.
        Case{R"([1,"IPE 200",2,null,null,2,1,0.5])",
             "invalid length 8, expected struct Section with 25 elements at line 1 column 33"},
        Case{R"([1,"IPE 200",2,null,null,2,1,0.5,3])", kRequiredWritten},
        Case{R"([1,"IPE 200",2,null,null,2,1,0.5,3,null,null,null,null,null,null,null,null,null,null,null,null,)"
             R"(null,null,null,null])",
             kRequiredWritten},
        Case{R"([1,"S",2,0.2,null,2,1,0.5,3,null,null,0.01])",
             R"({"id":1,"name":"S","material":2,"h":0.2,"i_y":2.0,"i_z":1.0,"j":0.5,"area":3.0,"y_s":0.01})"},
        Case{R"([1,"S",2,null,null,2,1,0.5,3,null,null,null,null,null,null,null,null,null,null,null,null,)"
             R"(null,null,null,null,5])",
             "trailing characters at line 1 column 110"}));

// The factors are fixed constants, so they are compared exactly. They rise from A0 to D, and two
// swapped entries would change results without any other sign of trouble.
TEST(BucklingCurve, AlphaIsTheImperfectionFactor) {
  EXPECT_EQ(alpha(BucklingCurve::A0), 0.13);
  EXPECT_EQ(alpha(BucklingCurve::A), 0.21);
  EXPECT_EQ(alpha(BucklingCurve::B), 0.34);
  EXPECT_EQ(alpha(BucklingCurve::C), 0.49);
  EXPECT_EQ(alpha(BucklingCurve::D), 0.76);
}

// ---- principal axes -------------------------------------------------------

Section section(double i_y, double i_z, std::optional<double> i_yz, std::optional<double> angle) {
  // Builds a complete section for the principal axis tests. The id 7 and the name 'Z 160' appear
  // again in the message expected from resolved_principal_axes, so changing them here breaks that
  // test.
  Section s;
  s.id = 7;
  s.name = "Z 160";
  s.material = 1;
  s.i_y = i_y;
  s.i_z = i_z;
  s.j = 1.0;
  s.area = 1.0;
  s.i_yz = i_yz;
  s.principal_axis_angle = angle;
  return s;
}

// Second moment about the axis turned by phi (degrees) from local y.
double second_moment_at(double i_y, double i_z, double i_yz, double phi_deg) {
  const double phi = phi_deg * M_PI / 180.0;
  // Gives the tests a way to check the axes that does not use the code under test. For (2, 1, 0.5)
  // at -22.5 degrees: 1.5 + 0.5·cos(-45°) - 0.5·sin(-45°) = 1.5 + 0.3536 + 0.3536, about 2.2071,
  // the larger principal value.
  return 0.5 * (i_y + i_z) + 0.5 * (i_y - i_z) * std::cos(2 * phi) - i_yz * std::sin(2 * phi);
}

// expected is listed as the moment about y', the moment about z' and the angle of y' in degrees.
// y' is the axis at that angle and need not be the major one, so the first moment can be the
// smaller.
struct AxesCase {
  const char* what;
  double i_y;
  double i_z;
  std::optional<double> i_yz;
  std::optional<double> angle;
  PrincipalAxes expected;
};

// For (2, 1, 0.5) this is sqrt(((2 - 1) / 2)² + 0.5²), about 0.7071. With the centre at 1.5, the
// principal values are 1.5 + kR and 1.5 - kR.
const double kR = std::sqrt(0.5);  // Mohr radius of (2, 1, 0.5) and of (1, 1, 0.5)

class PrincipalAxesFound : public ::testing::TestWithParam<AxesCase> {};

// Every row must succeed; inputs that have no answer belong to PrincipalAxesRefused below.
TEST_P(PrincipalAxesFound, MatchesClosedForm) {
  const AxesCase& c = GetParam();
  auto axes = section(c.i_y, c.i_z, c.i_yz, c.angle).principal_axes();
  // ASSERT ends the test here on failure, so the lines below never read a result that isn't there.
  ASSERT_TRUE(axes.has_value()) << c.what << ": " << axes.error();
  // Relative tolerance 1e-12 on the second moments, 1e-12 degrees on the angle.
  const double scale = std::fmax(std::fabs(c.i_y), std::fabs(c.i_z));
  // The tolerance is scaled by the larger input because second moments range from about 1 in these
  // rows to 1e-5 and less in real units.
  EXPECT_NEAR(axes->i_y_prime, c.expected.i_y_prime, 1e-12 * scale) << c.what;
  EXPECT_NEAR(axes->i_z_prime, c.expected.i_z_prime, 1e-12 * scale) << c.what;
  EXPECT_NEAR(axes->angle_deg, c.expected.angle_deg, 1e-12) << c.what;
  if (c.angle) {
    // Exact, unlike the check above: a given 157.5 must come back as 157.5 and not as the
    // equivalent -22.5.
    EXPECT_EQ(axes->angle_deg, *c.angle) << c.what << ": a given angle is returned as given";
  }
}

// A given angle may miss an axis by up to 0.02 rad, about 1.146 degrees: -21.4 is 1.1 degrees from
// -22.5 and passes. The angle also decides which moment belongs to y', so 67.5 puts the minor
// value first. Without an angle, the axis within 45 degrees of y is taken. When the circle is tiny
// against its centre (radius about 1.1e-7 against 1) or i_yz is negligible, the angle is exactly 0
// and the inputs are kept.
INSTANTIATE_TEST_SUITE_P(
    Sections, PrincipalAxesFound,
    ::testing::Values(
        AxesCase{"no product of inertia", 2, 1, std::nullopt, std::nullopt, {2, 1, 0}},
        AxesCase{"negligible product of inertia", 2, 1, 1e-10, std::nullopt, {2, 1, 0}},
        AxesCase{"major axis computed", 2, 1, 0.5, std::nullopt, {1.5 + kR, 1.5 - kR, -22.5}},
        AxesCase{"angle names the major axis", 2, 1, 0.5, -22.5, {1.5 + kR, 1.5 - kR, -22.5}},
        AxesCase{"major axis, turned by 180", 2, 1, 0.5, 157.5, {1.5 + kR, 1.5 - kR, 157.5}},
        AxesCase{"angle names the minor axis", 2, 1, 0.5, 67.5, {1.5 - kR, 1.5 + kR, 67.5}},
        AxesCase{"within 0.02 rad of the major axis", 2, 1, 0.5, -21.4, {1.5 + kR, 1.5 - kR, -21.4}},
        AxesCase{"within 0.02 rad on the other side", 2, 1, 0.5, -23.6, {1.5 + kR, 1.5 - kR, -23.6}},
        AxesCase{"angle with principal values", 2, 1, std::nullopt, 30, {2, 1, 30}},
        // Major axis beyond 45 degrees: the axis within 45 degrees is the minor one.
        AxesCase{"major axis at -67.5", 1, 2, 0.5, std::nullopt, {1.5 - kR, 1.5 + kR, 22.5}},
        AxesCase{"exactly 45 keeps the major axis", 1, 1, 0.5, std::nullopt, {1.5, 0.5, -45}},
        AxesCase{"Mohr circle within 1e-6 of its centre", 1, 1.0000001, 0.0000001, std::nullopt, {1, 1.0000001, 0}},
        // Not centroidal, but principal values about the axes at 45 degrees
        // imply i_yz = sin(-90°)·(4 − 0.25)/2 = -1.875.
        AxesCase{"principal values at the given angle", 4, 0.25, -1.875, 45, {4, 0.25, 45}}));

// Covers inputs with the major axis near y and near z, a negative i_yz, and magnitudes down to
// 1e-7, all without a given angle.
TEST(PrincipalAxes, ComputedAxesCarryTheirSecondMoments) {
  // Independent of the branch taken: the moment about y' at angle_deg and
  // about z' at angle_deg + 90 from the rotation formula; y'z' product zero.
  const double rows[][3] = {{2, 1, 0.5}, {1, 2, 0.5}, {1, 1, 0.5}, {5e-5, 1e-5, -1.2e-5},
                            {3, 7, 2}, {8.36e-6, 6.04e-7, 1.1e-6}};
  for (const auto& row : rows) {
    const double i_y = row[0], i_z = row[1], i_yz = row[2];
    auto axes = section(i_y, i_z, i_yz, std::nullopt).principal_axes();
    ASSERT_TRUE(axes.has_value()) << axes.error();
    // Scaled to the larger moment; a fixed tolerance would hide errors in the rows with values
    // around 1e-5.
    const double tol = 1e-12 * std::fmax(i_y, i_z);
    // Comparing each moment with the one at its own angle catches a swapped pair, which the sum
    // check below would miss.
    EXPECT_NEAR(axes->i_y_prime, second_moment_at(i_y, i_z, i_yz, axes->angle_deg), tol);
    EXPECT_NEAR(axes->i_z_prime, second_moment_at(i_y, i_z, i_yz, axes->angle_deg + 90), tol);
    // Turning the axes does not change the sum of the two moments, so it must still equal i_y +
    // i_z.
    EXPECT_NEAR(axes->i_y_prime + axes->i_z_prime, i_y + i_z, tol);
    const double a = 2 * axes->angle_deg * M_PI / 180.0;
    // The product of inertia about the turned axes must vanish, which is what makes them
    // principal. For (2, 1, 0.5), a is -45 degrees and 0.5·sin(a) + 0.5·cos(a) is zero.
    EXPECT_NEAR(0.5 * (i_y - i_z) * std::sin(a) + i_yz * std::cos(a), 0.0, tol);
    // The limit itself is allowed: equal moments with i_yz = 0.5 give exactly -45.
    EXPECT_LE(std::fabs(axes->angle_deg), 45.0);
  }
}

// message is the whole expected text, including the way numbers are printed, so a change of
// wording or number format must be made here too.
struct FailCase {
  const char* what;
  double i_y;
  double i_z;
  std::optional<double> i_yz;
  std::optional<double> angle;
  const char* message;
};

class PrincipalAxesRefused : public ::testing::TestWithParam<FailCase> {};

// principal_axes reports bad input through its return value and does not throw; the throwing
// variant is tested at the end.
TEST_P(PrincipalAxesRefused, WithItsMessage) {
  const FailCase& c = GetParam();
  auto axes = section(c.i_y, c.i_z, c.i_yz, c.angle).principal_axes();
  // Reading the error of a successful result is not valid, so the test stops here if the call
  // succeeded.
  ASSERT_FALSE(axes.has_value()) << c.what;
  EXPECT_EQ(axes.error(), c.message) << c.what;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Sections, PrincipalAxesRefused,
    ::testing::Values(
        FailCase{"angle not finite", 2, 1, 0.5, kInf, "principal_axis_angle = inf is not a finite number"},
        FailCase{"angle checked before i_yz", 2, 1, kNaN, -kInf, "principal_axis_angle = -inf is not a finite number"},
        FailCase{"i_yz not finite", 2, 1, kNaN, std::nullopt, "i_yz = NaN is not a finite number"},
        FailCase{"just beyond 0.02 rad of the major axis", 2, 1, 0.5, -21.3,
                 "principal_axis_angle = -21.3° names neither principal axis of i_y = 2, i_z = 1, i_yz = 0.5: "
                 "they lie at -22.5000° (major) and 67.5000° (minor), each ± 180°"},
        FailCase{"between the axes", 2, 1, 0.5, 10,
                 "principal_axis_angle = 10° names neither principal axis of i_y = 2, i_z = 1, i_yz = 0.5: "
                 "they lie at -22.5000° (major) and 67.5000° (minor), each ± 180°"},
        FailCase{"not centroidal, no angle", 4, 0.25, -1.875, std::nullopt,
                 "i_yz² ≥ i_y·i_z, so i_y = 4, i_z = 0.25, i_yz = -1.875 are not centroidal values, and without "
                 "principal_axis_angle they cannot be read as principal values either"},
        FailCase{"not centroidal, angle implies another i_yz", 4, 0.25, -1, 45,
                 "i_yz² ≥ i_y·i_z, so i_y = 4, i_z = 0.25, i_yz = -1 are not centroidal values; as principal "
                 "values at principal_axis_angle = 45° they would need i_yz ≈ -1.875000"},
        FailCase{"small values print in full", 4e-7, 1e-7, 2.5e-7, std::nullopt,
                 "i_yz² ≥ i_y·i_z, so i_y = 0.0000004, i_z = 0.0000001, i_yz = 0.00000025 are not centroidal "
                 "values, and without principal_axis_angle they cannot be read as principal values either"}));

// resolved_principal_axes returns the same result as principal_axes but throws where that one
// returns an error. It suits callers that hold an already validated section; others should call
// principal_axes and handle the error.
TEST(PrincipalAxes, ResolvedTreatsAFailureAsAnInternalError) {
  const Section good = section(2, 1, 0.5, std::nullopt);
  EXPECT_EQ(good.resolved_principal_axes(), *good.principal_axes());
  // The pair is ordered as y' then z', which for this section happens to be major then minor.
  const auto [iy, iz] = good.principal_bending_inertias();
  EXPECT_NEAR(iy, 1.5 + kR, 1e-12);
  EXPECT_NEAR(iz, 1.5 - kR, 1e-12);

  // 10 degrees lies 32.5 degrees from the nearest axis, so principal_axes fails for this section.
  const Section bad = section(2, 1, 0.5, 10);
  // The thrown text wraps the plain error: section id and name in front, the unchanged reason in
  // the middle, and a note on validate_model at the end. The exception is caught by hand so that
  // the whole text can be compared.
  try {
    (void)bad.resolved_principal_axes();
    FAIL() << "expected std::logic_error";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "section 7 ('Z 160'): principal_axis_angle = 10° names neither principal axis of i_y = 2, "
              "i_z = 1, i_yz = 0.5: they lie at -22.5000° (major) and 67.5000° (minor), each ± 180°; "
              "validate_model refuses this section");
  }
  // The shortcut for the two inertias fails the same way, so it cannot hand out moments for a
  // section whose axes are undefined.
  EXPECT_THROW((void)bad.principal_bending_inertias(), std::logic_error);
}

}  // namespace section_test
}  // namespace keld
