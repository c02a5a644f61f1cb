// Member line loads and surface loads: JSON forms.
#include <gtest/gtest.h>

#include <string>

#include "json/document.h"
#include "models/loads/distributed_load_json.h"
#include "models/loads/surface_load_json.h"
#include "support/record_forms.h"

namespace keld {
namespace member_and_surface_loads_test {

using test::Case;
using test::Forms;

// Holds the keys in the order in which they are written. The inputs below give whole numbers such
// as -2, which come back as -2.0, while the id and the member stay integers.
const std::string kLine =
    R"({"id":3,"member":4,"magnitude":-2.0,"direction":[0.0,-1.0,0.0],"start_frac":0.25,"end_frac":1.5,"end_magnitude":-3.0})";

using DistributedLoadForms = Forms<DistributedLoad>;
// Runs once for each Case below, whose second text is the written load or the error message.
TEST_P(DistributedLoadForms, ReadsAndWritesOrFails) { check(); }

// All seven values are required in both forms, so six in an array fail. When several keys are
// missing, the first in written order is named: {"member":4,"magnitude":-2} reports the id. Member
// numbers must fit 32 bits: 4294967296 is 2^32, one above the largest value, and is refused
// instead of wrapping to 0. A repeated key is an error even before its second value is read, at
// column 27.
INSTANTIATE_TEST_SUITE_P(
    DistributedLoad, DistributedLoadForms,
    ::testing::Values(
        // Fractions are kept as given, even outside 0..1.
        Case{R"({"id":3,"member":4,"magnitude":-2,"direction":[0,-1,0],"start_frac":0.25,"end_frac":1.5,"end_magnitude":-3})",
             kLine},
        Case{R"({"end_magnitude":-3,"end_frac":1.5,"start_frac":0.25,"direction":[0,-1,0],"magnitude":-2,"member":4,"id":3,"q":1})",
             kLine},
        Case{R"([3,4,-2,[0,-1,0],0.25,1.5,-3])", kLine},
        // No default end intensity equal to the start one.
        Case{R"({"id":3,"member":4,"magnitude":-2,"direction":[0,-1,0],"start_frac":0,"end_frac":1})",
             "missing field `end_magnitude` at line 1 column 83"},
        Case{R"({"member":4,"magnitude":-2})", "missing field `id` at line 1 column 27"},
        Case{R"([3,4,-2,[0,-1,0],0,1])",
             "invalid length 6, expected struct DistributedLoad with 7 elements at line 1 column 21"},
        Case{R"([3,4,-2,[0,-1],0,1,1])", "invalid length 2, expected a tuple of size 3 at line 1 column 14"},
        Case{R"({"id":3,"member":4,"member":5})", "duplicate field `member` at line 1 column 27"},
        Case{R"({"id":3,"member":4294967296})",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
        Case{R"({"id":3,"member":4,"magnitude":null})", "invalid type: null, expected f64 at line 1 column 35"}));

// The written form of the polygon, with each vertex as an object. It has to be defined before the
// two texts below, which are built from it during initialisation in order of definition.
const std::string kTriangle = R"([{"X":0.0,"Y":0.0,"Z":0.0},{"X":1.0,"Y":0.0,"Z":0.0},{"X":1.0,"Y":1.0,"Z":0.0}])";
const std::string kSurface = R"({"id":5,"polygon":)" + kTriangle + R"(,"magnitude":2.0,"direction":[0.0,0.0,-1.0]})";
// Differs from kSurface just by the last key, so the pair shows whether a distribution direction
// was taken up or dropped.
const std::string kSurfaceDistributed = R"({"id":5,"polygon":)" + kTriangle +
                                        R"(,"magnitude":2.0,"direction":[0.0,0.0,-1.0],"distribution_direction":[0.0,0.0,1.0]})";

using SurfaceLoadForms = Forms<SurfaceLoad>;
TEST_P(SurfaceLoadForms, ReadsAndWritesOrFails) { check(); }

// Four values are enough in array form, although the message for three speaks of 5 elements. Null
// is accepted as the fifth, and a sixth is reported where it starts, at column 25. Unlike the
// optional values of a load combination, an absent direction is not written as null. Vertices in
// array and object form may be mixed in one polygon, and an undeclared key such as W is skipped.
// For the same reason lower-case x, y and z raise no error themselves: the missing X is noticed at
// the vertex's closing brace, column 38.
INSTANTIATE_TEST_SUITE_P(
    SurfaceLoad, SurfaceLoadForms,
    ::testing::Values(
        // No distribution direction: the key is left out; given, it follows
        // `direction`; null is none.
        Case{R"({"id":5,"polygon":[[0,0,0],[1,0,0],[1,1,0]],"magnitude":2,"direction":[0,0,-1]})", kSurface},
        Case{R"({"distribution_direction":[0,0,1],"direction":[0,0,-1],"magnitude":2,"polygon":[{"Z":0,"Y":0,"X":0},[1,0,0],{"X":1,"Y":1,"Z":0,"W":2}],"id":5})",
             kSurfaceDistributed},
        Case{R"({"id":5,"polygon":[[0,0,0],[1,0,0],[1,1,0]],"magnitude":2,"direction":[0,0,-1],"distribution_direction":null})",
             kSurface},
        // Array form: the fifth value may be left off; vertices are written
        // as objects.
        Case{R"([5,[[0,0,0],[1,0,0],[1,1,0]],2.0,[0,0,-1]])", kSurface},
        Case{R"([5,[[0,0,0],[1,0,0],[1,1,0]],2.0,[0,0,-1],[0,0,1]])", kSurfaceDistributed},
        // The polygon is not checked while reading.
        Case{R"([5,[],2.0,[0,0,-1]])", R"({"id":5,"polygon":[],"magnitude":2.0,"direction":[0.0,0.0,-1.0]})"},
        Case{R"([5,[],2.0])", "invalid length 3, expected struct SurfaceLoad with 5 elements at line 1 column 10"},
        Case{R"([5,[],2.0,[0,0,-1],null,1])", "trailing characters at line 1 column 25"},
        Case{R"({"id":5,"polygon":[],"direction":[0,0,-1]})", "missing field `magnitude` at line 1 column 42"},
        Case{R"({"id":5,"magnitude":2,"direction":[0,0,-1]})", "missing field `polygon` at line 1 column 43"},
        // Vertex keys are upper case; lower-case ones are other keys.
        Case{R"({"id":5,"polygon":[{"x":0,"y":0,"z":0}],"magnitude":2,"direction":[0,0,-1]})",
             "missing field `X` at line 1 column 38"},
        Case{R"({"id":5,"polygon":[[0,0]],"magnitude":2,"direction":[0,0,-1]})",
             "invalid length 2, expected struct SurfaceLoadVertex with 3 elements at line 1 column 24"},
        Case{R"({"id":5,"polygon":"x","magnitude":2,"direction":[0,0,-1]})",
             R"(invalid type: string "x", expected a sequence at line 1 column 21)"},
        Case{R"({"id":5,"polygon":[1],"magnitude":2,"direction":[0,0,-1]})",
             "invalid type: integer `1`, expected struct SurfaceLoadVertex at line 1 column 20"},
        Case{R"({"id":5,"polygon":[],"magnitude":2,"direction":[0,0,-1],"distribution_direction":[0,1]})",
             "invalid length 2, expected a tuple of size 3 at line 1 column 86"}));

}  // namespace member_and_surface_loads_test
}  // namespace keld
