/*
 * Maps a quantity source to the physical dimension of the value it yields, and instantiates the
 * JSON records of the sources and aggregations. `dimension_of` visits the variant with
 * `DimensionOf`, which answers directly where the alternative has one fixed dimension and
 * otherwise asks a helper that switches on the component, property or declared dimension. Nothing
 * here reads a model or a result, so the answer depends on the source alone.
 */
#include "models/unitychecks/quantity_source_json.h"

#include <cstddef>

namespace keld {

Dimension to_dimension(ConstantDimension d) {
  switch (d) {
    case ConstantDimension::Length: return Dimension::Length;
    case ConstantDimension::Force: return Dimension::Force;
    case ConstantDimension::Moment: return Dimension::Moment;
    case ConstantDimension::Stress: return Dimension::Stress;
    case ConstantDimension::Area: return Dimension::Area;
    case ConstantDimension::Angle: return Dimension::Angle;
  }
  // Reached only by a value outside the six enumerators, for instance one cast from an integer.
  return Dimension::Dimensionless;
}

// Indexes the JSON name table by the enumerator's value without a range check, so `m` must be a
// declared enumerator: PrincipalMax is 1 and gives names[1]. The view points into a string literal
// and stays valid for the whole run.
std::string_view debug_name(PlateStressMeasure m) {
  return json::Enum<PlateStressMeasure>::names[static_cast<std::size_t>(m)];
}

namespace {

Dimension of_component(MemberForceComponent c) {
  switch (c) {
    case MemberForceComponent::N:
    case MemberForceComponent::Vy:
    case MemberForceComponent::Vz:
      return Dimension::Force;
    case MemberForceComponent::Mx:
    case MemberForceComponent::My:
    case MemberForceComponent::Mz:
      return Dimension::Moment;
    case MemberForceComponent::Bimoment:
      return Dimension::Bimoment;
  }
  return Dimension::Moment;
}

// Rotations are angles; Magnitude belongs with the translations, being the length of the
// translation vector.
Dimension of_component(DispComponent c) {
  switch (c) {
    case DispComponent::Rx:
    case DispComponent::Ry:
    case DispComponent::Rz:
      return Dimension::Angle;
    case DispComponent::Dx:
    case DispComponent::Dy:
    case DispComponent::Dz:
    case DispComponent::Magnitude:
      return Dimension::Length;
  }
  return Dimension::Length;
}

// The shear areas Asy and Asz share the dimension of Area, and elastic and plastic moduli share
// SectionModulus.
Dimension of_property(SectionProperty p) {
  switch (p) {
    case SectionProperty::Area:
    case SectionProperty::Asy:
    case SectionProperty::Asz:
      return Dimension::Area;
    case SectionProperty::Iy:
    case SectionProperty::Iz:
    case SectionProperty::J:
      return Dimension::SecondMoment;
    case SectionProperty::Iw:
      return Dimension::WarpingConstant;
    case SectionProperty::WelY:
    case SectionProperty::WelZ:
    case SectionProperty::WplY:
    case SectionProperty::WplZ:
      return Dimension::SectionModulus;
    case SectionProperty::H:
    case SectionProperty::B:
      return Dimension::Length;
  }
  return Dimension::Length;
}

Dimension of_property(MaterialProperty p) {
  // E, G and Fy are all stresses, so a further property would be taken for a stress too unless it
  // is handled here.
  return p == MaterialProperty::Density ? Dimension::Density : Dimension::Stress;
}

// std::visit needs a call operator for each alternative, so a new source type without one fails to
// compile.
struct DimensionOf {
  Dimension operator()(const quantity::MemberForce& s) const { return of_component(s.component); }
  Dimension operator()(const quantity::Displacement& s) const { return of_component(s.component); }
  Dimension operator()(const quantity::NodeDisplacement& s) const { return of_component(s.component); }
  Dimension operator()(const quantity::NodePosition&) const { return Dimension::Length; }
  Dimension operator()(const quantity::MemberDeflection&) const { return Dimension::Length; }
  Dimension operator()(const quantity::Section& s) const { return of_property(s.property); }
  Dimension operator()(const quantity::Material& s) const { return of_property(s.property); }
  Dimension operator()(const quantity::Geometry&) const { return Dimension::Length; }
  Dimension operator()(const quantity::PlateStress&) const { return Dimension::Stress; }
  // The plain number of the `Constant` source.
  Dimension operator()(double) const { return Dimension::Dimensionless; }
  Dimension operator()(const quantity::DimensionedConstant& s) const { return to_dimension(s.dimension); }
};

}  // namespace

// std::visit throws std::bad_variant_access if the variant is valueless.
Dimension dimension_of(const QuantitySource& source) { return std::visit(DimensionOf{}, source); }

}  // namespace keld

namespace keld::json {

// These sixteen lines pair with the KELD_JSON_EXTERN_RECORD lines in quantity_source_json.h; a
// record added there needs its line here.
KELD_JSON_INSTANTIATE_RECORD(aggregation::MaxAbs);
KELD_JSON_INSTANTIATE_RECORD(aggregation::Max);
KELD_JSON_INSTANTIATE_RECORD(aggregation::Min);
KELD_JSON_INSTANTIATE_RECORD(aggregation::AtFraction);
KELD_JSON_INSTANTIATE_RECORD(aggregation::Start);
KELD_JSON_INSTANTIATE_RECORD(aggregation::End);
KELD_JSON_INSTANTIATE_RECORD(quantity::MemberForce);
KELD_JSON_INSTANTIATE_RECORD(quantity::Displacement);
KELD_JSON_INSTANTIATE_RECORD(quantity::NodeDisplacement);
KELD_JSON_INSTANTIATE_RECORD(quantity::NodePosition);
KELD_JSON_INSTANTIATE_RECORD(quantity::MemberDeflection);
KELD_JSON_INSTANTIATE_RECORD(quantity::Section);
KELD_JSON_INSTANTIATE_RECORD(quantity::Material);
KELD_JSON_INSTANTIATE_RECORD(quantity::Geometry);
KELD_JSON_INSTANTIATE_RECORD(quantity::PlateStress);
KELD_JSON_INSTANTIATE_RECORD(quantity::DimensionedConstant);

}  // namespace keld::json
