#pragma once
// The JSON form of the declarations in material.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/members/material.h"
#include "json/record.h"

namespace keld::json {

template <>
struct Record<OrthotropicPlateMaterial> {
  static constexpr std::string_view name = "OrthotropicPlateMaterial";
  static constexpr bool deny_unknown_fields = true;
  // The required nu_xy comes last, so in the array form the two optional
  // moduli cannot be left out, only given as null.
  static constexpr auto fields = std::make_tuple(
      required("e_x", &OrthotropicPlateMaterial::e_x),
      required("e_y", &OrthotropicPlateMaterial::e_y),
      required("g_xy", &OrthotropicPlateMaterial::g_xy),
      optional("g_xz", &OrthotropicPlateMaterial::g_xz, Write::OmitNone),
      optional("g_yz", &OrthotropicPlateMaterial::g_yz, Write::OmitNone),
      required("nu_xy", &OrthotropicPlateMaterial::nu_xy));
};

template <>
struct Record<Material> {
  static constexpr std::string_view name = "Material";
  static constexpr auto fields = std::make_tuple(
      required("id", &Material::id),
      required("name", &Material::name),
      required("e_mod", &Material::e_mod),
      required("g_mod", &Material::g_mod),
      required("density", &Material::density),
      required("yield_stress", &Material::yield_stress),
      defaulted("orthotropic_plate", &Material::orthotropic_plate, Write::OmitNone));
};

KELD_JSON_EXTERN_RECORD(OrthotropicPlateMaterial);
KELD_JSON_EXTERN_RECORD(Material);

}  // namespace keld::json
