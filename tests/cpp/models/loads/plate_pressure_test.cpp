// Plate pressures and their tagged target: JSON forms and which elements a
// pressure acts on.
#include "models/loads/plate_pressure_json.h"

#include <gtest/gtest.h>

#include <string>

#include "json/document.h"
#include "models/plates/plate_element_json.h"
#include "support/record_forms.h"

namespace keld {
namespace plate_pressure_test {

using test::Case;
using test::Forms;

// A pressure around the target `t`.
std::string with_target(const std::string& t) {
  // The text before `t` is 17 characters long, so a target built through this helper starts at
  // column 18. That is where the expected columns below come from: `null` ends at column 21 and
  // `{}` at column 19. Changing the prefix shifts them all.
  return R"({"id":1,"target":)" + t + R"(,"magnitude":2,"direction":[0,0,-1]})";
}
// `projected` is spliced in unquoted, so it must be given as bare JSON text. The key is written
// even when it is false, and whole numbers come back with a decimal part: a magnitude read as 2 is
// expected as 2.0.
std::string written(const std::string& t, const char* projected = "false") {
  return R"({"id":1,"target":)" + t + R"(,"magnitude":2.0,"direction":[0.0,0.0,-1.0],"projected":)" + projected + "}";
}
// Used both as input and as expected output, so it has to match the writer's form to the
// character: tag first, no spaces.
const std::string kElement7 = R"({"kind":"Element","plate_element_id":7})";
const std::string kSurface2 = R"({"kind":"Surface","surface_id":2})";

using PlatePressureForms = Forms<PlatePressure>;
// Runs once per Case. The first string is the input; the second is either the text written back
// or, for input that must be refused, the reader's full message with its position.
TEST_P(PlatePressureForms, ReadsAndWritesOrFails) { check(); }

// Tag errors carry the position of the tag itself: in `{"kind":"element",...}` the bad value ends
// at column 34. Errors in the other target fields carry the target's last character instead, so
// the -1 at columns 49 to 50 is reported at column 51. Keys the chosen variant does not use are
// skipped, even when they belong to the other variant. In the array form the tag is not counted,
// hence "invalid length 0" for `["Surface"]`. An absent `projected` means false, but an explicit
// null is refused.
INSTANTIATE_TEST_SUITE_P(
    PlatePressure, PlatePressureForms,
    ::testing::Values(
        // Without `projected`: false. The tag may follow the field; the
        // target is written with the tag first.
        Case{with_target(kElement7), written(kElement7)},
        Case{with_target(R"({"plate_element_id":7,"kind":"Element"})"), written(kElement7)},
        Case{with_target(R"({"kind":"Surface","surface_id":2,"note":[1,{}]})"), written(kSurface2)},
        Case{with_target(R"({"surface_id":2,"plate_element_id":9,"kind":"Surface"})"), written(kSurface2)},
        Case{with_target(R"(["Element",7])"), written(kElement7)},
        Case{R"({"projected":true,"direction":[0,0,-1],"magnitude":2,"target":["Surface",2],"id":1})",
             written(kSurface2, "true")},
        Case{R"([1,["Surface",2],2,[0,0,-1]])", written(kSurface2)},
        Case{R"([1,{"kind":"Element","plate_element_id":7},2,[0,0,-1],true])", written(kElement7, "true")},
        // Target errors.
        Case{with_target(R"({"kind":"element","plate_element_id":7})"),
             "unknown variant `element`, expected `Surface` or `Element` at line 1 column 34"},
        Case{with_target("null"),
             "invalid type: null, expected internally tagged enum PlatePressureTarget at line 1 column 21"},
        Case{with_target(R"("Surface")"),
             R"(invalid type: string "Surface", expected internally tagged enum PlatePressureTarget at line 1 column 26)"},
        Case{with_target("{}"), "missing field `kind` at line 1 column 19"},
        Case{with_target(R"({"surface_id":2})"), "missing field `kind` at line 1 column 33"},
        Case{with_target("[]"), "missing field `kind` at line 1 column 19"},
        Case{with_target(R"({"kind":"Surface","kind":"Surface"})"), "duplicate field `kind` at line 1 column 41"},
        Case{with_target(R"({"kind":"Surface"})"), "missing field `surface_id` at line 1 column 35"},
        Case{with_target(R"({"kind":"Element","surface_id":2})"),
             "missing field `plate_element_id` at line 1 column 50"},
        Case{with_target(R"({"kind":"Surface","surface_id":1,"surface_id":2})"),
             "duplicate field `surface_id` at line 1 column 65"},
        Case{with_target(R"(["Surface"])"),
             "invalid length 0, expected struct variant PlatePressureTarget::Surface with 1 element at line 1 column 28"},
        Case{with_target(R"(["Element"])"),
             "invalid length 0, expected struct variant PlatePressureTarget::Element with 1 element at line 1 column 28"},
        Case{with_target(R"({"kind":1,"surface_id":1})"),
             "invalid type: integer `1`, expected variant identifier at line 1 column 26"},
        Case{with_target(R"({"kind":"Surface","surface_id":-1})"),
             "invalid value: integer `-1`, expected u32 at line 1 column 51"},
        // Errors of the pressure itself.
        Case{R"({"id":1,"target":["Surface",2],"magnitude":2,"direction":[0,0,-1],"projected":null})",
             "invalid type: null, expected a boolean at line 1 column 82"},
        Case{R"({"id":1,"target":["Surface",2],"magnitude":2,"direction":[0,0,-1],"projected":0})",
             "invalid type: integer `0`, expected a boolean at line 1 column 79"},
        Case{R"({"id":1,"magnitude":2,"direction":[0,0,-1]})", "missing field `target` at line 1 column 43"},
        Case{R"({"id":1,"target":["Surface",2],"magnitude":2})", "missing field `direction` at line 1 column 45"},
        Case{R"({"id":1,"target":["Surface",2],"magnitude":2,"direction":[0,0]})",
             "invalid length 2, expected a tuple of size 3 at line 1 column 62"},
        Case{R"([1,["Surface",2],2])", "invalid length 3, expected struct PlatePressure with 5 elements at line 1 column 19"},
        Case{R"([1,["Surface",2],2,[0,0,-1],false,0])", "trailing characters at line 1 column 35"}));

// Sets just the two ids that the target test tells apart and leaves the rest of the element at its
// defaults. `std::nullopt` stands for an element that was not meshed from a surface.
PlateElement element(std::uint32_t id, std::optional<std::uint32_t> surface) {
  PlateElement e;
  e.id = id;
  e.source_surface_id = surface;
  return e;
}

// The ids are chosen to collide on purpose. Element 2 from surface 3 would match surface target 2
// if the wrong id were compared, and element 8 from surface 7 would do the same for element target
// 7.
TEST(PlatePressureTargets, SurfaceTargetsElementsMeshedFromItAndElementTargetsOneId) {
  PlatePressure p;
  p.target = PlateSurfaceTarget{2};
  EXPECT_TRUE(p.targets(element(10, 2)));
  EXPECT_TRUE(p.targets(element(11, 2)));
  EXPECT_FALSE(p.targets(element(2, 3)));        // the element id does not count
  EXPECT_FALSE(p.targets(element(2, std::nullopt)));  // a given element has no surface

  // Assigning the other alternative replaces the surface target, so from here the element id
  // decides and the surface, present or absent, makes no difference.
  p.target = PlateElementTarget{7};
  EXPECT_TRUE(p.targets(element(7, std::nullopt)));
  EXPECT_TRUE(p.targets(element(7, 4)));
  EXPECT_FALSE(p.targets(element(8, 7)));  // the surface id does not count
}

}  // namespace plate_pressure_test
}  // namespace keld
