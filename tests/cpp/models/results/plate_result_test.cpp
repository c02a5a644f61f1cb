// Plate results and their stress resultants: JSON forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "json/document.h"
#include "json/maps.h"
#include "models/results/plate_result_json.h"
#include "support/record_forms.h"

namespace keld {
namespace plate_result_test {

using test::Case;
using test::Forms;

// ---- PlateResultants -------------------------------------------------------------

using PlateResultantsForms = Forms<PlateResultants>;
// Covers the resultants on their own. Plate results below embed the same record, so a failure here
// will usually bring failures there.
TEST_P(PlateResultantsForms, ReadsAndWritesOrFails) { check(); }

// The values run from 1 to 8 in the order the members are written, so two members exchanged by the
// reader or the writer would show up as numbers out of order.
const std::string kResultantsWritten =
    R"({"nx":1.0,"ny":2.0,"nxy":3.0,"mx":4.0,"my":5.0,"mxy":6.0,"qx":7.0,"qy":8.0})";

// Unlike the displacement and force records, this one has no optional last member, so an array
// needs exactly eight numbers: seven fail with length 7 and a ninth is refused at column 18. When
// several keys are missing, the first in declaration order is named, whatever order the input
// used: with just qy and nxy given, the message names nx. The key "Nx" is not nx and is skipped.
INSTANTIATE_TEST_SUITE_P(
    PlateResultants, PlateResultantsForms,
    ::testing::Values(
        Case{R"({"qy":8,"qx":7,"mxy":6,"my":5,"mx":4,"nxy":3,"ny":2,"nx":1,"Nx":0})", kResultantsWritten},
        Case{R"([1,2,3,4,5,6,7,8])", kResultantsWritten},
        // A resultant the engine computed as NaN is written as null and reads
        // back as NaN.
        Case{R"([null,2,3,4,5,6,7,-1e-9])",
             R"({"nx":null,"ny":2.0,"nxy":3.0,"mx":4.0,"my":5.0,"mxy":6.0,"qx":7.0,"qy":-1e-9})"},
        Case{R"({"nx":1,"ny":2,"nxy":3,"mx":4,"my":5,"mxy":6,"qx":7})", "missing field `qy` at line 1 column 52"},
        Case{R"({"qy":8,"nxy":3})", "missing field `nx` at line 1 column 16"},
        Case{R"({"nx":1,"ny":2,"mx":4,"my":5,"mxy":6,"qx":7,"qy":8})", "missing field `nxy` at line 1 column 51"},
        Case{R"([1,2,3,4,5,6,7])",
             "invalid length 7, expected struct PlateResultants with 8 elements at line 1 column 15"},
        Case{R"([1,2,3,4,5,6,7,8,9])", "trailing characters at line 1 column 18"},
        Case{R"({"nx":1,"nx":1,"ny":2,"nxy":3,"mx":4,"my":5,"mxy":6,"qx":7,"qy":8})",
             "duplicate field `nx` at line 1 column 12"},
        Case{R"({"nx":true,"ny":2,"nxy":3,"mx":4,"my":5,"mxy":6,"qx":7,"qy":8})",
             "invalid type: boolean `true`, expected f64 at line 1 column 10"},
        Case{"null", "invalid type: null, expected struct PlateResultants at line 1 column 4"}));

// ---- PlateResult -----------------------------------------------------------------

using PlateResultForms = Forms<PlateResult>;
// Successful cases compare the whole written text, so the key order and number format of each
// nested record matter here as well.
TEST_P(PlateResultForms, ReadsAndWritesOrFails) { check(); }

// Has no warp, which the nested displacement reader must fill in. The text is 55 characters long
// and appears twice in the array prefix below, so changing its length moves the error columns
// expected there.
const std::string kDispIn = R"({"dx":0.001,"dy":0,"dz":-0.002,"rx":0,"ry":0.01,"rz":0})";
const std::string kDispOut = R"({"dx":0.001,"dy":0.0,"dz":-0.002,"rx":0.0,"ry":0.01,"rz":0.0,"warp":0.0})";
// Written form of the six-number array [1,0,0,0,0,0] used for each node, with the omitted bw added
// as 0.0.
const std::string kForcesOut = R"({"fx":1.0,"fy":0.0,"fz":0.0,"mx":0.0,"my":0.0,"mz":0.0,"bw":0.0})";
const std::string kCentroidOut = R"({"X":1.0,"Y":2.0,"Z":0.5})";

// Keys in reverse order, nodal forces keyed 12, 3, 7: written in table order
// and by ascending node id.
const std::string kFullIn = R"({"nodal_forces_global":{"12":[1,0,0,0,0,0],"3":[1,0,0,0,0,0],"7":[1,0,0,0,0,0]},)"
                            R"("resultants":[1,2,3,4,5,6,7,8],"centroid_displacement_local":)" +
                            kDispIn + R"(,"centroid_displacement_global":)" + kDispIn +
                            R"(,"centroid":{"Z":0.5,"Y":2,"X":1},"plate_id":4,"extra":[1]})";
// The nodes must come out as 3, 7, 12. Sorting the keys as text would put "12" first, so this
// order shows that ids are compared as numbers.
const std::string kFullOut = R"({"plate_id":4,"centroid":)" + kCentroidOut + R"(,"centroid_displacement_global":)" +
                             kDispOut + R"(,"centroid_displacement_local":)" + kDispOut +
                             R"(,"resultants":)" + kResultantsWritten + R"(,"nodal_forces_global":{"3":)" +
                             kForcesOut + R"(,"7":)" + kForcesOut + R"(,"12":)" + kForcesOut + "}}";
// With no nodal forces the key is still written, with an empty object. The reader needs that,
// because it refuses a plate whose nodal_forces_global is absent.
const std::string kEmptyNodalOut = R"({"plate_id":4,"centroid":)" + kCentroidOut +
                                   R"(,"centroid_displacement_global":)" + kDispOut +
                                   R"(,"centroid_displacement_local":)" + kDispOut + R"(,"resultants":)" +
                                   kResultantsWritten + R"(,"nodal_forces_global":{}})";
// Left open on purpose: it holds the first five of the six elements, and each case adds the rest
// and the closing bracket. It is 142 characters long, so closing it at once gives the length error
// at column 143, and after ",{}," an extra element starts at column 147.
const std::string kArrayPrefix = "[4,[1,2,0.5]," + kDispIn + "," + kDispIn + ",[1,2,3,4,5,6,7,8]";

// A value that cannot be read is reported before missing keys are looked for: a null
// nodal_forces_global fails on its type although centroid is absent too. Errors inside a nested
// record keep their place in the whole text: the resultants object starts after 135 characters and
// lacks qy at its own column 52, which gives column 187. For plate_id, 4294967296 is 2^32, one
// more than an unsigned 32-bit integer can hold.
INSTANTIATE_TEST_SUITE_P(
    PlateResult, PlateResultForms,
    ::testing::Values(
        Case{kFullIn, kFullOut},
        Case{kArrayPrefix + ",{}]", kEmptyNodalOut},
        // A node id given twice keeps the later forces.
        Case{kArrayPrefix + R"(,{"3":[9,9,9,9,9,9,9],"3":[1,0,0,0,0,0]}])",
             R"({"plate_id":4,"centroid":)" + kCentroidOut + R"(,"centroid_displacement_global":)" + kDispOut +
                 R"(,"centroid_displacement_local":)" + kDispOut + R"(,"resultants":)" + kResultantsWritten +
                 R"(,"nodal_forces_global":{"3":)" + kForcesOut + "}}"},
        Case{kArrayPrefix + "]",
             "invalid length 5, expected struct PlateResult with 6 elements at line 1 column 143"},
        Case{"[4]", "invalid length 1, expected struct PlateResult with 6 elements at line 1 column 3"},
        Case{kArrayPrefix + ",{},1]", "trailing characters at line 1 column 147"},
        // Missing keys are reported in table order.
        Case{R"({"nodal_forces_global":{}})", "missing field `plate_id` at line 1 column 26"},
        Case{R"({"plate_id":4,"nodal_forces_global":{}})", "missing field `centroid` at line 1 column 39"},
        Case{R"({"plate_id":4,"centroid":[0,0,0],"centroid_displacement_local":[0,0,0,0,0,0],"resultants":[1,2,3,4,5,6,7,8]})",
             "missing field `centroid_displacement_global` at line 1 column 108"},
        Case{"[4,[1,2,0.5]," + kDispIn + "," + kDispIn + R"(,[1,2,3,4,5,6,7,8]])",
             "invalid length 5, expected struct PlateResult with 6 elements at line 1 column 143"},
        Case{R"({"plate_id":4,"centroid":[0,0,0],"centroid_displacement_global":[0,0,0,0,0,0],"centroid_displacement_local":[0,0,0,0,0,0],"resultants":[1,2,3,4,5,6,7,8]})",
             "missing field `nodal_forces_global` at line 1 column 153"},
        // Nested records are read by their own readers.
        Case{R"({"plate_id":4,"centroid":[0,0,0],"centroid_displacement_global":[0,0,0,0,0,0],"centroid_displacement_local":[0,0,0,0,0,0],"resultants":{"nx":1,"ny":2,"nxy":3,"mx":4,"my":5,"mxy":6,"qx":7},"nodal_forces_global":{}})",
             "missing field `qy` at line 1 column 187"},
        Case{R"({"plate_id":4,"centroid":{"x":1,"y":2,"z":3}})", "missing field `X` at line 1 column 44"},
        Case{R"({"plate_id":4,"nodal_forces_global":{"a":[1,0,0,0,0,0]}})",
             "invalid value: expected key to be a number in quotes at line 1 column 38"},
        Case{R"({"plate_id":4,"nodal_forces_global":null})",
             "invalid type: null, expected a map at line 1 column 40"},
        Case{R"({"plate_id":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 14"},
        Case{R"({"plate_id":4294967296})",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 22"},
        Case{R"({"plate_id":4,"plate_id":4})", "duplicate field `plate_id` at line 1 column 24"},
        Case{"[]", "invalid length 0, expected struct PlateResult with 6 elements at line 1 column 2"},
        Case{"\"plate\"", R"(invalid type: string "plate", expected struct PlateResult at line 1 column 7)"}));

// Covers plates kept in a map by id, where the id appears twice: once as the object key and once
// as plate_id inside the record. Both are set here, and both are checked in the text.
TEST(PlateResultMap, PlatesAreWrittenByAscendingId) {
  std::map<std::uint32_t, PlateResult> plates;
  // Indexing creates a default plate for a new id. The larger id goes in first, so the order of
  // insertion cannot produce the expected output by chance.
  plates[12].plate_id = 12;
  plates[3].plate_id = 3;
  const std::string text = json::to_text(plates);
  // Position 0 ties the match to the start of the document, which makes plate 3 the first entry
  // and not merely present somewhere.
  EXPECT_EQ(text.find(R"({"3":{"plate_id":3,)"), 0U) << text;
  // The leading brace and comma belong to the end of the previous entry, so this match also shows
  // that plate 12 follows another plate.
  EXPECT_NE(text.find(R"(},"12":{"plate_id":12,)"), std::string::npos) << text;
  const auto back = json::from_text<std::map<std::uint32_t, PlateResult>>(text);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  // Whole records can be compared here because these plates hold no NaN. The next test has one,
  // and so compares text instead.
  EXPECT_EQ(*back, plates);
}

// An infinite resultant is written as null and comes back as NaN: the written
// document stays readable.
TEST(PlateResultWriting, NonFiniteResultantIsWrittenAsNullAndReadsBack) {
  // A default plate is enough, since one non-finite member deep in a nested record is all that the
  // test needs.
  PlateResult p;
  p.resultants.mxy = std::numeric_limits<double>::infinity();
  const std::string text = json::to_text(p);
  // Searches for one fragment, not the whole document, so changes to other members do not break
  // the test. The comma is there because qx follows mxy.
  EXPECT_NE(text.find(R"("mxy":null,)"), std::string::npos) << text;
  const auto back = json::from_text<PlateResult>(text);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_TRUE(std::isnan(back->resultants.mxy));
  // Writing the record a second time must give the same text, which shows that NaN and infinity
  // share one written form and that the rest of the plate came through unchanged.
  EXPECT_EQ(json::to_text(*back), text);
}

}  // namespace plate_result_test
}  // namespace keld
