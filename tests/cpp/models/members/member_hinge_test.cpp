// Member hinges and release axes: JSON forms, release values and the frame
// of user release axes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "json/document.h"
#include "support/record_forms.h"
#include "models/members/hinge_secant_state.h"
#include "models/members/member_hinge_json.h"

namespace keld {
namespace member_hinge_test {

// NaN compares unequal to itself, so the tests that use it check the written text, the release
// kind or whether a frame exists, and do not compare the value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using test::Case;
using test::Forms;

// The keys a hinge is written with, `rotation_axes` left out.
const std::vector<std::string> kWrittenKeys{
    "translational_release_vx", "translational_release_vy", "translational_release_vz", "rotational_release_mx",
    "rotational_release_my",    "rotational_release_mz",    "rotational_release_warp",  "max_tension_vx",
    "max_tension_vy",           "max_tension_vz",           "max_moment_mx",            "max_moment_my",
    "max_moment_mz",            "max_bimoment_warp",        "stiffness_curve_vx",       "stiffness_curve_vy",
    "stiffness_curve_vz",       "stiffness_curve_mx",       "stiffness_curve_my",       "stiffness_curve_mz",
    "moment_rotation_mx",       "moment_rotation_my",       "moment_rotation_mz"};

// The written text of hinge 1 labelled "hinge": every key null unless given,
// `rotation_axes` after `rotational_release_mz` when given.
std::string written(const std::map<std::string, std::string>& values = {}, const std::string& axes = "") {
  // The id and the label are fixed here, so a case that expects this text must read a hinge with
  // id 1 and label "hinge".
  std::string out = R"({"id":1,"hinge_type":"hinge")";
  // The order comes from `kWrittenKeys` and not from `values`, because a map iterates in sorted
  // key order and the expected text must follow the writer's order.
  for (const auto& key : kWrittenKeys) {
    // `axes` is JSON text, so a plain variant is passed with its quotes, as in `"Global"`. An
    // empty string means that the key is left out, which is what the writer does for local axes.
    if (key == "rotational_release_warp" && !axes.empty()) out += R"(,"rotation_axes":)" + axes;
    const auto it = values.find(key);
    // Values are pasted as they stand and must already have the written form, "5000.0" and not
    // "5000". A key in `values` that is not listed in `kWrittenKeys` is ignored without notice, so
    // a misspelt key shows up as an unexpected null in the comparison.
    out += ",\"" + key + "\":" + (it == values.end() ? "null" : it->second);
  }
  return out + "}";
}

// The count is two leading keys plus the 23 in `kWrittenKeys`. The reader's messages speak of 26
// elements because `rotation_axes` is a field too, but it is left out of the text while the axes
// are local.
TEST(MemberHinge, MinimalHingeIsWrittenWithTwentyFiveKeys) {
  const auto r = json::from_text<MemberHinge>(R"({"id":1,"hinge_type":"hinge"})");
  // Has to be an ASSERT: the lines below dereference `r`, which holds no hinge if reading failed.
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->rotation_axes.is_local());
  // Components 0 to 5 are the three translations and three rotations, and 6 is warping. An absent
  // release value means held, so a hinge without any values releases nothing.
  for (std::size_t dof = 0; dof < 7; ++dof) {
    EXPECT_EQ(classify_release(r->release_value(dof)).kind, ReleaseKind::Held) << dof;
  }
  // Spelled out in full and not built from `kWrittenKeys`, so that it is independent of the
  // helper.
  const std::string expected =
      R"({"id":1,"hinge_type":"hinge","translational_release_vx":null,"translational_release_vy":null,)"
      R"("translational_release_vz":null,"rotational_release_mx":null,"rotational_release_my":null,)"
      R"("rotational_release_mz":null,"rotational_release_warp":null,"max_tension_vx":null,)"
      R"("max_tension_vy":null,"max_tension_vz":null,"max_moment_mx":null,"max_moment_my":null,)"
      R"("max_moment_mz":null,"max_bimoment_warp":null,"stiffness_curve_vx":null,"stiffness_curve_vy":null,)"
      R"("stiffness_curve_vz":null,"stiffness_curve_mx":null,"stiffness_curve_my":null,)"
      R"("stiffness_curve_mz":null,"moment_rotation_mx":null,"moment_rotation_my":null,)"
      R"("moment_rotation_mz":null})";
  EXPECT_EQ(json::to_text(*r), expected);
  // Ties the helper to the literal text. The cases below build their expectations with `written`,
  // so a wrong key or order in it is caught here first.
  EXPECT_EQ(written(), expected);
}

using MemberHingeForms = Forms<MemberHinge>;
// Reads a hinge from the first string of a Case and compares the outcome with the second, be it
// the rewritten hinge or the message.
TEST_P(MemberHingeForms, ReadsAndWritesOrFails) { check(); }

// Place 9 holds the axes and place 10 the warping release; the sixteenth value is `max_moment_mz`.
// The ten places after it, from `max_bimoment_warp` on, are absent and must come out as null.
const std::string kSixteen = R"([1,"hinge",null,null,null,null,null,null,"Local",null,null,null,null,null,null,null])";

// Numbers are stored as given: a warping release of -1 is written back as -1.0, and its meaning is
// left to `classify_release`. Keys are case-sensitive, so `Id` is skipped as undeclared and does
// not set or repeat `id`. In the array form the length in the message is the number of places
// before the one that is wanting. With ten values that is `max_tension_vx`, the eleventh, hence
// 10. Eight values report 10 as well, because the absent axes and warping release do not raise the
// error themselves. A 27th value is refused at its first character, column 131.
INSTANTIATE_TEST_SUITE_P(
    Hinges, MemberHingeForms,
    ::testing::Values(
        Case{R"({"hinge_type":"hinge"})", "missing field `id` at line 1 column 22"},
        Case{R"({"id":1})", "missing field `hinge_type` at line 1 column 8"},
        Case{"{}", "missing field `id` at line 1 column 2"},
        // Keys in another order, an undeclared key, explicit Local axes.
        Case{R"({"rotational_release_my":5000,"Id":3,"rotation_axes":"Local","hinge_type":"hinge","id":1,)"
             R"("max_moment_mx":250,"translational_release_vx":0})",
             written({{"rotational_release_my", "5000.0"}, {"max_moment_mx", "250.0"},
                      {"translational_release_vx", "0.0"}})},
        Case{R"({"id":1,"hinge_type":"hinge","rotation_axes":"Global","rotational_release_warp":-1})",
             written({{"rotational_release_warp", "-1.0"}}, R"("Global")")},
        Case{R"({"id":1,"hinge_type":"hinge","rotation_axes":{"Global":null}})", written({}, R"("Global")")},
        Case{R"({"id":1,"hinge_type":"hinge","rotation_axes":{"User":{"x":[1,0,0],"y":[1,1,0]}}})",
             written({}, R"({"User":{"x":[1.0,0.0,0.0],"y":[1.0,1.0,0.0]}})")},
        Case{R"({"id":1,"hinge_type":"hinge","rotation_axes":{"User":[[0,0,2],[1e-7,-1,0]]}})",
             written({}, R"({"User":{"x":[0.0,0.0,2.0],"y":[1e-7,-1.0,0.0]}})")},
        // Both a stiffness curve and a diagram on my read; validation refuses it.
        Case{R"({"id":1,"hinge_type":"hinge","stiffness_curve_my":{"depends_on":"My","points":[[0,1],[1,2]]},)"
             R"("moment_rotation_my":[[[0,0],[0.01,100]],true,"Stop"],"moment_rotation_mz":null})",
             written({{"stiffness_curve_my", R"({"depends_on":"My","points":[[0.0,1.0],[1.0,2.0]],"signed":false})"},
                      {"moment_rotation_my",
                       R"({"points":[[0.0,0.0],[0.01,100.0]],"symmetric":true,"start":"Stop","end":"Continuous"})"}})},
        // Array form: 16 values are enough; 8 to 10 fail at position 10.
        Case{kSixteen, written()},
        Case{R"([1,"hinge",1,2,3,4,5,6,"Global",7,8,9,10,11,12,13,14])",
             written({{"translational_release_vx", "1.0"},
                      {"translational_release_vy", "2.0"},
                      {"translational_release_vz", "3.0"},
                      {"rotational_release_mx", "4.0"},
                      {"rotational_release_my", "5.0"},
                      {"rotational_release_mz", "6.0"},
                      {"rotational_release_warp", "7.0"},
                      {"max_tension_vx", "8.0"},
                      {"max_tension_vy", "9.0"},
                      {"max_tension_vz", "10.0"},
                      {"max_moment_mx", "11.0"},
                      {"max_moment_my", "12.0"},
                      {"max_moment_mz", "13.0"},
                      {"max_bimoment_warp", "14.0"}},
                     R"("Global")")},
        Case{R"([1,"hinge",null,null,null,null,null,null])",
             "invalid length 10, expected struct MemberHinge with 26 elements at line 1 column 41"},
        Case{R"([1,"hinge",null,null,null,null,null,null,"Local",null])",
             "invalid length 10, expected struct MemberHinge with 26 elements at line 1 column 54"},
        Case{R"([1,"hinge",null])", "invalid length 3, expected struct MemberHinge with 26 elements at line 1 column 16"},
        Case{"[]", "invalid length 0, expected struct MemberHinge with 26 elements at line 1 column 2"},
        Case{R"([1,"h",null,null,null,null,null,null,"Local",null,null,null,null,null,null,null,null,)"
             R"(null,null,null,null,null,null,null,null,null,null])",
             "trailing characters at line 1 column 131"},
        // A repeated key fails even when its first value was null.
        Case{R"({"id":1,"hinge_type":"h","rotational_release_my":null,"rotational_release_my":5})",
             "duplicate field `rotational_release_my` at line 1 column 77"},
        Case{R"({"id":1,"hinge_type":7})", "invalid type: integer `7`, expected a string at line 1 column 22"},
        Case{R"({"id":1,"hinge_type":"h","max_tension_vx":"5"})",
             R"(invalid type: string "5", expected f64 at line 1 column 45)"},
        Case{R"({"id":-1,"hinge_type":"h"})", "invalid value: integer `-1`, expected u32 at line 1 column 8"},
        Case{"null", "invalid type: null, expected struct MemberHinge at line 1 column 4"},
        Case{R"({"id":1,"hinge_type":"h","stiffness_curve_vx":{"depends_on":"N","points":[],"extra":0}})",
             "unknown field `extra`, expected one of `depends_on`, `points`, `signed` at line 1 column 83"}));

using ReleaseAxesForms = Forms<ReleaseAxes>;
// The same check for the axes on their own, where reading and writing can be tested without the 25
// other fields of a hinge.
TEST_P(ReleaseAxesForms, ReadsAndWritesOrFails) { check(); }

// A variant without data may be a plain string or a one-key object holding null, and both are
// written as the string. `User` needs its data, as an object or as a pair of vectors, and is
// written as an object. The object around a variant may hold a single key, so a second one fails
// even if both are valid. A vector that is too short is reported by its length, while one that is
// too long fails at the first extra value: the fourth number at column 21.
INSTANTIATE_TEST_SUITE_P(
    Hinges, ReleaseAxesForms,
    ::testing::Values(
        Case{R"("Local")", R"("Local")"}, Case{R"("Global")", R"("Global")"},
        Case{R"({"Local":null})", R"("Local")"}, Case{R"( { "Global" : null } )", R"("Global")"},
        Case{R"({"User":{"y":[0,1,0],"x":[1,0,0],"z":[9]}})", R"({"User":{"x":[1.0,0.0,0.0],"y":[0.0,1.0,0.0]}})"},
        Case{R"({"User":[[1,2,3],[4,5,6]]})", R"({"User":{"x":[1.0,2.0,3.0],"y":[4.0,5.0,6.0]}})"},
        // Degenerate vectors read; they only give no frame.
        Case{R"({"User":{"x":[0,0,0],"y":[0,0,0]}})", R"({"User":{"x":[0.0,0.0,0.0],"y":[0.0,0.0,0.0]}})"},
        Case{R"("local")", "unknown variant `local`, expected one of `Local`, `Global`, `User` at line 1 column 7"},
        Case{R"("GLOBAL")", "unknown variant `GLOBAL`, expected one of `Local`, `Global`, `User` at line 1 column 8"},
        Case{R"({"Frame":null})", "unknown variant `Frame`, expected one of `Local`, `Global`, `User` at line 1 column 8"},
        Case{R"("User")", "invalid type: unit variant, expected struct variant at line 1 column 6"},
        Case{R"({"Global":1})", "invalid type: integer `1`, expected unit at line 1 column 11"},
        Case{R"({"Local":null,"Global":null})", "expected value at line 1 column 13"},
        Case{R"({"User":{"x":[1,0,0]}})", "missing field `y` at line 1 column 21"},
        Case{R"({"User":{"y":[1,0,0]}})", "missing field `x` at line 1 column 21"},
        Case{R"({"User":{"x":[1,0,0],"x":[1,0,0]}})", "duplicate field `x` at line 1 column 24"},
        Case{R"({"User":[[1,0,0]]})",
             "invalid length 1, expected struct variant ReleaseAxes::User with 2 elements at line 1 column 17"},
        Case{R"({"User":{"x":[1,0],"y":[1,1,0]}})", "invalid length 2, expected an array of length 3 at line 1 column 18"},
        Case{R"({"User":{"x":[1,0,0,0],"y":[1,1,0]}})", "trailing characters at line 1 column 21"},
        Case{R"({"User":5})", "invalid type: integer `5`, expected struct variant ReleaseAxes::User at line 1 column 9"},
        Case{R"({"User":null})", "invalid type: null, expected struct variant ReleaseAxes::User at line 1 column 12"},
        Case{"5", "expected value at line 1 column 1"}, Case{"null", "expected value at line 1 column 1"},
        Case{R"(["Local"])", "expected value at line 1 column 1"},
        Case{R"({5:null})", "key must be a string at line 1 column 2"},
        Case{R"({"Local":null)", "EOF while parsing an object at line 1 column 13"}));

// JSON has no notation for NaN or infinity, so such a component becomes null in its place and the
// vector keeps its three entries.
TEST(ReleaseAxes, NonFiniteUserComponentIsWrittenAsNull) {
  EXPECT_EQ(json::to_text(ReleaseAxes::user({kNaN, 0, 1}, {0, std::numeric_limits<double>::infinity(), 0})),
            R"({"User":{"x":[null,0.0,1.0],"y":[0.0,null,0.0]}})");
}

// Normalising involves square roots and divisions, so components are compared within 1e-15 and not
// exactly. `what` and the index name the component in a failure, and because these are EXPECTs the
// remaining components are still checked.
void expect_axis(const std::array<double, 3>& got, const std::array<double, 3>& want, const char* what) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-15) << what << "[" << i << "]";
}

// The expected frames follow from three steps: normalise x, remove from y its part along x and
// normalise the rest, then take the cross product of the two for the third axis.
TEST(ReleaseAxes, Frames) {
  EXPECT_FALSE(ReleaseAxes::local().frame().has_value());  // nothing to rotate

  // Unlike local axes, global axes do give a frame, namely the identity. A caller can therefore
  // not take a missing frame to mean global axes.
  const auto global = ReleaseAxes::global().frame();
  ASSERT_TRUE(global.has_value());
  EXPECT_EQ(*global, (ReleaseFrame{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));

  // y is orthogonalised against x and keeps its side; the vectors stay as given.
  const auto axes = ReleaseAxes::user({1, 0, 0}, {1, 1, 0});
  // The part of (1, 1, 0) along x is (1, 0, 0). Removing it leaves (0, 1, 0), which already has
  // unit length, so the comparison can be exact.
  const auto f = axes.frame();
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(*f, (ReleaseFrame{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  // Dereferencing is allowed here because `axes` was built by `user`; for global axes the pointer
  // is null.
  EXPECT_EQ(axes.user_axes()->y, (std::array<double, 3>{1, 1, 0}));

  // x along global Z, y towards X: the third axis is Z × X = Y.
  const auto g = ReleaseAxes::user({0, 0, 2}, {3, 0, 5}).frame();
  // x has length 2 and becomes (0, 0, 1). The part of y along it is (0, 0, 5), which leaves (3, 0,
  // 0) and after normalising (1, 0, 0).
  ASSERT_TRUE(g.has_value());
  expect_axis(g->e_x, {0, 0, 1}, "e_x");
  expect_axis(g->e_y, {1, 0, 0}, "e_y");
  expect_axis(g->e_z, {0, 1, 0}, "e_z");

  // An oblique pair: x = (1, 1, 0)/√2, y⊥ = (-1, 1, 0)/√2 from y = (0, 1, 0),
  // third axis (0, 0, 1); the axes are orthonormal.
  const double h = std::sqrt(0.5);
  // With the unit x (h, h, 0), the part of (0, 7, 0) along it is (3.5, 3.5, 0). What is left is
  // (-3.5, 3.5, 0), which normalises to (-h, h, 0). The lengths 3 and 7 drop out.
  const auto o = ReleaseAxes::user({3, 3, 0}, {0, 7, 0}).frame();
  ASSERT_TRUE(o.has_value());
  expect_axis(o->e_x, {h, h, 0}, "e_x");
  expect_axis(o->e_y, {-h, h, 0}, "e_y");
  expect_axis(o->e_z, {0, 0, 1}, "e_z");
}

// A frame needs two independent finite directions. Where the input does not provide them the
// result is empty, so callers must check it before use.
TEST(ReleaseAxes, DegenerateUserAxesGiveNoFrame) {
  // `what` is printed on failure to name the row, since the loop below runs them all within one
  // test.
  struct Row {
    const char* what;
    std::array<double, 3> x;
    std::array<double, 3> y;
    bool has_frame;
  };
  // The last two rows fix the parallel test from both sides. With |y| about 1e6, an orthogonal
  // part of 1e-4 is a ratio of 1e-10 and gives no frame, while 1e-2 is a ratio of 1e-8 and does.
  // The limit lies between these ratios, so changing it beyond either one breaks a row.
  const std::vector<Row> rows{
      {"y parallel to x", {1, 0, 0}, {2, 0, 0}, false},
      {"y antiparallel to x", {0, 1, 0}, {0, -3, 0}, false},
      {"x zero", {0, 0, 0}, {1, 1, 0}, false},
      {"y zero", {1, 0, 0}, {0, 0, 0}, false},
      {"NaN component", {1, 0, kNaN}, {0, 1, 0}, false},
      {"infinite component", {1, 0, 0}, {0, std::numeric_limits<double>::infinity(), 0}, false},
      // The parallel test is relative to |y|: 1e-10 of it is parallel,
      // 1e-8 of it is not.
      {"orthogonal part 1e-10 |y|", {1, 0, 0}, {1e6, 1e-4, 0}, false},
      {"orthogonal part 1e-8 |y|", {1, 0, 0}, {1e6, 1e-2, 0}, true},
  };
  // Checks whether a frame exists and not its axes; `Frames` covers the values.
  for (const auto& row : rows) {
    EXPECT_EQ(ReleaseAxes::user(row.x, row.y).frame().has_value(), row.has_frame) << row.what;
  }
}

// Equality compares the variant and the stored components exactly. A difference of 1e-300 makes
// two user axes unequal although it would hardly turn the frame, and zero vectors do not turn user
// axes into local ones. A default-constructed value is local.
TEST(ReleaseAxes, VariantsAndEquality) {
  EXPECT_TRUE(ReleaseAxes::local().is_local());
  EXPECT_FALSE(ReleaseAxes::local().is_global());
  EXPECT_TRUE(ReleaseAxes::global().is_global());
  EXPECT_EQ(ReleaseAxes::global().user_axes(), nullptr);
  EXPECT_EQ(ReleaseAxes{}, ReleaseAxes::local());
  EXPECT_EQ(ReleaseAxes::user({1, 0, 0}, {0, 1, 0}), ReleaseAxes::user({1, 0, 0}, {0, 1, 0}));
  EXPECT_NE(ReleaseAxes::user({1, 0, 0}, {0, 1, 0}), ReleaseAxes::user({1, 0, 0}, {0, 1, 1e-300}));
  EXPECT_NE(ReleaseAxes::user({0, 0, 0}, {0, 0, 0}), ReleaseAxes::local());
}

// Covers the two steps from a hinge to a release: `release_value` picks the field for a component,
// and `classify_release` turns the optional number into a kind and a stiffness.
TEST(MemberHinge, ReleaseValues) {
  struct Row {
    std::optional<double> value;
    ReleaseKind kind;
    double stiffness;
  };
  // Absence and zero are opposites here: no value holds the component, 0 frees it. A positive
  // number is a spring however small, as 1e-300 shows. NaN counts as free, which a test for
  // "greater than zero" gives by itself, whereas one for "zero or less" would let NaN through as a
  // spring. The stiffness is 0 unless the kind is Spring.
  const std::vector<Row> rows{
      {std::nullopt, ReleaseKind::Held, 0.0}, {0.0, ReleaseKind::Free, 0.0},     {-0.0, ReleaseKind::Free, 0.0},
      {-1.0, ReleaseKind::Free, 0.0},         {kNaN, ReleaseKind::Free, 0.0},    {5000.0, ReleaseKind::Spring, 5000.0},
      {1e-300, ReleaseKind::Spring, 1e-300},
  };
  for (const auto& row : rows) {
    const Release r = classify_release(row.value);
    // The -99 appears in the failure message alone, as a label for the row without a value.
    EXPECT_EQ(r.kind, row.kind) << (row.value ? *row.value : -99);
    EXPECT_EQ(r.stiffness, row.stiffness);
  }

  // Each end component reads its own release value.
  MemberHinge h;
  // The values 1 to 7 follow the component order, so component `dof` must return `dof + 1`. Two
  // swapped fields would show up at once.
  h.translational_release_vx = 1;
  h.translational_release_vy = 2;
  h.translational_release_vz = 3;
  h.rotational_release_mx = 4;
  h.rotational_release_my = 5;
  h.rotational_release_mz = 6;
  h.rotational_release_warp = 7;
  h.max_moment_my = 99;  // a limit, not a release
  for (std::size_t dof = 0; dof < 7; ++dof) EXPECT_EQ(h.release_value(dof), static_cast<double>(dof + 1));
  // An index past the last component gives no value instead of failing. `classify_release` would
  // read that as held, so a wrong index is not noticed there.
  EXPECT_FALSE(h.release_value(7).has_value());
}

// The result is the same text as for a hinge without values. An infinite release is thus lost in
// writing: it comes back as null, which reads as no value and so as held.
TEST(MemberHinge, NonFiniteValuesAreWrittenAsNull) {
  MemberHinge h;
  h.id = 1;
  h.hinge_type = "hinge";
  h.rotational_release_mx = std::numeric_limits<double>::infinity();
  h.max_tension_vz = kNaN;
  EXPECT_EQ(json::to_text(h), written());
}

// A key has three parts: a member id, a flag for the member end and a component index. All three
// take part in telling entries apart, for the secants as well as for the failed set.
TEST(HingeSecantState, KeysTellMemberEndAndComponentApart) {
  HingeSecantState s;
  EXPECT_TRUE(s.failed.empty());
  EXPECT_TRUE(s.secants.empty());
  // Keys that differ in one part only are different entries.
  s.secants[{7, false, 3}] = 1.0;
  // Differs from the first key in the flag alone; the next two differ from it in the component and
  // in the member id.
  s.secants[{7, true, 3}] = 2.0;
  s.secants[{7, false, 4}] = 3.0;
  s.secants[{8, false, 3}] = 4.0;
  s.secants[{7, false, 3}] = 5.0;  // replaces
  // Five assignments but four entries, because the last one hit the first key again.
  EXPECT_EQ(s.secants.size(), 4u);
  // `at` is used for reading because `[]` would insert a missing key and change the very contents
  // being checked.
  EXPECT_EQ(s.secants.at({7, false, 3}), 5.0);
  EXPECT_EQ(s.secants.at({7, true, 3}), 2.0);
  // Inserting the same key twice leaves one entry, so marking a component as failed again has no
  // effect.
  s.failed.insert({2, false, 5});
  s.failed.insert({2, false, 5});
  EXPECT_EQ(s.failed.size(), 1u);

  // A copy holds the same entries and is independent.
  HingeSecantState copy = s;
  // Equality has to be checked before the copy is changed; the lines after it make the two differ
  // on purpose.
  EXPECT_EQ(copy, s);
  copy.failed.insert({7, true, 3});
  // Overwrites an entry that both objects hold. If they shared storage, the original would now
  // read 0.0 and not 4.0.
  copy.secants[{8, false, 3}] = 0.0;
  EXPECT_EQ(s.failed.size(), 1u);
  EXPECT_EQ(s.secants.at({8, false, 3}), 4.0);
  EXPECT_NE(copy, s);
}

}  // namespace member_hinge_test
}  // namespace keld
