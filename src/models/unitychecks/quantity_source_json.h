/*
 * Describes to the JSON layer how each enumeration, aggregation and quantity source is spelled in
 * a document. Enumerations are tables of names, structs are tuples of keys bound to member
 * pointers, and the two variants are lists of names in the order of their alternatives. A source
 * nests these: its record refers to fields whose types have an `Enum` or `TaggedUnion` of their
 * own here. The order of each table follows the declarations in quantity_source.h, so the two must
 * change together.
 */
#pragma once
// The JSON form of the declarations in quantity_source.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/unitychecks/quantity_source.h"
#include "json/record.h"
#include "json/tagged.h"
#include "models/settings/unit_settings_json.h"

namespace keld::json {

// ---- enumerations ---------------------------------------------------------

template <>
struct Enum<MemberForceComponent> {
  // In enumerator order, so that a position equals the enumerator's value: My is 4 and names[4] is
  // "My". Swapping two names still compiles but exchanges their meaning.
  static constexpr std::array<std::string_view, 7> names{"N", "Vy", "Vz", "Mx", "My", "Mz", "Bimoment"};
};

template <>
struct Enum<DispComponent> {
  // Translations, then rotations, then Magnitude, as declared; Magnitude is 6, the last position.
  static constexpr std::array<std::string_view, 7> names{"Dx", "Dy", "Dz", "Rx", "Ry", "Rz", "Magnitude"};
};

template <>
struct Enum<EntityNodeRef> {
  static constexpr std::array<std::string_view, 5> names{"Start", "End", "ReferenceMemberStart",
                                                         "ReferenceMemberEnd", "ReferenceNode"};
};

template <>
struct Enum<Axis> {
  static constexpr std::array<std::string_view, 3> names{"X", "Y", "Z"};
};

template <>
struct Enum<DeflectionComponent> {
  static constexpr std::array<std::string_view, 3> names{"LocalY", "LocalZ", "Magnitude"};
};

template <>
struct Enum<SectionProperty> {
  // The size is written out: a surplus name fails to compile, but a missing one leaves an empty
  // view at the end. WelY, for example, is 5 and names[5] is "WelY".
  static constexpr std::array<std::string_view, 13> names{"Area", "Iy",   "Iz", "J", "Iw",  "WelY", "WelZ",
                                                          "WplY", "WplZ", "H",  "B", "Asy", "Asz"};
};

template <>
struct Enum<MaterialProperty> {
  static constexpr std::array<std::string_view, 4> names{"E", "G", "Fy", "Density"};
};

template <>
struct Enum<GeometryProperty> {
  static constexpr std::array<std::string_view, 1> names{"Length"};
};

template <>
struct Enum<PlateStressMeasure> {
  // `debug_name` reads this table too, so a changed spelling alters the labels as well as the
  // JSON.
  static constexpr std::array<std::string_view, 3> names{"VonMises", "PrincipalMax", "PrincipalMin"};
};

template <>
struct Enum<EntityTarget> {
  static constexpr std::array<std::string_view, 2> names{"SelfEntity", "ReferenceMember"};
};

template <>
struct Enum<ConstantDimension> {
  // A narrower set than `Dimension`: a constant cannot be declared as, say, a section modulus or a
  // bimoment. `to_dimension` translates the six.
  static constexpr std::array<std::string_view, 6> names{"Length", "Force", "Moment", "Stress", "Area", "Angle"};
};

// ---- aggregation ----------------------------------------------------------

template <>
struct Record<aggregation::MaxAbs> {
  static constexpr std::string_view name = "MaxAbs";
  // No fields, so the tag is all that the object of this aggregation has to carry.
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<aggregation::Max> {
  static constexpr std::string_view name = "Max";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<aggregation::Min> {
  static constexpr std::string_view name = "Min";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<aggregation::AtFraction> {
  static constexpr std::string_view name = "AtFraction";
  static constexpr std::string_view expecting = "struct variant Aggregation::AtFraction";
  // Required, so the struct's initial 0.0 does not stand in for a missing key.
  static constexpr auto fields = std::make_tuple(required("fraction", &aggregation::AtFraction::fraction));
};
template <>
struct Record<aggregation::Start> {
  static constexpr std::string_view name = "Start";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<aggregation::End> {
  static constexpr std::string_view name = "End";
  static constexpr auto fields = std::make_tuple();
};

// Tagged internally and always written as an object: {"type":"MaxAbs"},
// {"type":"AtFraction","fraction":0.5}.
template <>
struct TaggedUnion<Aggregation> {
  static constexpr std::string_view name = "Aggregation";
  static constexpr std::string_view tag = "type";
  // In the order of the alternatives of `Aggregation`: AtFraction is alternative 3 and its name
  // stands at position 3.
  static constexpr std::array<std::string_view, 6> variants{"MaxAbs", "Max", "Min", "AtFraction", "Start", "End"};
};

// ---- the sources ----------------------------------------------------------

namespace detail {
// `of` is written only when it names the reference member.
constexpr bool is_self_entity(const EntityTarget& t) { return t == EntityTarget::SelfEntity; }
}  // namespace detail

template <>
struct Record<quantity::MemberForce> {
  static constexpr std::string_view name = "MemberForce";
  static constexpr std::string_view expecting = "struct variant QuantitySource::MemberForce";
  // {"component":"My"} is enough: the aggregation then stays MaxAbs and `of` stays SelfEntity, the
  // struct's initial values. Only `of` has an omission rule.
  static constexpr auto fields = std::make_tuple(
      required("component", &quantity::MemberForce::component),
      defaulted("aggregation", &quantity::MemberForce::aggregation),
      defaulted("of", &quantity::MemberForce::of).omit_if(&detail::is_self_entity));
};

template <>
struct Record<quantity::Displacement> {
  static constexpr std::string_view name = "Displacement";
  static constexpr std::string_view expecting = "struct variant QuantitySource::Displacement";
  // There is no `of` here; a displacement at the reference member is expressed by
  // NodeDisplacement, with `at` naming one of its ends.
  static constexpr auto fields = std::make_tuple(required("component", &quantity::Displacement::component));
};

template <>
struct Record<quantity::NodeDisplacement> {
  static constexpr std::string_view name = "NodeDisplacement";
  static constexpr std::string_view expecting = "struct variant QuantitySource::NodeDisplacement";
  // Both keys are required although the struct starts at Start and Dx, so a document has to spell
  // out node and component.
  static constexpr auto fields = std::make_tuple(
      required("at", &quantity::NodeDisplacement::at),
      required("component", &quantity::NodeDisplacement::component));
};

template <>
struct Record<quantity::NodePosition> {
  static constexpr std::string_view name = "NodePosition";
  static constexpr std::string_view expecting = "struct variant QuantitySource::NodePosition";
  static constexpr auto fields = std::make_tuple(
      required("at", &quantity::NodePosition::at),
      required("axis", &quantity::NodePosition::axis));
};

template <>
struct Record<quantity::MemberDeflection> {
  static constexpr std::string_view name = "MemberDeflection";
  static constexpr std::string_view expecting = "struct variant QuantitySource::MemberDeflection";
  // Unlike MemberForce it has no `of`, so it cannot point to the reference member.
  static constexpr auto fields = std::make_tuple(
      required("component", &quantity::MemberDeflection::component),
      defaulted("aggregation", &quantity::MemberDeflection::aggregation));
};

template <>
struct Record<quantity::Section> {
  static constexpr std::string_view name = "Section";
  static constexpr std::string_view expecting = "struct variant QuantitySource::Section";
  // {"property":"WelY"} means the entity's own section; adding "of":"ReferenceMember" selects that
  // member's section, and only then is `of` written back.
  static constexpr auto fields = std::make_tuple(
      required("property", &quantity::Section::property),
      defaulted("of", &quantity::Section::of).omit_if(&detail::is_self_entity));
};

template <>
struct Record<quantity::Material> {
  static constexpr std::string_view name = "Material";
  static constexpr std::string_view expecting = "struct variant QuantitySource::Material";
  static constexpr auto fields = std::make_tuple(
      required("property", &quantity::Material::property),
      defaulted("of", &quantity::Material::of).omit_if(&detail::is_self_entity));
};

template <>
struct Record<quantity::Geometry> {
  static constexpr std::string_view name = "Geometry";
  static constexpr std::string_view expecting = "struct variant QuantitySource::Geometry";
  // `property` is required even though Length is its one possible value.
  static constexpr auto fields = std::make_tuple(
      required("property", &quantity::Geometry::property),
      defaulted("of", &quantity::Geometry::of).omit_if(&detail::is_self_entity));
};

template <>
struct Record<quantity::PlateStress> {
  static constexpr std::string_view name = "PlateStress";
  static constexpr std::string_view expecting = "struct variant QuantitySource::PlateStress";
  static constexpr auto fields = std::make_tuple(required("measure", &quantity::PlateStress::measure));
};

template <>
struct Record<quantity::DimensionedConstant> {
  static constexpr std::string_view name = "DimensionedConstant";
  static constexpr std::string_view expecting = "struct variant QuantitySource::DimensionedConstant";
  // Both are required: {"value":0.005} without a dimension is not taken as a length, although
  // Length is the struct's initial value.
  static constexpr auto fields = std::make_tuple(
      required("value", &quantity::DimensionedConstant::value),
      required("dimension", &quantity::DimensionedConstant::dimension));
};

// Tagged externally: a one-key object {"MemberForce": {...}}, {"Constant": 2.0}.
template <>
struct TaggedUnion<QuantitySource> {
  static constexpr std::string_view name = "QuantitySource";
  // Positions follow the variant's indices. "Constant" at 9 stands for the bare double, which is
  // why it has no record above and no extern line below.
  static constexpr std::array<std::string_view, 11> variants{
      "MemberForce", "Displacement", "NodeDisplacement", "NodePosition", "MemberDeflection", "Section",
      "Material",    "Geometry",     "PlateStress",      "Constant",     "DimensionedConstant"};
};

// Each line has its KELD_JSON_INSTANTIATE_RECORD counterpart in quantity_source.cpp; keep the two
// lists equal.
KELD_JSON_EXTERN_RECORD(aggregation::MaxAbs);
KELD_JSON_EXTERN_RECORD(aggregation::Max);
KELD_JSON_EXTERN_RECORD(aggregation::Min);
KELD_JSON_EXTERN_RECORD(aggregation::AtFraction);
KELD_JSON_EXTERN_RECORD(aggregation::Start);
KELD_JSON_EXTERN_RECORD(aggregation::End);
KELD_JSON_EXTERN_RECORD(quantity::MemberForce);
KELD_JSON_EXTERN_RECORD(quantity::Displacement);
KELD_JSON_EXTERN_RECORD(quantity::NodeDisplacement);
KELD_JSON_EXTERN_RECORD(quantity::NodePosition);
KELD_JSON_EXTERN_RECORD(quantity::MemberDeflection);
KELD_JSON_EXTERN_RECORD(quantity::Section);
KELD_JSON_EXTERN_RECORD(quantity::Material);
KELD_JSON_EXTERN_RECORD(quantity::Geometry);
KELD_JSON_EXTERN_RECORD(quantity::PlateStress);
KELD_JSON_EXTERN_RECORD(quantity::DimensionedConstant);

}  // namespace keld::json
