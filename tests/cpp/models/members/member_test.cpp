// Members: JSON forms of Member and MemberEndOffset, and the values derived
// from a member record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "json/document.h"
#include "support/builders.h"
#include "support/record_forms.h"
#include "models/members/member_json.h"
#include "models/members/section_json.h"

namespace keld {
namespace member_test {

using test::Case;
using test::Forms;
using test::member;
using test::round_trip;

// The thirteen keys that are always written, for a member with nothing optional.
constexpr const char* kMinimalWritten =
    R"({"id":1,"start_node_id":1,"end_node_id":2,"section":null,"rotation_angle":0.0,)"
    R"("start_hinge":null,"end_hinge":null,"weight":0.0,"chi":null,"reference_member":null,)"
    R"("reference_node":null,"member_type":"Normal","mirror":false})";

using MemberForms = Forms<Member>;
// Each Case pairs an input text with one expected text, which is either the JSON written back
// after a successful read or the full error message with its position. The three suites below
// (Objects, Offsets, Arrays) all run through this one body, so a new form needs only a new Case.
TEST_P(MemberForms, ReadsAndWritesOrFails) { check(); }

// When several required keys are missing, the one declared first is reported: the text without
// rotation_angle and weight names rotation_angle, and the one without id and member_type names id.
// The gap is noticed only at the closing brace, so the column equals the length of the text (84
// for the first such case). A duplicate is refused as soon as the second key has been read, at
// column 118, so the malformed value oops after it is never reached. Keys are matched by case:
// "Id":9 is skipped as undeclared while "id":1 counts.
INSTANTIATE_TEST_SUITE_P(
    Objects, MemberForms,
    ::testing::Values(
        // Only the required keys: every optional none, mirror false, five keys left out.
        Case{R"({"id":1,"start_node_id":1,"end_node_id":2,"rotation_angle":0,"weight":0,"member_type":"Normal"})",
             kMinimalWritten},
        // Keys in another order, undeclared keys skipped, optional nulls read as none.
        Case{R"({"member_type":"Normal","Id":9,"weight":0,"extra":[{"a":1}],"rotation_angle":0,)"
             R"("end_node_id":2,"classification":null,"section":null,"start_offset":null,)"
             R"("start_node_id":1,"id":1})",
             kMinimalWritten},
        // Every field present: written in declaration order; offsets with all three keys.
        Case{R"({"unstretched_length":9.5,"pretension":10,"end_offset":{"Z":0.5},"start_offset":[1,-2],)"
             R"("mirror":true,"member_type":"Cable","reference_node":4,"reference_member":3,"chi":0.8,)"
             R"("weight":1.25,"classification":"Col A","end_hinge":6,"start_hinge":5,"rotation_angle":90,)"
             R"("section":7,"end_node_id":2,"start_node_id":1,"id":11})",
             R"({"id":11,"start_node_id":1,"end_node_id":2,"section":7,"rotation_angle":90.0,"start_hinge":5,)"
             R"("end_hinge":6,"classification":"Col A","weight":1.25,"chi":0.8,"reference_member":3,)"
             R"("reference_node":4,"member_type":"Cable","mirror":true,"start_offset":{"X":1.0,"Y":-2.0,"Z":0.0},)"
             R"("end_offset":{"X":0.0,"Y":0.0,"Z":0.5},"pretension":10.0,"unstretched_length":9.5})"},
        Case{R"({"id":1,"start_node_id":1,"end_node_id":2,"rotation_angle":0,"member_type":"Normal"})",
             "missing field `weight` at line 1 column 84"},
        Case{R"({"id":1,"start_node_id":1,"end_node_id":2,"member_type":"Normal"})",
             "missing field `rotation_angle` at line 1 column 65"},
        Case{R"({"start_node_id":1,"end_node_id":2,"rotation_angle":0,"weight":0})",
             "missing field `id` at line 1 column 65"},
        Case{R"({"id":1,"start_node_id":1,"end_node_id":2,"rotation_angle":0,"weight":0})",
             "missing field `member_type` at line 1 column 72"},
        Case{R"({"id":1,"start_node_id":1,"end_node_id":2,"rotation_angle":0,"weight":0,"member_type":"truss"})",
             "unknown variant `truss`, expected one of `Normal`, `Truss`, `Tension`, `Compression`, `Rigid`, "
             "`Cable` at line 1 column 93"},
        Case{R"({"id":1,"start_node_id":1,"end_node_id":2,"rotation_angle":0,"weight":0,"member_type":{"Truss":null}})",
             R"({"id":1,"start_node_id":1,"end_node_id":2,"section":null,"rotation_angle":0.0,"start_hinge":null,)"
             R"("end_hinge":null,"weight":0.0,"chi":null,"reference_member":null,"reference_node":null,)"
             R"("member_type":"Truss","mirror":false})"},
        Case{R"({"id":1,"start_node_id":1,"end_node_id":2,"rotation_angle":0,"weight":0,"member_type":null})",
             "expected value at line 1 column 87"},
        Case{R"({"id":1,"start_node_id":1,"end_node_id":2,"rotation_angle":0,"weight":0,"member_type":"Normal","mirror":null})",
             "invalid type: null, expected a boolean at line 1 column 108"},
        Case{R"({"id":1,"start_node_id":1,"end_node_id":2,"rotation_angle":null,"weight":0,"member_type":"Normal"})",
             "invalid type: null, expected f64 at line 1 column 63"},
        Case{R"({"id":1,"start_node_id":1,"end_node_id":2,"rotation_angle":0,"weight":0,"member_type":"Normal","mirror":false,"mirror":oops})",
             "duplicate field `mirror` at line 1 column 118"},
        Case{R"({"id":1,"start_node_id":1,"end_node_id":2,"section":-1,"rotation_angle":0,"weight":0,"member_type":"Normal"})",
             "invalid value: integer `-1`, expected u32 at line 1 column 54"},
        Case{"5", "invalid type: integer `5`, expected struct Member at line 1 column 1"}));

// An offset may be an object or an array, and in both forms a missing component reads as zero, so
// {} and [] give the same three zeros. The array holds at most three values: with [1,2,3,4] the
// error points at the 4, column 118. Unlike the member around it, the offset does not skip keys it
// doesn't know, so a misspelt component is an error and not a silent zero.
INSTANTIATE_TEST_SUITE_P(
    Offsets, MemberForms,
    ::testing::Values(
        // An empty offset is present (three zeros), and is written with all three keys.
        Case{R"({"id":1,"start_node_id":1,"end_node_id":2,"rotation_angle":0,"weight":0,"member_type":"Normal","start_offset":{}})",
             R"({"id":1,"start_node_id":1,"end_node_id":2,"section":null,"rotation_angle":0.0,"start_hinge":null,)"
             R"("end_hinge":null,"weight":0.0,"chi":null,"reference_member":null,"reference_node":null,)"
             R"("member_type":"Normal","mirror":false,"start_offset":{"X":0.0,"Y":0.0,"Z":0.0}})"},
        Case{R"({"id":1,"start_node_id":1,"end_node_id":2,"rotation_angle":0,"weight":0,"member_type":"Normal","end_offset":[]})",
             R"({"id":1,"start_node_id":1,"end_node_id":2,"section":null,"rotation_angle":0.0,"start_hinge":null,)"
             R"("end_hinge":null,"weight":0.0,"chi":null,"reference_member":null,"reference_node":null,)"
             R"("member_type":"Normal","mirror":false,"end_offset":{"X":0.0,"Y":0.0,"Z":0.0}})"},
        // The offset refuses undeclared keys, lower-case ones included.
        Case{R"({"id":1,"start_node_id":1,"end_node_id":2,"rotation_angle":0,"weight":0,"member_type":"Normal","start_offset":{"X":1,"x":2}})",
             "unknown field `x`, expected one of `X`, `Y`, `Z` at line 1 column 120"},
        Case{R"({"id":1,"start_node_id":1,"end_node_id":2,"rotation_angle":0,"weight":0,"member_type":"Normal","start_offset":{"Y":1,"Y":2}})",
             "duplicate field `Y` at line 1 column 120"},
        Case{R"({"id":1,"start_node_id":1,"end_node_id":2,"rotation_angle":0,"weight":0,"member_type":"Normal","start_offset":[1,2,3,4]})",
             "trailing characters at line 1 column 118"},
        Case{R"({"id":1,"start_node_id":1,"end_node_id":2,"rotation_angle":0,"weight":0,"member_type":"Normal","end_offset":0.5})",
             "invalid type: floating point `0.5`, expected struct MemberEndOffset at line 1 column 111"}));

// Places follow declaration order. A place without a default must be filled even when its value
// may be null: [1,1,2] stops at section with length 3, although an object may leave that key out.
// With seven values, classification at index 7 takes its default and weight at index 8 is the
// first real gap, hence length 8. In the full case, the null chi is written as null, while the
// null end_offset and unstretched_length are left out. A nineteenth value is refused where it
// starts, at column 82.
INSTANTIATE_TEST_SUITE_P(
    Arrays, MemberForms,
    ::testing::Values(
        // Thirteen values: the first thirteen places hold no default except classification.
        Case{R"([1,1,2,null,0,null,null,null,0,null,null,null,"Normal"])", kMinimalWritten},
        Case{R"([1,1,2,null,0,null,null,null,0,null,null,null])",
             "invalid length 12, expected struct Member with 18 elements at line 1 column 46"},
        // Seven values end right before classification, which has a default: the
        // count names the next field without one, weight.
        Case{R"([1,1,2,null,0,null,null])",
             "invalid length 8, expected struct Member with 18 elements at line 1 column 24"},
        Case{R"([1,1,2])", "invalid length 3, expected struct Member with 18 elements at line 1 column 7"},
        Case{R"([1,1,2,3,45,5,6,"c",2,null,null,null,"Tension",true,[0,0,1],null,100,null])",
             R"({"id":1,"start_node_id":1,"end_node_id":2,"section":3,"rotation_angle":45.0,"start_hinge":5,)"
             R"("end_hinge":6,"classification":"c","weight":2.0,"chi":null,"reference_member":null,)"
             R"("reference_node":null,"member_type":"Tension","mirror":true,"start_offset":{"X":0.0,"Y":0.0,"Z":1.0},)"
             R"("pretension":100.0})"},
        Case{R"([1,1,2,null,0,null,null,null,0,null,null,null,"Normal",false,null,null,null,null,0])",
             "trailing characters at line 1 column 82"}));

// round_trip gives back the error text when the read fails, so failures can be compared like
// written JSON. A list must be an array; null is not taken as an empty list.
TEST(MemberList, IsASequenceOfMembers) {
  EXPECT_EQ(round_trip<std::vector<Member>>("null"),
            "invalid type: null, expected a sequence at line 1 column 4");
  // An object is refused with column 0, before its brace is counted, whereas the null above is
  // reported at its last character, column 4.
  EXPECT_EQ(round_trip<std::vector<Member>>("{}"), "invalid type: map, expected a sequence at line 1 column 0");
  // The element's own error comes out unchanged, with the position inside the list: column 5 is
  // the last character of true.
  EXPECT_EQ(round_trip<std::vector<Member>>("[true]"),
            "invalid type: boolean `true`, expected struct Member at line 1 column 5");
}

// JSON has no text for NaN or infinity, so the writer puts null. For a required float this makes
// the output unreadable; for an optional one such as pretension, null would read as absent and the
// value would be lost without an error.
TEST(MemberWriting, NonFiniteFloatsAreWrittenAsNullAndDoNotReadBack) {
  // A default Member is enough here, since the test looks only at the three floats set below and
  // at the error they lead to.
  Member m;
  m.id = 3;
  m.weight = std::numeric_limits<double>::quiet_NaN();
  m.rotation_angle = std::numeric_limits<double>::infinity();
  m.pretension = -std::numeric_limits<double>::infinity();
  const std::string text = json::to_text(m);
  EXPECT_NE(text.find(R"("rotation_angle":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("weight":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("pretension":null)"), std::string::npos) << text;
  // rotation_angle is written before weight, so its null is the first one the reader meets and the
  // read ends there.
  auto again = json::from_text<Member>(text);
  ASSERT_FALSE(again.has_value());
  // description is the message without the line and column, so this check does not depend on how
  // long the written text is.
  EXPECT_EQ(again.error().description, "invalid type: null, expected f64");
}

// The same six names serve as plain text, as JSON strings and inside formatted messages. Renaming
// one would therefore change the file format as well as the messages.
TEST(MemberType, NameIsTheDebugText) {
  const std::vector<std::pair<MemberType, const char*>> names{
      {MemberType::Normal, "Normal"}, {MemberType::Truss, "Truss"}, {MemberType::Tension, "Tension"},
      {MemberType::Compression, "Compression"}, {MemberType::Rigid, "Rigid"}, {MemberType::Cable, "Cable"}};
  for (const auto& [type, name] : names) {
    EXPECT_EQ(to_string(type), name);
    // The JSON form of a type is its name in double quotes, so the plain name can be reused to
    // build the expected text.
    EXPECT_EQ(json::to_text(type), fmt::format("\"{}\"", name));
  }
  // The enum is passed to fmt directly, without to_string. This needs a formatter for MemberType,
  // and the line would not compile without one.
  EXPECT_EQ(fmt::format("member {} has pretension but is {}", 4, MemberType::Rigid),
            "member 4 has pretension but is Rigid");
}

// ---- derived values -------------------------------------------------------

TEST(MemberDerived, HasOffsetCountsAnyPresentOffset) {
  // has_offset asks whether an offset is present, not whether it moves anything. Code that needs a
  // real shift must look at the components too.
  Member m = member(1, 1, 2);
  EXPECT_FALSE(m.has_offset());
  m.end_offset = MemberEndOffset{};  // three zeros still count
  EXPECT_TRUE(m.has_offset());
  // The end offset is cleared first so that the next check rests on the start offset alone.
  m.end_offset.reset();
  m.start_offset = MemberEndOffset{0.0, 0.0, 0.1};
  EXPECT_TRUE(m.has_offset());

  // The same rule holds after reading: an empty object in the JSON becomes a present offset of
  // three zeros, so has_offset is true for it. Leaving the key out or giving null is what makes an
  // offset absent.
  auto read = json::from_text<Member>(
      R"({"id":1,"start_node_id":1,"end_node_id":2,"rotation_angle":0,"weight":0,"member_type":"Normal","start_offset":{}})");
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->has_offset());
}

// The two properties are separate. Truss, Tension, Compression and Cable carry axial force only,
// but tc_pretension passes a value on for Tension and Compression alone. A Truss with pretension
// 25 still gives 0.0.
TEST(MemberDerived, AxialOnlyAndTensionCompressionPretension) {
  // One row for each of the six member types, so a new type needs a row here with both answers.
  struct Row {
    MemberType type;
    bool axial_only;
    double tc_pretension;  // with pretension 25 given
  };
  const Row rows[] = {
      {MemberType::Normal, false, 0.0},   {MemberType::Truss, true, 0.0},
      {MemberType::Tension, true, 25.0},  {MemberType::Compression, true, 25.0},
      {MemberType::Rigid, false, 0.0},    {MemberType::Cable, true, 0.0},  // a cable's goes through its cable state
  };
  for (const Row& row : rows) {
    Member m = member(1, 1, 2, row.type);
    EXPECT_EQ(m.is_axial_only(), row.axial_only) << to_string(row.type);
    // Checked before the pretension is set: an absent value gives 0.0 for every type, so callers
    // need not test the optional themselves.
    EXPECT_EQ(m.tc_pretension(), 0.0) << to_string(row.type);
    m.pretension = 25.0;
    // Exact comparison fits because the value is either handed through unchanged or is a plain
    // zero; nothing is computed from it.
    EXPECT_EQ(m.tc_pretension(), row.tc_pretension) << to_string(row.type);
  }
}

// The rows fix an order of choice. A given length is used first; otherwise the chord is divided by
// 1 + pretension / EA; with no pretension or with EA of zero the chord itself is the result.
// Whatever is chosen is kept at 1e-9 or above, so the length can be divided by.
TEST(MemberDerived, CableUnstretchedLength) {
  struct Row {
    const char* what;
    std::optional<double> unstretched;
    std::optional<double> pretension;
    double chord;
    double ea;
    double expected;
  };
  // Traced: pretension 10 with EA 1000 is a strain of 0.01, so 12.0 / 1.01 is about 11.881.
  // Pretension -2000 is a strain of -2, the divisor becomes 1 - 2 = -1, and the resulting -12 is
  // raised to 1e-9. EA of zero has to be caught before the division by it.
  const Row rows[] = {
      {"neither given: the chord", std::nullopt, std::nullopt, 12.0, 1000.0, 12.0},
      {"pretension 10, EA 1000: chord / 1.01", std::nullopt, 10.0, 12.0, 1000.0, 12.0 / 1.01},
      {"no axial stiffness: the chord", std::nullopt, 10.0, 12.0, 0.0, 12.0},
      {"given length wins", 11.5, 10.0, 12.0, 1000.0, 11.5},
      {"given zero is kept at 1e-9", 0.0, std::nullopt, 12.0, 1000.0, 1e-9},
      {"given negative is kept at 1e-9", -3.0, std::nullopt, 12.0, 1000.0, 1e-9},
      {"strain below -100% is kept at 1e-9", std::nullopt, -2000.0, 12.0, 1000.0, 1e-9},
  };
  for (const Row& row : rows) {
    Member m = member(1, 1, 2, MemberType::Cable);
    m.unstretched_length = row.unstretched;
    m.pretension = row.pretension;
    // The tolerance grows with the chord and is 1.2e-13 here, far below 1e-9, so the check can
    // tell the lower limit from a plain zero.
    EXPECT_NEAR(m.cable_unstretched_length(row.chord, row.ea), row.expected, 1e-14 * row.chord) << row.what;
  }
}

// An offset is added to the node's coordinates in the same axes, and each end uses only its own
// offset. Without an offset the work point is the node itself.
TEST(MemberDerived, WorkPointsAddTheOffsetOfTheirEnd) {
  const Node start{1, 1.0, 2.0, 3.0, std::nullopt};
  const Node end{2, 5.0, 2.0, 3.0, std::nullopt};
  Member m = member(1, 1, 2);
  EXPECT_EQ(m.work_point_start(start), (Vec3{1.0, 2.0, 3.0}));
  EXPECT_EQ(m.work_point_end(end), (Vec3{5.0, 2.0, 3.0}));

  // Start: 1.0 + 0.25 = 1.25 and 3.0 - 0.5 = 2.5. End: 5.0 - 0.25 = 4.75 and 2.0 + 0.125 = 2.125.
  // These fractions are exact in binary, which is why the points can be compared with EXPECT_EQ.
  m.start_offset = MemberEndOffset{0.25, 0.0, -0.5};
  m.end_offset = MemberEndOffset{-0.25, 0.125, 0.0};
  EXPECT_EQ(m.work_point_start(start), (Vec3{1.25, 2.0, 2.5}));
  EXPECT_EQ(m.work_point_end(end), (Vec3{4.75, 2.125, 3.0}));

  // Looked up in a map of nodes, or of pointers to nodes.
  const std::unordered_map<std::uint32_t, Node> by_value{{1, start}, {2, end}};
  // Given a map, the member picks the node by its own start or end node id, so the result must
  // equal the one from passing that node directly.
  EXPECT_EQ(m.work_point_start(by_value), (Vec3{1.25, 2.0, 2.5}));
  EXPECT_EQ(m.work_point_end(by_value), (Vec3{4.75, 2.125, 3.0}));
  // This map only borrows the nodes, so start and end must outlive it. Both std::map and
  // std::unordered_map are accepted, with nodes or pointers as values.
  const std::map<std::uint32_t, const Node*> by_pointer{{1, &start}, {2, &end}};
  EXPECT_EQ(m.work_point_start(by_pointer), (Vec3{1.25, 2.0, 2.5}));
  EXPECT_EQ(m.work_point_end(by_pointer), (Vec3{4.75, 2.125, 3.0}));
}

// A lookup that fails throws std::logic_error and returns no fallback point, because a made-up
// position would move the member unnoticed.
TEST(MemberDerived, WorkPointOfAMissingNodeIsAProgrammingError) {
  const Node start{1, 0.0, 0.0, 0.0, std::nullopt};
  const std::unordered_map<std::uint32_t, Node> only_start{{1, start}};
  Member m = member(1, 1, 2);
  // The id differs from both node ids so that the message below shows which number is the member
  // and which the node.
  m.id = 8;
  // Each end looks up only its own node: the start is found although node 2 is absent from the
  // map.
  EXPECT_EQ(m.work_point_start(only_start), (Vec3{0.0, 0.0, 0.0}));
  // EXPECT_THROW would check only the type of the exception. The text is checked as well, since it
  // must name the member, the end and the missing node id.
  try {
    (void)m.work_point_end(only_start);
    // Reached only when nothing was thrown; without it a silent success would pass the test.
    FAIL() << "expected std::logic_error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "member 8: end node 2 is not in the node map");
  }
  // A key that is present but holds a null pointer is treated like a missing node, so the pointer
  // is not followed.
  const std::map<std::uint32_t, const Node*> null_entry{{1, nullptr}};
  EXPECT_THROW((void)m.work_point_start(null_entry), std::logic_error);
}

// Sets the shear centre as asked and gives i_y = 2 and i_z = 1, which the principal axis test
// below relies on. Fields not named here keep their defaults, so this section is not a complete
// one.
Section section_with(std::optional<double> y_s, std::optional<double> z_s) {
  Section s;
  s.id = 3;
  s.name = "UPE 200";
  s.i_y = 2.0;
  s.i_z = 1.0;
  s.y_s = y_s;
  s.z_s = z_s;
  return s;
}

// Mirroring flips the sign of y_s and leaves z_s alone. An absent coordinate counts as zero.
TEST(MemberDerived, EffectiveShearCenterNegatesYsWhenMirrored) {
  Member m = member(1, 1, 2);
  EXPECT_EQ(m.effective_shear_center(section_with(0.03, -0.01)), std::make_pair(0.03, -0.01));
  EXPECT_EQ(m.effective_shear_center(section_with(std::nullopt, std::nullopt)), std::make_pair(0.0, 0.0));
  m.mirror = true;
  EXPECT_EQ(m.effective_shear_center(section_with(0.03, -0.01)), std::make_pair(-0.03, -0.01));
  // Negating the absent y_s could give -0.0, which compares equal to 0.0, so this check accepts
  // either sign of zero.
  EXPECT_EQ(m.effective_shear_center(section_with(std::nullopt, 0.02)), std::make_pair(0.0, 0.02));
}

// The section itself knows nothing of the mirroring; the member takes the section's angle and
// changes its sign when mirror is set. Anything reading the angle from the section directly misses
// this.
TEST(MemberDerived, EffectivePrincipalAxisAngleNegatesWhenMirrored) {
  Section s = section_with(std::nullopt, std::nullopt);
  s.i_yz = 0.5;  // major axis at -22.5 degrees
  Member m = member(1, 1, 2);
  EXPECT_NEAR(m.effective_principal_axis_angle(s), -22.5, 1e-12);
  m.mirror = true;
  EXPECT_NEAR(m.effective_principal_axis_angle(s), 22.5, 1e-12);
  // Without i_yz the given angle is taken as it stands, so the mirrored result is exactly -30 and
  // needs no tolerance.
  s.i_yz.reset();
  s.principal_axis_angle = 30.0;
  EXPECT_EQ(m.effective_principal_axis_angle(s), -30.0);

  // With i_yz = 0.5 the axes lie at -22.5 and 67.5 degrees, and 10 is near neither. The section's
  // failure comes out of the member call as std::logic_error, not as some default angle.
  s.principal_axis_angle = 10.0;
  s.i_yz = 0.5;  // 10 degrees names neither principal axis
  EXPECT_THROW((void)m.effective_principal_axis_angle(s), std::logic_error);
}

}  // namespace member_test
}  // namespace keld
