// Scissor hinges: both JSON forms, the keys left out when written, and what
// each component's release value means along the hinge's axes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/document.h"
#include "support/record_forms.h"
#include "models/members/scissor_hinge_json.h"

namespace keld {
namespace scissor_hinge_test {

using test::Case;
using test::Forms;

using ScissorHingeForms = Forms<ScissorHinge>;
// Runs one Case: the input must either be written back as the expected text or fail with exactly
// that message and position.
TEST_P(ScissorHingeForms, ReadsAndWritesOrFails) { check(); }

// Every place after the id has a default, so [3] is a complete hinge, while [] fails with length
// 0. Seven values leave only the last release, rotational_release_z, absent. A repeated key is
// refused even when the first one held null, because the key counts and not its value. A null
// release is the same as an absent one and is not written. Axis names are matched by case.
INSTANTIATE_TEST_SUITE_P(
    ScissorHinge, ScissorHingeForms,
    ::testing::Values(
        // The id alone: Global axes and no release, written as the id alone.
        Case{R"({"id":3})", R"({"id":3})"},
        Case{R"([3])", R"({"id":3})"},
        Case{R"([3,"Global",null,null,null,null,null,null])", R"({"id":3})"},
        Case{R"([3,"Local",1,2,3,4,5])",
             R"({"id":3,"axes":"Local","translational_release_x":1.0,"translational_release_y":2.0,)"
             R"("translational_release_z":3.0,"rotational_release_x":4.0,"rotational_release_y":5.0})"},
        // Global given explicitly is not written back; Local is.
        Case{R"({"id":3,"axes":"Global","rotational_release_z":0.0})", R"({"id":3,"rotational_release_z":0.0})"},
        Case{R"({"id":3,"axes":{"Global":null}})", R"({"id":3})"},
        Case{R"({"rotational_release_z":2000,"axes":"Local","id":3})",
             R"({"id":3,"axes":"Local","rotational_release_z":2000.0})"},
        // User vectors are written back as read, not normalised.
        Case{R"({"id":3,"axes":{"User":{"x":[1,1,0],"y":[0,0,1]}},"translational_release_x":0})",
             R"({"id":3,"axes":{"User":{"x":[1.0,1.0,0.0],"y":[0.0,0.0,1.0]}},"translational_release_x":0.0})"},
        Case{R"({"id":3,"axes":{"User":[[1,1,0],[0,0,1]]}})",
             R"({"id":3,"axes":{"User":{"x":[1.0,1.0,0.0],"y":[0.0,0.0,1.0]}}})"},
        // The member-hinge key names are undeclared here; values out of range
        // for a spring are carried unchanged.
        Case{R"({"id":3,"translational_release_vx":0})", R"({"id":3})"},
        Case{R"({"id":3,"rotational_release_x":-1.0,"rotational_release_y":-0.0,"translational_release_z":null})",
             R"({"id":3,"rotational_release_x":-1.0,"rotational_release_y":-0.0})"},
        // Failures.
        Case{R"([])", "invalid length 0, expected struct ScissorHinge with 8 elements at line 1 column 2"},
        Case{R"([3,"Global",null,null,null,null,null,null,null])", "trailing characters at line 1 column 43"},
        Case{R"({"axes":"Local"})", "missing field `id` at line 1 column 16"},
        Case{R"({"id":3,"translational_release_y":null,"translational_release_y":1})",
             "duplicate field `translational_release_y` at line 1 column 64"},
        Case{R"({"id":3,"axes":"local"})",
             "unknown variant `local`, expected one of `Local`, `Global`, `User` at line 1 column 22"},
        Case{R"({"id":3,"rotational_release_x":"1"})",
             R"(invalid type: string "1", expected f64 at line 1 column 34)"},
        Case{R"({"id":-3})", "invalid value: integer `-3`, expected u32 at line 1 column 8"},
        Case{"true", "invalid type: boolean `true`, expected struct ScissorHinge at line 1 column 4"}));

// null is not an empty list. One bad element fails the whole list: [1] reads as a hinge, then the
// 2 is refused at column 6 and no partial list is returned.
TEST(ScissorHingeList, IsAnArrayOfHinges) {
  EXPECT_EQ(json::from_text<std::vector<ScissorHinge>>("null").error().to_string(),
            "invalid type: null, expected a sequence at line 1 column 4");
  EXPECT_EQ(json::from_text<std::vector<ScissorHinge>>("[[1],2]").error().to_string(),
            "invalid type: integer `2`, expected struct ScissorHinge at line 1 column 6");
}

// The key stays in the text with null as its value. Since null reads as absent, an infinite
// release would come back as no release at all, without an error.
TEST(ScissorHinge, NonFiniteReleaseIsWrittenAsNull) {
  ScissorHinge h;
  h.id = 1;
  h.rotational_release_y = std::numeric_limits<double>::infinity();
  EXPECT_EQ(json::to_text(h), R"({"id":1,"rotational_release_y":null})");
}

// One hinge with every kind of release value, seen through several axes.
ScissorHinge mixed_hinge(ReleaseAxes axes) {
  // Components are counted as translations x, y, z and then rotations x, y, z, so the absent
  // rotational_release_x is component 3. The tests below use these positions.
  ScissorHinge h;
  h.id = 7;
  h.axes = std::move(axes);
  h.translational_release_x = -1.0;    // free
  h.translational_release_y = -0.0;    // free
  h.translational_release_z = 250.0;   // spring
  // rotational_release_x absent: held
  h.rotational_release_y = 0.0;        // free
  h.rotational_release_z = 2000.0;     // spring
  return h;
}

// release_value gives the stored number untouched and ignores the axes; release, tested next, is
// the one that interprets it.
TEST(ScissorHinge, ReleaseValuesFollowTheComponentOrder) {
  const ScissorHinge h = mixed_hinge(ReleaseAxes::global());
  const std::vector<std::optional<double>> expected{-1.0, -0.0, 250.0, std::nullopt, 0.0, 2000.0};
  for (std::size_t c = 0; c < 6; ++c) EXPECT_EQ(h.release_value(c), expected[c]) << c;
  // An index past the last component gives no value instead of failing.
  EXPECT_EQ(h.release_value(6), std::nullopt);
  // -0.0 == 0.0 holds, so the loop above cannot see the sign; signbit shows that it was kept.
  EXPECT_TRUE(std::signbit(*h.release_value(1)));
}

// A value of zero or below is Free with stiffness 0, a positive one is a Spring with that
// stiffness, and an absent one is Held. So -1.0 and -0.0 both end as {Free, 0.0}, and 250.0 as
// {Spring, 250.0}.
TEST(ScissorHinge, ComponentsAreClassifiedWhenTheAxesGiveAFrame) {
  const std::vector<Release> expected{{ReleaseKind::Free, 0.0},  {ReleaseKind::Free, 0.0},
                                      {ReleaseKind::Spring, 250.0}, {ReleaseKind::Held, 0.0},
                                      {ReleaseKind::Free, 0.0},  {ReleaseKind::Spring, 2000.0}};
  // The user vector (1, 1, 0) has length sqrt(2) and is still accepted: the vectors need not be
  // unit length to give a frame. Both kinds of axes must give the same classification.
  for (const ReleaseAxes& axes :
       {ReleaseAxes::global(), ReleaseAxes::user({1.0, 1.0, 0.0}, {0.0, 0.0, 1.0})}) {
    const ScissorHinge h = mixed_hinge(axes);
    for (std::size_t c = 0; c < 6; ++c) EXPECT_EQ(h.release(c), expected[c]) << c;
    // Past the last component the answer is Held, which matches the missing value that
    // release_value gives there.
    EXPECT_EQ(h.release(6), (Release{ReleaseKind::Held, 0.0}));
  }
}

// Local axes give no frame here, and neither do user vectors that are parallel, zero or not
// finite. Each component is then Held, even those with a stored value of zero or a spring
// stiffness.
TEST(ScissorHinge, AxesWithoutAFrameReleaseNothing) {
  for (const ReleaseAxes& axes :
       {ReleaseAxes::local(), ReleaseAxes::user({1.0, 0.0, 0.0}, {2.0, 0.0, 0.0}),
        ReleaseAxes::user({0.0, 0.0, 0.0}, {0.0, 1.0, 0.0}),
        ReleaseAxes::user({1.0, std::numeric_limits<double>::quiet_NaN(), 0.0}, {0.0, 1.0, 0.0})}) {
    const ScissorHinge h = mixed_hinge(axes);
    // has_release_values looks only at the stored numbers. It can be true for a hinge that
    // releases nothing, so it must not be used in place of release.
    EXPECT_TRUE(h.has_release_values());
    for (std::size_t c = 0; c < 6; ++c) EXPECT_EQ(h.release(c).kind, ReleaseKind::Held) << c;
  }
}

// Presence counts, not size: 0 and -1 both count as values. The key ending in vx is undeclared and
// skipped, so that hinge has none.
TEST(ScissorHinge, HasReleaseValuesOnlyWhenOneIsPresent) {
  EXPECT_FALSE(json::from_text<ScissorHinge>(R"({"id":3,"translational_release_vx":0})")->has_release_values());
  EXPECT_TRUE(json::from_text<ScissorHinge>(R"({"id":3,"rotational_release_z":0})")->has_release_values());
  EXPECT_TRUE(json::from_text<ScissorHinge>(R"([3,"Global",null,null,null,null,null,-1])")->has_release_values());
}

}  // namespace scissor_hinge_test
}  // namespace keld
