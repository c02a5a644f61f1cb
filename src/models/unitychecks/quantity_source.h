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
#include <variant>

#include "models/units/unit_system.h"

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
// The dimension of a dimensioned constant (whose value is SI).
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

// `value` is SI in every document, whatever its unit settings, so that a check
// definition means the same in any unit system: with `dimension` Length, 0.005
// is 5 mm, and the trace of a document in millimetres shows 5.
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

// The dimension of the quantity a source resolves to (a bimoment is F·L²).
Dimension dimension_of(const QuantitySource& source);

}  // namespace keld
