// Quantity sources and aggregations: JSON forms, the enumerations' names and
// the dimension of each source.
#include "models/unitychecks/quantity_source_json.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "json/document.h"
#include "support/record_forms.h"

namespace keld {
namespace quantity_source_test {

using test::Case;
using test::Forms;

// Tail of the unknown-variant message, joined by the `memberForce` and `Beam` cases between the
// rejected name and the position. A source added, renamed or reordered in the reader has to be
// mirrored here, because the whole message is compared as text. The position is the closing quote
// of the name: in `{"memberForce":{}}` the key fills columns 2 to 14, so the error says column 14.
const std::string kAllSources =
    "one of `MemberForce`, `Displacement`, `NodeDisplacement`, `NodePosition`, `MemberDeflection`, `Section`, "
    "`Material`, `Geometry`, `PlateStress`, `Constant`, `DimensionedConstant`";

using QuantitySourceForms = Forms<QuantitySource>;
// TEST_P pastes its first argument into class names, so it needs the plain alias;
// `Forms<QuantitySource>` could not be written there. The body runs once for each Case below. A
// Case pairs an input text with either the text written back or the exact error message.
TEST_P(QuantitySourceForms, ReadsAndWritesOrFails) { check(); }

// Missing trailing members take defaults: `["My"]` gives MaxAbs and SelfEntity, while `[]` fails
// because the component has no default. Undeclared keys such as `x` are dropped, and so is a
// `fraction` beside `Max`. A unit name may also come as `{"Vz":null}`. Output has a fixed key
// order and writes numbers as floating point, so 2 becomes 2.0. Columns point at the last
// character read: in `{"Constant":"2"}` the string fills columns 13 to 15, hence column 15. A
// surplus array element is reported where it starts, as the `1` at column 50.
INSTANTIATE_TEST_SUITE_P(
    Source, QuantitySourceForms,
    ::testing::Values(
        // Defaults filled in: the aggregation is always written, `of` only
        // for the reference member.
        Case{R"({"MemberForce":{"component":"My"}})",
             R"({"MemberForce":{"component":"My","aggregation":{"type":"MaxAbs"}}})"},
        Case{R"({"MemberForce":["My"]})", R"({"MemberForce":{"component":"My","aggregation":{"type":"MaxAbs"}}})"},
        Case{R"({"MemberForce":["Bimoment",["AtFraction",0.5],"ReferenceMember"]})",
             R"({"MemberForce":{"component":"Bimoment","aggregation":{"type":"AtFraction","fraction":0.5},)"
             R"("of":"ReferenceMember"}})"},
        Case{R"({"MemberForce":{"x":[1],"of":"SelfEntity","component":{"Vz":null},"aggregation":{"type":"Min"}}})",
             R"({"MemberForce":{"component":"Vz","aggregation":{"type":"Min"}}})"},
        Case{R"({"MemberForce":{"component":"My","aggregation":{"type":"Max","fraction":0.3}}})",
             R"({"MemberForce":{"component":"My","aggregation":{"type":"Max"}}})"},
        Case{R"({"Displacement":{"component":"Magnitude"}})", R"({"Displacement":{"component":"Magnitude"}})"},
        Case{R"({"NodeDisplacement":{"component":"Dz","at":"ReferenceMemberEnd"}})",
             R"({"NodeDisplacement":{"at":"ReferenceMemberEnd","component":"Dz"}})"},
        Case{R"({"NodePosition":["ReferenceNode","Y"]})", R"({"NodePosition":{"at":"ReferenceNode","axis":"Y"}})"},
        Case{R"({"MemberDeflection":{"component":"LocalZ","aggregation":["End"]}})",
             R"({"MemberDeflection":{"component":"LocalZ","aggregation":{"type":"End"}}})"},
        Case{R"({"Section":{"property":"Area","of":"SelfEntity"}})", R"({"Section":{"property":"Area"}})"},
        Case{R"({"Section":{"of":"ReferenceMember","property":"WplY"}})",
             R"({"Section":{"property":"WplY","of":"ReferenceMember"}})"},
        Case{R"({"Material":{"property":"Density"}})", R"({"Material":{"property":"Density"}})"},
        Case{R"({"Geometry":["Length"]})", R"({"Geometry":{"property":"Length"}})"},
        Case{R"({"PlateStress":{"measure":"PrincipalMin"}})", R"({"PlateStress":{"measure":"PrincipalMin"}})"},
        Case{R"({"Constant":2})", R"({"Constant":2.0})"},
        Case{R"({"DimensionedConstant":{"dimension":"Stress","value":235000000}})",
             R"({"DimensionedConstant":{"value":235000000.0,"dimension":"Stress"}})"},
        Case{R"({"DimensionedConstant":[1,"Area"]})", R"({"DimensionedConstant":{"value":1.0,"dimension":"Area"}})"},
        // Bare names.
        Case{R"("MemberForce")", "invalid type: unit variant, expected struct variant at line 1 column 13"},
        Case{R"("Constant")", "invalid type: unit variant, expected newtype variant at line 1 column 10"},
        Case{R"({"memberForce":{}})", "unknown variant `memberForce`, expected " + kAllSources +
                                          " at line 1 column 14"},
        Case{R"("Beam")", "unknown variant `Beam`, expected " + kAllSources + " at line 1 column 6"},
        // The object holds exactly one key; other values are refused.
        Case{"{}", "expected value at line 1 column 2"},
        Case{R"({"Constant":1,"Constant":2})", "expected value at line 1 column 13"},
        Case{R"(["Constant",1])", "expected value at line 1 column 1"},
        Case{"null", "expected value at line 1 column 1"},
        // The variant's data.
        Case{R"({"Constant":"2"})", R"(invalid type: string "2", expected f64 at line 1 column 15)"},
        Case{R"({"MemberForce":"My"})",
             R"(invalid type: string "My", expected struct variant QuantitySource::MemberForce at line 1 column 19)"},
        Case{R"({"NodePosition":null})",
             "invalid type: null, expected struct variant QuantitySource::NodePosition at line 1 column 20"},
        Case{R"({"MemberForce":{}})", "missing field `component` at line 1 column 17"},
        Case{R"({"MemberForce":{"component":"My","component":"N"}})",
             "duplicate field `component` at line 1 column 44"},
        Case{R"({"MemberForce":[]})",
             "invalid length 0, expected struct variant QuantitySource::MemberForce with 3 elements "
             "at line 1 column 17"},
        Case{R"({"MemberForce":["My",{"type":"Max"},"SelfEntity",1]})", "trailing characters at line 1 column 50"},
        Case{R"({"Displacement":[]})",
             "invalid length 0, expected struct variant QuantitySource::Displacement with 1 element "
             "at line 1 column 18"},
        Case{R"({"NodeDisplacement":["Start"]})",
             "invalid length 1, expected struct variant QuantitySource::NodeDisplacement with 2 elements "
             "at line 1 column 29"},
        Case{R"({"DimensionedConstant":[0.005]})",
             "invalid length 1, expected struct variant QuantitySource::DimensionedConstant with 2 elements "
             "at line 1 column 30"},
        Case{R"({"DimensionedConstant":{"value":null,"dimension":"Area"}})",
             "invalid type: null, expected f64 at line 1 column 36"},
        // Enumeration names are exact.
        Case{R"({"Section":{"property":"area"}})",
             "unknown variant `area`, expected one of `Area`, `Iy`, `Iz`, `J`, `Iw`, `WelY`, `WelZ`, `WplY`, "
             "`WplZ`, `H`, `B`, `Asy`, `Asz` at line 1 column 29"},
        Case{R"({"Geometry":{"property":"Width"}})", "unknown variant `Width`, expected `Length` at line 1 column 31"},
        Case{R"({"Section":{"property":"Area","of":"Self"}})",
             "unknown variant `Self`, expected `SelfEntity` or `ReferenceMember` at line 1 column 41"},
        Case{R"({"NodePosition":{"at":"End","axis":"z"}})",
             "unknown variant `z`, expected one of `X`, `Y`, `Z` at line 1 column 38"},
        Case{R"({"MemberForce":{"component":"Fx"}})",
             "unknown variant `Fx`, expected one of `N`, `Vy`, `Vz`, `Mx`, `My`, `Mz`, `Bimoment` "
             "at line 1 column 32"},
        Case{R"({"MemberForce":{"component":1}})", "expected value at line 1 column 29"}));

using AggregationForms = Forms<Aggregation>;
// Aggregations get their own suite because their tag sits inside the object as `type`, so their
// rules and messages differ from those of the sources above.
TEST_P(AggregationForms, ReadsAndWritesOrFails) { check(); }

// In array form the tag comes first and is not counted: `["AtFraction"]` has length 0 and
// `["Start",1]` has length 1. In object form `type` may come after the fields, but it is written
// first. A repeated `type` is reported at the second key, column 20, whereas a repeated or
// mistyped `fraction` is reported at the closing brace, columns 49 and 38. A fraction of 2 reads
// and is written as 2.0, so reading sets no upper limit of 1. A bare `"Max"` is refused, although
// a one-element array such as `["Start"]` is accepted.
INSTANTIATE_TEST_SUITE_P(
    Aggregation, AggregationForms,
    ::testing::Values(
        Case{R"({"type":"MaxAbs"})", R"({"type":"MaxAbs"})"},
        Case{R"({"fraction":0.5,"type":"AtFraction"})", R"({"type":"AtFraction","fraction":0.5})"},
        Case{R"({"type":"AtFraction","fraction":2})", R"({"type":"AtFraction","fraction":2.0})"},
        Case{R"(["AtFraction",0.25])", R"({"type":"AtFraction","fraction":0.25})"},
        Case{R"(["Start"])", R"({"type":"Start"})"},
        Case{R"("Max")", R"(invalid type: string "Max", expected internally tagged enum Aggregation at line 1 column 5)"},
        Case{"{}", "missing field `type` at line 1 column 2"},
        Case{R"({"type":"Max","type":"Min"})", "duplicate field `type` at line 1 column 20"},
        Case{R"({"type":null})", "invalid type: null, expected variant identifier at line 1 column 12"},
        Case{R"({"type":"Middle"})",
             "unknown variant `Middle`, expected one of `MaxAbs`, `Max`, `Min`, `AtFraction`, `Start`, `End` "
             "at line 1 column 16"},
        Case{R"({"type":"AtFraction"})", "missing field `fraction` at line 1 column 21"},
        Case{R"({"type":"AtFraction","fraction":0.5,"fraction":1})", "duplicate field `fraction` at line 1 column 49"},
        Case{R"(["AtFraction"])",
             "invalid length 0, expected struct variant Aggregation::AtFraction with 1 element at line 1 column 14"},
        Case{R"(["AtFraction",0.25,1])", "invalid length 2, expected 1 element in sequence at line 1 column 21"},
        Case{R"(["Start",1])", "invalid length 1, expected 0 elements in sequence at line 1 column 11"},
        Case{R"({"type":"AtFraction","fraction":"0.5"})",
             R"(invalid type: string "0.5", expected f64 at line 1 column 38)"}));

TEST(QuantitySource, ReadsIntoTheVariants) {
  // The form cases compare text with text, so a mix-up made alike in reading and writing would
  // cancel out. Comparing with values built in C++ catches that. The array stops after the
  // aggregation, which leaves the target to its default.
  auto s = json::from_text<QuantitySource>(R"({"MemberForce":["Mz",{"type":"AtFraction","fraction":0.75}]})");
  // The assertion ends the test on a failed read, before `*s` is dereferenced without a value. The
  // error text is evaluated only in that case.
  ASSERT_TRUE(s.has_value()) << s.error().to_string();
  // The inner parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // commas between the members would otherwise split this into extra macro arguments.
  EXPECT_EQ(*s, QuantitySource{(quantity::MemberForce{MemberForceComponent::Mz, aggregation::AtFraction{0.75},
                                                      EntityTarget::SelfEntity})});
  // An integer in the text must arrive as a double, and the minus sign must survive.
  auto c = json::from_text<QuantitySource>(R"({"Constant":-3})");
  ASSERT_TRUE(c.has_value());
  // A constant has no wrapper struct, so the source is built straight from a bare double.
  EXPECT_EQ(*c, QuantitySource{-3.0});
}

// The dimension depends on the member inside a source, not just on its kind: a displacement is a
// length for Magnitude but an angle for Rx. A wrong choice would scale values wrongly. With kN and
// mm, 2 N·m² of bimoment displays as 2000, but treated as a moment it would display as 2.
TEST(QuantitySource, Dimensions) {
  using quantity::DimensionedConstant;
  // Rows set the members needed to pick the dimension and leave later ones, such as the
  // aggregation, at their defaults. The plain 2.0 is a constant without a unit, while a
  // DimensionedConstant names its own dimension and its value plays no part.
  const std::vector<std::tuple<QuantitySource, Dimension>> cases{
      {quantity::MemberForce{MemberForceComponent::N}, Dimension::Force},
      {quantity::MemberForce{MemberForceComponent::Vz}, Dimension::Force},
      {quantity::MemberForce{MemberForceComponent::Mx}, Dimension::Moment},
      // A bimoment is force times length squared, not a moment.
      {quantity::MemberForce{MemberForceComponent::Bimoment}, Dimension::Bimoment},
      {quantity::Displacement{DispComponent::Magnitude}, Dimension::Length},
      {quantity::Displacement{DispComponent::Rx}, Dimension::Angle},
      {quantity::NodeDisplacement{EntityNodeRef::End, DispComponent::Dy}, Dimension::Length},
      {quantity::NodeDisplacement{EntityNodeRef::End, DispComponent::Rz}, Dimension::Angle},
      {quantity::NodePosition{EntityNodeRef::Start, Axis::Z}, Dimension::Length},
      {quantity::MemberDeflection{DeflectionComponent::Magnitude}, Dimension::Length},
      {quantity::Section{SectionProperty::Asz}, Dimension::Area},
      {quantity::Section{SectionProperty::J}, Dimension::SecondMoment},
      {quantity::Section{SectionProperty::Iw}, Dimension::WarpingConstant},
      {quantity::Section{SectionProperty::WplZ}, Dimension::SectionModulus},
      {quantity::Section{SectionProperty::B}, Dimension::Length},
      {quantity::Material{MaterialProperty::G}, Dimension::Stress},
      {quantity::Material{MaterialProperty::Density}, Dimension::Density},
      {quantity::Geometry{}, Dimension::Length},
      {quantity::PlateStress{PlateStressMeasure::PrincipalMax}, Dimension::Stress},
      {2.0, Dimension::Dimensionless},
      {DimensionedConstant{1.0, ConstantDimension::Moment}, Dimension::Moment},
      {DimensionedConstant{1.0, ConstantDimension::Area}, Dimension::Area},
      {DimensionedConstant{1.0, ConstantDimension::Angle}, Dimension::Angle},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every wrong
  // row. The source is printed as JSON because the dimensions alone would not tell which row
  // failed.
  for (const auto& [source, dimension] : cases) {
    EXPECT_EQ(dimension_of(source), dimension) << json::to_text(source);
  }
  // Length, Force and Stress are checked directly, since the DimensionedConstant rows above use
  // just Moment, Area and Angle.
  EXPECT_EQ(to_dimension(ConstantDimension::Length), Dimension::Length);
  EXPECT_EQ(to_dimension(ConstantDimension::Force), Dimension::Force);
  EXPECT_EQ(to_dimension(ConstantDimension::Stress), Dimension::Stress);
  // The debug name is the bare enumerator, without the enumeration's name in front.
  EXPECT_EQ(debug_name(PlateStressMeasure::VonMises), "VonMises");
}

}  // namespace quantity_source_test
}  // namespace keld
