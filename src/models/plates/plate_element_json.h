/*
 * Ties plate element enumerators to their JSON texts and struct members to their JSON keys. The
 * records are compile-time tables of keys and member pointers, which also state whether a key must
 * be present and how an absent value is written.
 */
#pragma once
// The JSON form of the declarations in plate_element.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/plates/plate_element.h"
#include "json/record.h"

namespace keld::json {

template <>
struct Enum<PlateTheory> {
  // The texts stand without their enumerators, so position alone links them: keep this order in
  // step with PlateTheory.
  static constexpr std::array<std::string_view, 3> names{"Auto", "Mindlin", "Kirchhoff"};
};

template <>
struct Enum<PlaneState> {
  static constexpr std::array<std::string_view, 2> names{"PlaneStress", "PlaneStrain"};
};

template <>
struct Enum<PlateBehavior> {
  static constexpr std::array<std::string_view, 2> names{"Shell", "Membrane"};
};

template <>
struct Record<PlateStiffnessModifiers> {
  static constexpr std::string_view name = "PlateStiffnessModifiers";
  // All three keys may be left out, so without this flag a misspelt key could pass unnoticed and
  // leave its modifier at the default.
  static constexpr bool deny_unknown_fields = true;
  static constexpr auto fields = std::make_tuple(
      defaulted("membrane", &PlateStiffnessModifiers::membrane),
      defaulted("bending", &PlateStiffnessModifiers::bending),
      defaulted("shear", &PlateStiffnessModifiers::shear));
};

template <>
struct Record<PlateElement> {
  static constexpr std::string_view name = "PlateElement";
  // The four required keys are the identity, the nodes, the material and the thickness. OmitNone
  // marks the three keys that are left out of the output when they hold no value.
  static constexpr auto fields = std::make_tuple(
      required("id", &PlateElement::id),
      defaulted("source_surface_id", &PlateElement::source_surface_id, Write::OmitNone),
      required("node_ids", &PlateElement::node_ids),
      required("material", &PlateElement::material),
      required("thickness", &PlateElement::thickness),
      defaulted("behavior", &PlateElement::behavior),
      defaulted("theory", &PlateElement::theory),
      defaulted("plane_state", &PlateElement::plane_state),
      defaulted("local_x_direction", &PlateElement::local_x_direction, Write::OmitNone),
      defaulted("offset", &PlateElement::offset),
      defaulted("stiffness_modifiers", &PlateElement::stiffness_modifiers, Write::OmitNone));
};

KELD_JSON_EXTERN_RECORD(PlateStiffnessModifiers);
KELD_JSON_EXTERN_RECORD(PlateElement);

}  // namespace keld::json
