#pragma once
// Where a variable of a generic unity check takes its value from: an internal
// force, a displacement, a node position, a deflection, a section, material
// or geometric property, a plate stress, or a constant.
//
// A source is plain data, immutable once read; how a quantity is resolved for
// an entity and a load combination belongs to the evaluation of the checks.
// Every resolved quantity has a `Dimension` (`dimension_of`), by which it is
// labelled and converted between SI and the document's units.

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <variant>

#include "models/units/unit_system.h"
#include "json/record.h"
#include "json/tagged.h"

namespace keld {

// Axial force; shears along local y and z; torsion; bending about local y
// and z; warping bimoment.
enum class MemberForceComponent : std::uint8_t { N, Vy, Vz, Mx, My, Mz, Bimoment };
// Translations and rotations of a node's displacement as the results hold
// them; `Magnitude` is the length of the translation, sqrt(Dx² + Dy² + Dz²).
enum class DispComponent : std::uint8_t { Dx, Dy, Dz, Rx, Ry, Rz, Magnitude };
// The member's own start or end node, the start or end node of its reference
// member, or its reference node.
enum class EntityNodeRef : std::uint8_t { Start, End, ReferenceMemberStart, ReferenceMemberEnd, ReferenceNode };
// Global coordinate axis.
enum class Axis : std::uint8_t { X, Y, Z };
// Deflection along local y, local z, or the length of the two together.
enum class DeflectionComponent : std::uint8_t { LocalY, LocalZ, Magnitude };
// The section's `area`, `i_y`, `i_z`, `j`, `i_w`, `wel_y`, `wel_z`, `wpl_y`,
// `wpl_z`, `h`, `b`, `a_sy`, `a_sz`; all but the first four may be absent
// from a section.
enum class SectionProperty : std::uint8_t { Area, Iy, Iz, J, Iw, WelY, WelZ, WplY, WplZ, H, B, Asy, Asz };
// The material's `e_mod`, `g_mod`, `yield_stress`, `density`.
enum class MaterialProperty : std::uint8_t { E, G, Fy, Density };
// The member's length between the coordinates of its end nodes.
enum class GeometryProperty : std::uint8_t { Length };
enum class PlateStressMeasure : std::uint8_t { VonMises, PrincipalMax, PrincipalMin };
// The entity's own member, or the member its `reference_member` names.
enum class EntityTarget : std::uint8_t { SelfEntity, ReferenceMember };
// The dimension of a constant given in SI.
enum class ConstantDimension : std::uint8_t { Length, Force, Moment, Stress, Area, Angle };

Dimension to_dimension(ConstantDimension d);

// The text of a stress measure in labels: "VonMises", "PrincipalMax",
// "PrincipalMin".
std::string_view debug_name(PlateStressMeasure m);

// The alternatives of `Aggregation`: how the values of a member quantity
// along the member reduce to one value.
namespace aggregation {

// The value of largest magnitude, with its sign.
struct MaxAbs {
  bool operator==(const MaxAbs&) const = default;
};
struct Max {
  bool operator==(const Max&) const = default;
};
struct Min {
  bool operator==(const Min&) const = default;
};
// The value at `fraction` of the member's length (0 start, 1 end), taken at
// the nearest available position. Not range-checked.
struct AtFraction {
  double fraction = 0.0;
  bool operator==(const AtFraction&) const = default;
};
struct Start {
  bool operator==(const Start&) const = default;
};
struct End {
  bool operator==(const End&) const = default;
};

}  // namespace aggregation

using Aggregation = std::variant<aggregation::MaxAbs, aggregation::Max, aggregation::Min, aggregation::AtFraction,
                                 aggregation::Start, aggregation::End>;

// The alternatives of `QuantitySource` that carry fields. `Constant` is a
// plain number.
namespace quantity {

// An internal force along the member, reduced by `aggregation`.
struct MemberForce {
  MemberForceComponent component = MemberForceComponent::N;
  Aggregation aggregation = aggregation::MaxAbs{};
  EntityTarget of = EntityTarget::SelfEntity;
  bool operator==(const MemberForce&) const = default;
};

// The larger in magnitude of the component at the member's two ends.
struct Displacement {
  DispComponent component = DispComponent::Dx;
  bool operator==(const Displacement&) const = default;
};

struct NodeDisplacement {
  EntityNodeRef at = EntityNodeRef::Start;
  DispComponent component = DispComponent::Dx;
  bool operator==(const NodeDisplacement&) const = default;
};

// The node's coordinate along `axis` plus its displacement along it.
struct NodePosition {
  EntityNodeRef at = EntityNodeRef::Start;
  Axis axis = Axis::X;
  bool operator==(const NodePosition&) const = default;
};

struct MemberDeflection {
  DeflectionComponent component = DeflectionComponent::LocalY;
  Aggregation aggregation = aggregation::MaxAbs{};
  bool operator==(const MemberDeflection&) const = default;
};

struct Section {
  SectionProperty property = SectionProperty::Area;
  EntityTarget of = EntityTarget::SelfEntity;
  bool operator==(const Section&) const = default;
};

// A property of the material of the section (of a plate: of its material).
struct Material {
  MaterialProperty property = MaterialProperty::E;
  EntityTarget of = EntityTarget::SelfEntity;
  bool operator==(const Material&) const = default;
};

struct Geometry {
  GeometryProperty property = GeometryProperty::Length;
  EntityTarget of = EntityTarget::SelfEntity;
  bool operator==(const Geometry&) const = default;
};

struct PlateStress {
  PlateStressMeasure measure = PlateStressMeasure::VonMises;
  bool operator==(const PlateStress&) const = default;
};

// `value` is in SI, not in the document's units: with `dimension` Length and
// a document in millimetres, 0.005 is 5 in the check's expressions.
struct DimensionedConstant {
  double value = 0.0;
  ConstantDimension dimension = ConstantDimension::Length;
  bool operator==(const DimensionedConstant&) const = default;
};

}  // namespace quantity

// The variant index is the source's index: MemberForce 0 … Constant 9 (a pure
// number without dimension), DimensionedConstant 10.
using QuantitySource =
    std::variant<quantity::MemberForce, quantity::Displacement, quantity::NodeDisplacement, quantity::NodePosition,
                 quantity::MemberDeflection, quantity::Section, quantity::Material, quantity::Geometry,
                 quantity::PlateStress, double, quantity::DimensionedConstant>;

// The dimension of the quantity a source resolves to (a bimoment is labelled
// and converted like a moment).
Dimension dimension_of(const QuantitySource& source);

}  // namespace keld

namespace keld::json {

// ---- enumerations ---------------------------------------------------------

template <>
struct Enum<MemberForceComponent> {
  static constexpr std::array<std::string_view, 7> names{"N", "Vy", "Vz", "Mx", "My", "Mz", "Bimoment"};
};

template <>
struct Enum<DispComponent> {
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
  static constexpr std::array<std::string_view, 3> names{"VonMises", "PrincipalMax", "PrincipalMin"};
};

template <>
struct Enum<EntityTarget> {
  static constexpr std::array<std::string_view, 2> names{"SelfEntity", "ReferenceMember"};
};

template <>
struct Enum<ConstantDimension> {
  static constexpr std::array<std::string_view, 6> names{"Length", "Force", "Moment", "Stress", "Area", "Angle"};
};

// ---- aggregation ----------------------------------------------------------

template <>
struct Record<aggregation::MaxAbs> {
  static constexpr std::string_view name = "MaxAbs";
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
  static constexpr auto fields = std::make_tuple(
      required("component", &quantity::MemberForce::component),
      defaulted("aggregation", &quantity::MemberForce::aggregation),
      defaulted("of", &quantity::MemberForce::of).omit_if(&detail::is_self_entity));
};

template <>
struct Record<quantity::Displacement> {
  static constexpr std::string_view name = "Displacement";
  static constexpr std::string_view expecting = "struct variant QuantitySource::Displacement";
  static constexpr auto fields = std::make_tuple(required("component", &quantity::Displacement::component));
};

template <>
struct Record<quantity::NodeDisplacement> {
  static constexpr std::string_view name = "NodeDisplacement";
  static constexpr std::string_view expecting = "struct variant QuantitySource::NodeDisplacement";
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
  static constexpr auto fields = std::make_tuple(
      required("component", &quantity::MemberDeflection::component),
      defaulted("aggregation", &quantity::MemberDeflection::aggregation));
};

template <>
struct Record<quantity::Section> {
  static constexpr std::string_view name = "Section";
  static constexpr std::string_view expecting = "struct variant QuantitySource::Section";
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
  static constexpr auto fields = std::make_tuple(
      required("value", &quantity::DimensionedConstant::value),
      required("dimension", &quantity::DimensionedConstant::dimension));
};

// Tagged externally: a one-key object {"MemberForce": {...}}, {"Constant": 2.0}.
template <>
struct TaggedUnion<QuantitySource> {
  static constexpr std::string_view name = "QuantitySource";
  static constexpr std::array<std::string_view, 11> variants{
      "MemberForce", "Displacement", "NodeDisplacement", "NodePosition", "MemberDeflection", "Section",
      "Material",    "Geometry",     "PlateStress",      "Constant",     "DimensionedConstant"};
};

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
