// Tagged unions (internally and externally tagged) and the reading of
// buffered values, exercised through small test-only unions.
#include "json/tagged.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/document.h"
#include "json/maps.h"
#include "support/record_forms.h"

namespace keld::json::tagged_test {

// The enumerators stand in the same order as the written names in Enum<Mode>; keep the two lists
// in step when adding one.
enum class Mode : std::uint8_t { Fast, Slow };

// Read from an object or from a two-element array. The zero defaults show only when a Rich leaves
// out `at` as a whole, since the record requires both fields once a Point is given.
struct Point {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Point&) const = default;
};

// A codec of its own without a buffered-value reader: a number given as a
// hexadecimal text.
struct HexCodec {
  // Accepts one to eight lower-case hex digits and leaves `out` untouched on failure. A value that
  // is not a string, such as 7, already fails in read_string with that function's own error.
  static bool read(Reader& r, std::uint32_t& out) {
    std::string s;
    if (!r.read_string(s)) return false;
    // These checks keep std::stoul from throwing: it gets at least one digit, only digits, and at
    // most eight of them, so the largest value is ffffffff, which just fits 32 bits. Upper-case
    // digits and a 0x prefix are refused as well.
    if (s.empty() || s.size() > 8 || s.find_first_not_of("0123456789abcdef") != std::string::npos) {
      return r.invalid_value(describe_string(s), "a hex string");
    }
    // Base 16 has to be given, as stoul reads decimal by default: "ff" becomes 255 and "10"
    // becomes 16.
    out = static_cast<std::uint32_t>(std::stoul(s, nullptr, 16));
    return true;
  }
  // Writes no leading zeros, so "00ff" would be read as 255 and written back as "ff"; zero is
  // written as "0".
  static void write(Writer& w, const std::uint32_t& v) {
    // Eight digits, two quotes and the terminating null need 11 bytes at most, so snprintf never
    // cuts the text short.
    char buf[16];
    // The quotes are part of the format because the result goes out through raw. The returned
    // length leaves out the terminating null, which must not reach the output.
    const int n = std::snprintf(buf, sizeof buf, "\"%x\"", v);
    w.raw(std::string_view(buf, static_cast<std::size_t>(n)));
  }
};

// Internally tagged by "kind"; nested inside the variants of `Shape`.
namespace inner {
// A variant with no fields still needs a type of its own and a Record, so that the union can treat
// it like the others. Other keys beside the tag are skipped.
struct Empty {
  // Comparing two std::variant values needs == on each alternative, even on one without members.
  bool operator==(const Empty&) const = default;
};
// In array form the list is a single element after the tag, so ["Ids",[2]] holds the id 2, while
// ["Ids"] is too short.
struct Ids {
  std::vector<std::uint32_t> ids;
  bool operator==(const Ids&) const = default;
};
}  // namespace inner
using Inner = std::variant<inner::Empty, inner::Ids>;

// Externally tagged: a unit, a struct and a newtype variant.
namespace ext {
// The unit variant, written as the bare text "Plain" with no object around it.
struct Plain {
  bool operator==(const Plain&) const = default;
};
// The struct variant, written as an object under its name. Its own value may be read from an
// object or from an array of both fields.
struct Pair {
  double a = 0.0;
  // An empty b is written as null rather than left out. An object may omit it, but the array form
  // may not: [1] fails with a length error where [1,null] is read.
  std::optional<double> b;
  bool operator==(const Pair&) const = default;
};
}  // namespace ext
using Ext = std::variant<ext::Plain, ext::Pair, double>;

// Internally tagged by "type".
namespace shape {
// With no fields to fill, Dot shows the tag handling alone: whatever other keys the object has are
// read over and do not come back when it is written.
struct Dot {
  bool operator==(const Dot&) const = default;
};
// Two required fields followed by one with a default, which is what lets the array form have
// either two or three elements after the tag.
struct Line {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  // The default is not zero, so a width left out shows up as 1.0 in the written form and cannot be
  // mistaken for a double that was merely cleared.
  double width = 1.0;
  bool operator==(const Line&) const = default;
};
// Every codec of the machinery inside a buffered value.
struct Rich {
  // The only field that has to be given. It is also the first in the record, so ["Rich",1] is a
  // complete value.
  std::uint32_t count = 0;
  // Read with F64OrNull, which takes null and writes it back as null; the plain double codec used
  // in Point would refuse it.
  double weight = 0.0;
  bool on = false;
  std::string name;
  std::vector<std::uint32_t> ids;
  // Same kind of type as `dir` below but read by another codec, which shows in the errors: this
  // one expects "an array of length 2", the other "a tuple of size 3".
  std::array<double, 2> pair{};
  std::array<double, 3> dir{};
  // Eight bits wide to test the narrower range: 255 is read and 256 fails as not being a u8. Null
  // and a missing key both leave it empty.
  std::optional<std::uint8_t> small;
  Mode mode = Mode::Fast;
  Point at;
  // A union inside a union: each element has a tag of its own, `kind`, which is looked up after
  // the outer `type` has already picked Rich.
  std::vector<Inner> inners;
  // The initial value decides what a Rich without `ext` is written as, namely "Plain".
  Ext ext = ext::Plain{};
  // A repeated key keeps the later value: with "10":1 and then "10":3 the map ends up with 3.
  // Being a std::map, it is written in ascending order, 9 before 10.
  std::map<std::uint32_t, double> by_id;
  std::map<std::string, bool> by_name;
  // A plain number in memory; only the HexCodec named in the record makes it a text in JSON, so
  // 255 is "ff" there.
  std::uint32_t hex = 0;
  bool operator==(const Rich&) const = default;
};
// The one variant that refuses keys it does not know, in contrast to Line, which skips them.
struct Strict {
  std::uint32_t n = 0;
  bool operator==(const Strict&) const = default;
};
}  // namespace shape
using Shape = std::variant<shape::Dot, shape::Line, shape::Rich, shape::Strict>;

}  // namespace keld::json::tagged_test

namespace keld::json {

using namespace tagged_test;

// Reading and writing use separate lists, so several spellings may be read while just one is
// written.
template <>
struct Enum<Mode> {
  // One name for each enumerator, in enumerator order, used for writing.
  static constexpr std::array<std::string_view, 2> names{"fast", "slow"};
  // Matching is exact: "FAST" is read and written back as "fast", but "Slow" is an unknown
  // variant. The error message lists these spellings in the order given here.
  static constexpr std::array<std::pair<std::string_view, Mode>, 3> accepted{{
      {"fast", Mode::Fast},
      {"FAST", Mode::Fast},
      {"slow", Mode::Slow},
  }};
};

// Without an `expecting` text the errors call this type "struct Point", formed from its name.
template <>
struct Record<Point> {
  static constexpr std::string_view name = "Point";
  static constexpr auto fields = std::make_tuple(required("x", &Point::x), required("y", &Point::y));
};

// The empty tuple makes the array form accept nothing after the tag: ["Empty",1] fails with
// "expected 0 elements in sequence".
template <>
struct Record<inner::Empty> {
  static constexpr std::string_view name = "Empty";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<inner::Ids> {
  static constexpr std::string_view name = "Ids";
  // Replaces the usual "struct" and name in errors, as in "expected struct variant Inner::Ids with
  // 1 element".
  static constexpr std::string_view expecting = "struct variant Inner::Ids";
  static constexpr auto fields = std::make_tuple(required("ids", &inner::Ids::ids));
};
// Having a `tag` makes the union internally tagged: the tag is a key beside the variant's own
// fields, or the first element in array form.
template <>
struct TaggedUnion<Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr std::string_view tag = "kind";
  // The names stand in the order of the std::variant alternatives, and a change to one list needs
  // the same change to the other. The position counts in input as well: in a buffered value the
  // tag may be an index, so {"ids":[9],"kind":0} is Empty and [1,[5]] is Ids with the id 5, while
  // 2 is out of range.
  static constexpr std::array<std::string_view, 2> variants{"Empty", "Ids"};
};

template <>
struct Record<ext::Plain> {
  static constexpr std::string_view name = "Plain";
  static constexpr auto fields = std::make_tuple();
};
// Used both for Pair values read straight from the text and for those read from a buffered value;
// the two ways word some errors differently.
template <>
struct Record<ext::Pair> {
  static constexpr std::string_view name = "Pair";
  static constexpr std::string_view expecting = "struct variant Ext::Pair";
  // Field order is also element order, so [1.5,null] sets a to 1.5 and leaves b empty.
  static constexpr auto fields = std::make_tuple(required("a", &ext::Pair::a), optional("b", &ext::Pair::b));
};
// With no `tag` member the union is externally tagged: the variant name is the single key around
// the value, or a bare text for the unit variant.
template <>
struct TaggedUnion<Ext> {
  static constexpr std::string_view name = "Ext";
  // "Num" names the third alternative, a bare double, which has no Record to take a name from. Its
  // value follows the key directly, as in {"Num":2.0}.
  static constexpr std::array<std::string_view, 3> variants{"Plain", "Pair", "Num"};
};

template <>
struct Record<shape::Dot> {
  static constexpr std::string_view name = "Dot";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<shape::Line> {
  static constexpr std::string_view name = "Line";
  static constexpr std::string_view expecting = "struct variant Shape::Line";
  // The order here is the order of writing and of the array form, so {"to":2,"from":1} comes back
  // with from first. Only trailing defaulted fields can be left off an array, which is why width
  // has to stay last.
  static constexpr auto fields = std::make_tuple(
      required("from", &shape::Line::from), required("to", &shape::Line::to),
      defaulted("width", &shape::Line::width));
};
// Each field goes through a different codec, or the same one with other options, so that one
// variant exercises them all from buffered values.
template <>
struct Record<shape::Rich> {
  static constexpr std::string_view name = "Rich";
  static constexpr std::string_view expecting = "struct variant Shape::Rich";
  // Fields with OmitNone or OmitEmpty vanish from the written form while they hold nothing, which
  // is why kRich1 has no small, inners, by_id or by_name. An empty `ids` lacks the option and is
  // written as []. Adding or moving a field here changes kRich1 as well.
  static constexpr auto fields = std::make_tuple(
      required("count", &shape::Rich::count),
      defaulted<F64OrNull>("weight", &shape::Rich::weight),
      defaulted("on", &shape::Rich::on),
      defaulted("name", &shape::Rich::name),
      defaulted("ids", &shape::Rich::ids),
      defaulted("pair", &shape::Rich::pair),
      defaulted<Tuple3Codec>("dir", &shape::Rich::dir),
      defaulted("small", &shape::Rich::small, Write::OmitNone),
      defaulted("mode", &shape::Rich::mode),
      defaulted("at", &shape::Rich::at),
      defaulted("inners", &shape::Rich::inners, Write::OmitEmpty),
      defaulted("ext", &shape::Rich::ext),
      defaulted("by_id", &shape::Rich::by_id, Write::OmitEmpty),
      defaulted("by_name", &shape::Rich::by_name, Write::OmitEmpty),
      defaulted<HexCodec>("hex", &shape::Rich::hex));
};
template <>
struct Record<shape::Strict> {
  static constexpr std::string_view name = "Strict";
  static constexpr std::string_view expecting = "struct variant Shape::Strict";
  // Turns an unknown key into an error that names the known fields: `m` fails with "expected `n`".
  // The tag itself does not count as unknown.
  static constexpr bool deny_unknown_fields = true;
  // The alias is for reading only: "number":1 is written back as "n":1. Both names stand for one
  // field, so giving n and number together is a duplicate of `n`.
  static constexpr auto fields = std::make_tuple(required("n", &shape::Strict::n).alias("number"));
};
// The outer union of these tests. Its tag differs from the inner `kind`, so an error shows by the
// key it names which of the two unions was being read.
template <>
struct TaggedUnion<Shape> {
  static constexpr std::string_view name = "Shape";
  static constexpr std::string_view tag = "type";
  // Same order as the alternatives of Shape. Unlike the index in a buffered value, a number as the
  // tag is refused when the union is read from the text: "type":1 is an invalid type.
  static constexpr std::array<std::string_view, 4> variants{"Dot", "Line", "Rich", "Strict"};
};

}  // namespace keld::json

namespace keld::json::tagged_test {
namespace {

using test::Case;
using test::Forms;
using test::round_trip;

// What a Rich with only `count` 1 is written as.
const std::string kRich1 =
    R"({"type":"Rich","count":1,"weight":0.0,"on":false,"name":"","ids":[],"pair":[0.0,0.0],)"
    R"("dir":[0.0,0.0,0.0],"mode":"fast","at":{"x":0.0,"y":0.0},"ext":"Plain","hex":"0"})";

// Written form of a Rich that differs from kRich1 only in one field.
std::string rich(const std::string& field) {
  // Works on a copy of kRich1 by swapping one key and value. The field is passed as written,
  // quotes included, for instance "weight":null.
  std::string out = kRich1;
  // Searches for the key with its quotes and colon, here "weight":, so that a value with the same
  // text cannot match. The key must occur in kRich1.
  const std::size_t at = out.find(field.substr(0, field.find(':') + 1));
  // The old value ends at the next comma followed by a quote. For weight that is the comma before
  // "on", so "weight":0.0 is replaced and the comma stays; the commas in [0.0,0.0] do not match.
  // The field must therefore not be the last one, hex, nor one whose old value has keys inside,
  // such as at.
  const std::size_t end = out.find(",\"", at + 1);
  return out.replace(at, end - at, field);
}

using ShapeForms = Forms<Shape>;
// Shared by the two instantiations below, Union and BufferedValues; each of their cases is run
// through this body.
TEST_P(ShapeForms, ReadsAndWritesOrFails) { check(); }

// The union's own rules: where the tag may stand, the array form, what is
// written back, and the errors found while the text is read (reported where
// they stand) or while the buffered keys are read (reported after the
// union's closing brace or bracket).
INSTANTIATE_TEST_SUITE_P(
    Union, ShapeForms,
    ::testing::Values(
        Case{R"({"type":"Dot"})", R"({"type":"Dot"})"},
        Case{R"({"x":[1,{"a":null}],"type":"Dot","y":2})", R"({"type":"Dot"})"},
        Case{R"(["Dot"])", R"({"type":"Dot"})"},
        Case{R"({"type":"Line","from":1,"to":2})", R"({"type":"Line","from":1,"to":2,"width":1.0})"},
        Case{R"({"to":2,"from":1,"type":"Line","width":2.5,"z":{}})",
             R"({"type":"Line","from":1,"to":2,"width":2.5})"},
        Case{R"(["Line",1,2])", R"({"type":"Line","from":1,"to":2,"width":1.0})"},
        Case{R"(["Line",1,2,3])", R"({"type":"Line","from":1,"to":2,"width":3.0})"},
        Case{R"({"type":"Strict","number":1})", R"({"type":"Strict","n":1})"},
        Case{R"(["Strict",5])", R"({"type":"Strict","n":5})"},
        // Found while reading the text.
        Case{"null", "invalid type: null, expected internally tagged enum Shape at line 1 column 4"},
        Case{R"("Dot")", R"(invalid type: string "Dot", expected internally tagged enum Shape at line 1 column 5)"},
        Case{"1", "invalid type: integer `1`, expected internally tagged enum Shape at line 1 column 1"},
        Case{R"({"type":"Line","type":"Line"})", "duplicate field `type` at line 1 column 21"},
        Case{R"({"type" :"Line","type" :"Line"})", "duplicate field `type` at line 1 column 23"},
        Case{R"({"type":"Circle","from":1})",
             "unknown variant `Circle`, expected one of `Dot`, `Line`, `Rich`, `Strict` at line 1 column 16"},
        Case{R"(["line"])", "unknown variant `line`, expected one of `Dot`, `Line`, `Rich`, `Strict` at line 1 column 7"},
        Case{R"({"type":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
        Case{R"({"type":null})", "invalid type: null, expected variant identifier at line 1 column 12"},
        Case{"[0]", "invalid type: integer `0`, expected variant identifier at line 1 column 2"},
        Case{R"({"type":"Line","from":1,"to":2,})", "trailing comma at line 1 column 32"},
        // Found once the variant is known.
        Case{"{}", "missing field `type` at line 1 column 2"},
        Case{"[]", "missing field `type` at line 1 column 2"},
        Case{R"({"from":1,"to":2})", "missing field `type` at line 1 column 17"},
        Case{R"(["Dot",null])", "invalid length 1, expected 0 elements in sequence at line 1 column 12"},
        Case{R"(["Line"])", "invalid length 0, expected struct variant Shape::Line with 3 elements at line 1 column 8"},
        Case{R"(["Line",1])", "invalid length 1, expected struct variant Shape::Line with 3 elements at line 1 column 10"},
        Case{R"(["Line",1,2,3,4])", "invalid length 4, expected 3 elements in sequence at line 1 column 16"},
        Case{R"(["Strict",5,6])", "invalid length 2, expected 1 element in sequence at line 1 column 14"},
        Case{R"({"type":"Line","from":1})", "missing field `to` at line 1 column 24"},
        Case{R"({"from":1,"type":"Line","from":2,"to":3})", "duplicate field `from` at line 1 column 40"},
        Case{R"({"type":"Strict","n":1,"m":2})", "unknown field `m`, expected `n` at line 1 column 29"},
        Case{R"({"n":1,"type":"Strict","number":2})", "duplicate field `n` at line 1 column 34"},
        Case{"{\"type\":\"Line\",\n\"from\":null,\"to\":2\n}", "invalid type: unit value, expected u32 at line 3 column 1"}));

// Every codec of the machinery read from the buffered keys of a variant:
// values, their written form, and the errors (after the closing brace; a
// null found there is the "unit value").
INSTANTIATE_TEST_SUITE_P(
    BufferedValues, ShapeForms,
    ::testing::Values(
        Case{R"({"type":"Rich","count":1})", kRich1},
        Case{R"(["Rich",1])", kRich1},
        Case{R"({"count":1,"type":"Rich","weight":-2.5e-8,"on":true,"name":"a\"b\u00e9","ids":[3,1,3],)"
             R"("pair":[1,2],"dir":[1,-2,3e20],"small":255,"mode":"FAST","at":[1,2],)"
             R"("inners":[{"kind":"Ids","ids":[2]},["Empty"],{"ids":[9],"kind":0},[1,[5]]],)"
             R"("ext":{"Pair":[1.5,null]},"by_id":{"10":1,"9":2,"10":3},"by_name":{"b":true,"a":false},"hex":"ff"})",
             R"({"type":"Rich","count":1,"weight":-2.5e-8,"on":true,"name":"a\"bé","ids":[3,1,3],)"
             R"("pair":[1.0,2.0],"dir":[1.0,-2.0,3e+20],"small":255,"mode":"fast","at":{"x":1.0,"y":2.0},)"
             R"("inners":[{"kind":"Ids","ids":[2]},{"kind":"Empty"},{"kind":"Empty"},{"kind":"Ids","ids":[5]}],)"
             R"("ext":{"Pair":{"a":1.5,"b":null}},"by_id":{"9":2.0,"10":3.0},"by_name":{"a":false,"b":true},"hex":"ff"})"},
        Case{R"({"type":"Rich","count":1,"weight":null})", rich(R"("weight":null)")},
        Case{R"({"type":"Rich","count":1,"small":null})", kRich1},
        Case{R"({"type":"Rich","count":1,"mode":{"slow":null}})", rich(R"("mode":"slow")")},
        Case{R"({"type":"Rich","count":1,"mode":{"slow":{}}})", rich(R"("mode":"slow")")},
        Case{R"({"type":"Rich","count":1,"ext":{"Num":2}})", rich(R"("ext":{"Num":2.0})")},
        Case{R"({"type":"Rich","count":1,"ext":{"Plain":{}}})", kRich1},
        Case{R"({"type":"Rich","count":1,"ext":{"Pair":{"a":1}}})", rich(R"("ext":{"Pair":{"a":1.0,"b":null}})")},
        // Scalars.
        Case{R"({"type":"Rich","count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 26"},
        Case{R"({"type":"Rich","count":4294967296})",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 34"},
        Case{R"({"type":"Rich","count":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 27"},
        Case{R"({"type":"Rich","count":null})", "invalid type: unit value, expected u32 at line 1 column 28"},
        Case{R"({"type":"Rich","count":1,"small":256})", "invalid value: integer `256`, expected u8 at line 1 column 37"},
        Case{R"({"type":"Rich","count":1,"weight":"w"})", R"(invalid type: string "w", expected f64 at line 1 column 38)"},
        Case{R"({"type":"Rich","count":1,"on":null})", "invalid type: unit value, expected a boolean at line 1 column 35"},
        Case{R"({"type":"Rich","count":1,"name":5})", "invalid type: integer `5`, expected a string at line 1 column 34"},
        // Lists and fixed lists.
        Case{R"({"type":"Rich","count":1,"ids":null})", "invalid type: unit value, expected a sequence at line 1 column 36"},
        Case{R"({"type":"Rich","count":1,"ids":[1,"2"]})", R"(invalid type: string "2", expected u32 at line 1 column 39)"},
        Case{R"({"type":"Rich","count":1,"pair":[1]})", "invalid length 1, expected an array of length 2 at line 1 column 36"},
        Case{R"({"type":"Rich","count":1,"pair":[1,2,3]})", "invalid length 3, expected 2 elements in sequence at line 1 column 40"},
        Case{R"({"type":"Rich","count":1,"pair":3})", "invalid type: integer `3`, expected an array of length 2 at line 1 column 34"},
        Case{R"({"type":"Rich","count":1,"dir":[1,2]})", "invalid length 2, expected a tuple of size 3 at line 1 column 37"},
        Case{R"({"type":"Rich","count":1,"dir":[1,2,3,4]})", "invalid length 4, expected 3 elements in sequence at line 1 column 41"},
        Case{R"({"type":"Rich","count":1,"dir":null})", "invalid type: unit value, expected a tuple of size 3 at line 1 column 36"},
        // Enumerations.
        Case{R"({"type":"Rich","count":1,"mode":"Slow"})",
             "unknown variant `Slow`, expected one of `fast`, `FAST`, `slow` at line 1 column 39"},
        Case{R"({"type":"Rich","count":1,"mode":{"slow":1}})", "invalid type: integer `1`, expected unit at line 1 column 43"},
        Case{R"({"type":"Rich","count":1,"mode":{}})", "invalid value: map, expected map with a single key at line 1 column 35"},
        Case{R"({"type":"Rich","count":1,"mode":{"slow":null,"fast":null}})",
             "invalid value: map, expected map with a single key at line 1 column 58"},
        Case{R"({"type":"Rich","count":1,"mode":null})", "invalid type: unit value, expected string or map at line 1 column 37"},
        // Records.
        Case{R"({"type":"Rich","count":1,"at":{"x":1}})", "missing field `y` at line 1 column 38"},
        Case{R"({"type":"Rich","count":1,"at":{"x":1,"x":2,"y":1}})", "duplicate field `x` at line 1 column 50"},
        Case{R"({"type":"Rich","count":1,"at":[1]})", "invalid length 1, expected struct Point with 2 elements at line 1 column 34"},
        Case{R"({"type":"Rich","count":1,"at":[1,2,3]})", "invalid length 3, expected 2 elements in sequence at line 1 column 38"},
        Case{R"({"type":"Rich","count":1,"at":"p"})", R"(invalid type: string "p", expected struct Point at line 1 column 34)"},
        // Internally tagged unions: here the tag may also be the index.
        Case{R"({"type":"Rich","count":1,"inners":[{"kind":2}]})",
             "invalid value: integer `2`, expected variant index 0 <= i < 2 at line 1 column 47"},
        Case{R"({"type":"Rich","count":1,"inners":[{"kind":"ids"}]})",
             "unknown variant `ids`, expected `Empty` or `Ids` at line 1 column 51"},
        Case{R"({"type":"Rich","count":1,"inners":[{"kind":null}]})",
             "invalid type: unit value, expected variant identifier at line 1 column 50"},
        Case{R"({"type":"Rich","count":1,"inners":[{"ids":[]}]})", "missing field `kind` at line 1 column 47"},
        Case{R"({"type":"Rich","count":1,"inners":[[]]})", "missing field `kind` at line 1 column 39"},
        Case{R"({"type":"Rich","count":1,"inners":[{"kind":"Ids","kind":"Ids"}]})",
             "duplicate field `kind` at line 1 column 64"},
        Case{R"({"type":"Rich","count":1,"inners":[["Ids"]]})",
             "invalid length 0, expected struct variant Inner::Ids with 1 element at line 1 column 44"},
        Case{R"({"type":"Rich","count":1,"inners":[["Ids",[],1]]})",
             "invalid length 2, expected 1 element in sequence at line 1 column 49"},
        Case{R"({"type":"Rich","count":1,"inners":[["Empty",1]]})",
             "invalid length 1, expected 0 elements in sequence at line 1 column 48"},
        Case{R"({"type":"Rich","count":1,"inners":["Empty"]})",
             R"(invalid type: string "Empty", expected internally tagged enum Inner at line 1 column 44)"},
        // Externally tagged unions.
        Case{R"({"type":"Rich","count":1,"ext":"Pair"})",
             "invalid type: unit variant, expected struct variant at line 1 column 38"},
        Case{R"({"type":"Rich","count":1,"ext":"Num"})",
             "invalid type: unit variant, expected newtype variant at line 1 column 37"},
        Case{R"({"type":"Rich","count":1,"ext":{"Num":"2"}})", R"(invalid type: string "2", expected f64 at line 1 column 43)"},
        Case{R"({"type":"Rich","count":1,"ext":{"Plain":0}})", "invalid type: integer `0`, expected unit at line 1 column 43"},
        Case{R"({"type":"Rich","count":1,"ext":{"Pair":1}})",
             "invalid type: integer `1`, expected struct variant at line 1 column 42"},
        Case{R"({"type":"Rich","count":1,"ext":{"Pair":[]}})",
             "invalid length 0, expected struct variant Ext::Pair with 2 elements at line 1 column 43"},
        Case{R"({"type":"Rich","count":1,"ext":{"Other":null}})",
             "unknown variant `Other`, expected one of `Plain`, `Pair`, `Num` at line 1 column 46"},
        Case{R"({"type":"Rich","count":1,"ext":{}})", "invalid value: map, expected map with a single key at line 1 column 34"},
        Case{R"({"type":"Rich","count":1,"ext":5})", "invalid type: integer `5`, expected string or map at line 1 column 33"},
        // Maps.
        Case{R"({"type":"Rich","count":1,"by_id":{"x":1}})",
             "invalid value: expected key to be a number in quotes at line 1 column 41"},
        Case{R"({"type":"Rich","count":1,"by_id":{"4294967296":1}})",
             "invalid value: integer `4294967296`, expected u32 at line 1 column 50"},
        Case{R"({"type":"Rich","count":1,"by_id":[]})", "invalid type: sequence, expected a map at line 1 column 36"},
        Case{R"({"type":"Rich","count":1,"by_name":{"a":1}})",
             "invalid type: integer `1`, expected a boolean at line 1 column 43"},
        // A codec of its own, read back from the buffered value's text.
        Case{R"({"type":"Rich","count":1,"hex":"zz"})",
             R"(invalid value: string "zz", expected a hex string at line 1 column 36)"},
        Case{R"({"type":"Rich","count":1,"hex":7})", "invalid type: integer `7`, expected a string at line 1 column 33"}));

using ExtForms = Forms<Ext>;
// Here an Ext is the whole document and is read directly from the text, not out of a buffered
// value as in the `ext` field of Rich.
TEST_P(ExtForms, ReadsAndWritesOrFails) { check(); }

// Several results differ from those for `ext` inside a Rich. {"Plain":{}} fails here but is
// accepted there, a null is called "null" and not "unit value", and errors stand at the offending
// value. In {"Pair":[1,2,3]} reading stops at the third element, column 14, without counting the
// rest. Exactly one key is allowed: {"Num":1,"Pair":2} fails right after the first value, and an
// empty object fails for want of a key.
INSTANTIATE_TEST_SUITE_P(
    External, ExtForms,
    ::testing::Values(
        Case{R"("Plain")", R"("Plain")"},
        Case{R"({ "Plain" : null })", R"("Plain")"},
        Case{R"({"Num":2})", R"({"Num":2.0})"},
        Case{R"({"Pair":{"b":null,"a":1,"c":[]}})", R"({"Pair":{"a":1.0,"b":null}})"},
        Case{R"({"Pair":[1,2]})", R"({"Pair":{"a":1.0,"b":2.0}})"},
        Case{R"({"Plain":{}})", "invalid type: map, expected unit at line 1 column 9"},
        Case{R"({"Plain":1})", "invalid type: integer `1`, expected unit at line 1 column 10"},
        Case{R"("Pair")", "invalid type: unit variant, expected struct variant at line 1 column 6"},
        Case{R"("Num")", "invalid type: unit variant, expected newtype variant at line 1 column 5"},
        Case{R"({"Num":null})", "invalid type: null, expected f64 at line 1 column 11"},
        Case{R"({"Pair":[1]})", "invalid length 1, expected struct variant Ext::Pair with 2 elements at line 1 column 11"},
        Case{R"({"Pair":[1,2,3]})", "trailing characters at line 1 column 14"},
        Case{R"({"Pair":1})", "invalid type: integer `1`, expected struct variant Ext::Pair at line 1 column 9"},
        Case{R"({"Pair":{"a":1,"a":2}})", "duplicate field `a` at line 1 column 18"},
        Case{R"({"Pair":{}})", "missing field `a` at line 1 column 10"},
        Case{R"({"Other":1})", "unknown variant `Other`, expected one of `Plain`, `Pair`, `Num` at line 1 column 8"},
        Case{R"("Other")", "unknown variant `Other`, expected one of `Plain`, `Pair`, `Num` at line 1 column 7"},
        Case{R"({"Num":1,"Pair":2})", "expected value at line 1 column 8"},
        Case{"{}", "expected value at line 1 column 2"},
        Case{"{1:2}", "key must be a string at line 1 column 2"},
        Case{"{null:2}", "key must be a string at line 1 column 2"},
        Case{"{", "EOF while parsing a value at line 1 column 1"},
        Case{"1", "expected value at line 1 column 1"},
        Case{"null", "expected value at line 1 column 1"},
        Case{"[1]", "expected value at line 1 column 1"}));

TEST(TaggedUnion, ListsOfUnionsReadEachElementOnItsOwn) {
  // The tag may come last in an element, since the keys before it are buffered until the variant
  // is known; from and to then come back in field order.
  EXPECT_EQ(round_trip<std::vector<Shape>>(R"([["Dot"],{"to":4,"from":3,"type":"Line"}])"),
            R"([{"type":"Dot"},{"type":"Line","from":3,"to":4,"width":1.0}])");
  // The second element's error stands after that element, not after the list.
  EXPECT_EQ(round_trip<std::vector<Shape>>(R"([["Dot"], {"type":"Line"} , ["Dot"]])"),
            "missing field `from` at line 1 column 25");
}

TEST(TaggedUnion, BufferedValuesStopAtTheNestingLimit) {
  // The union is level 1; its buffered keys count like any other value.
  auto nested = [](int levels) {
    // Unlike an ordinary unknown key, `deep` is buffered first, because the variant's fields are
    // looked at only after the object has been read.
    return R"({"type":"Dot","deep":)" + std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']') + "}";
  };
  // Dot has no field for `deep`, so 126 arrays are read, dropped, and leave nothing in the output.
  EXPECT_EQ(round_trip<Shape>(nested(126)), R"({"type":"Dot"})");
  // The text up to the first bracket is 21 columns long, so column 148 is the 127th bracket.
  EXPECT_EQ(round_trip<Shape>(nested(127)), "recursion limit exceeded at line 1 column 148");
  // Same column as above: reading stops at that bracket however many follow, so the depth of the
  // input does not matter.
  EXPECT_EQ(round_trip<Shape>(nested(100000)), "recursion limit exceeded at line 1 column 148");
}

TEST(TaggedUnion, ValuesBuiltInCodeAreWrittenWithTheirTag) {
  // The values fill from, to and width in the order of their declaration in Line, which is
  // separate from the order in the record.
  Shape s = shape::Line{5, 6, 0.25};
  EXPECT_EQ(to_text(s), R"({"type":"Line","from":5,"to":6,"width":0.25})");
  // A bare double selects the third alternative, and it is the variant's position that turns into
  // the name Num when written.
  Ext e = 3.5;
  EXPECT_EQ(to_text(e), R"({"Num":3.5})");
  e = ext::Pair{1.0, std::nullopt};
  EXPECT_EQ(to_text(e), R"({"Pair":{"a":1.0,"b":null}})");
  // Reads the written text back and compares the values themselves, so a field lost in writing
  // would be noticed even if the text looked plausible.
  const auto back = from_text<Shape>(to_text(s));
  // Has to be an ASSERT, since the next line dereferences the result and must not run without a
  // value.
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, s);
}

}  // namespace
}  // namespace keld::json::tagged_test
