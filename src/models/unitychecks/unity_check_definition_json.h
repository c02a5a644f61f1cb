#pragma once
// The JSON form of the declarations in unity_check_definition.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/unitychecks/unity_check_definition.h"
#include "json/record.h"
#include "json/tagged.h"
#include "models/settings/analysis_options_json.h"
#include "models/unitychecks/entity_selector_json.h"
#include "models/unitychecks/quantity_source_json.h"

namespace keld::json {

template <>
struct Enum<InteractionMethod> {
  static constexpr std::array<std::string_view, 2> names{"AnnexA", "AnnexB"};
};

// {"Quantity": {...}} or {"Expression": "..."}.
template <>
struct TaggedUnion<VarSource> {
  static constexpr std::string_view name = "VarSource";
  static constexpr std::array<std::string_view, 2> variants{"Quantity", "Expression"};
};

template <>
struct Record<VarBinding> {
  static constexpr std::string_view name = "VarBinding";
  static constexpr bool deny_unknown_fields = true;
  static constexpr auto fields = std::make_tuple(
      required("name", &VarBinding::name),
      required("source", &VarBinding::source));
};

template <>
struct Record<GenericSpec> {
  static constexpr std::string_view name = "GenericSpec";
  static constexpr bool deny_unknown_fields = true;
  static constexpr auto fields = std::make_tuple(
      defaulted("variables", &GenericSpec::variables),
      required("demand", &GenericSpec::demand),
      required("capacity", &GenericSpec::capacity));
};

template <>
struct Record<Ec3SteelSpec> {
  static constexpr std::string_view name = "Ec3SteelSpec";
  static constexpr bool deny_unknown_fields = true;
  static constexpr auto fields = std::make_tuple(
      defaulted("gamma_m0", &Ec3SteelSpec::gamma_m0),
      defaulted("gamma_m1", &Ec3SteelSpec::gamma_m1),
      defaulted("include_buckling", &Ec3SteelSpec::include_buckling),
      defaulted("include_ltb", &Ec3SteelSpec::include_ltb),
      defaulted("c1", &Ec3SteelSpec::c1, Write::OmitNone),
      defaulted("c2", &Ec3SteelSpec::c2),
      defaulted("c3", &Ec3SteelSpec::c3),
      defaulted("z_g", &Ec3SteelSpec::z_g),
      defaulted("interaction_method", &Ec3SteelSpec::interaction_method),
      defaulted("cmy", &Ec3SteelSpec::cmy, Write::OmitNone),
      defaulted("cmz", &Ec3SteelSpec::cmz, Write::OmitNone),
      defaulted("cm_lt", &Ec3SteelSpec::cm_lt, Write::OmitNone));
};

// {"Generic": {...}} or {"Ec3Steel": {...}}. Both carry a record but are
// newtype variants: a bare name is refused as "expected newtype variant", and
// a wrong value names the record ("struct GenericSpec").
template <>
struct TaggedUnion<CheckSpec> {
  static constexpr std::string_view name = "CheckSpec";
  static constexpr std::array<std::string_view, 2> variants{"Generic", "Ec3Steel"};
  static constexpr std::array<VariantKind, 2> kinds{VariantKind::Newtype, VariantKind::Newtype};
};

// Undeclared keys are skipped. In the array form the optional description,
// limit state, ids, thresholds and template may be left off; a short array
// names the first missing required position (0, 1, 3 or 7).
template <>
struct Record<UnityCheckDefinition> {
  static constexpr std::string_view name = "UnityCheckDefinition";
  static constexpr auto fields = std::make_tuple(
      required("id", &UnityCheckDefinition::id),
      required("name", &UnityCheckDefinition::name),
      defaulted("description", &UnityCheckDefinition::description, Write::OmitNone),
      required("applies_to", &UnityCheckDefinition::applies_to),
      defaulted("limit_state", &UnityCheckDefinition::limit_state, Write::OmitNone),
      defaulted("load_combination_ids", &UnityCheckDefinition::load_combination_ids),
      defaulted("thresholds", &UnityCheckDefinition::thresholds),
      required("spec", &UnityCheckDefinition::spec),
      defaulted("report_template", &UnityCheckDefinition::report_template, Write::OmitNone));
};

KELD_JSON_EXTERN_RECORD(VarBinding);
KELD_JSON_EXTERN_RECORD(GenericSpec);
KELD_JSON_EXTERN_RECORD(Ec3SteelSpec);
KELD_JSON_EXTERN_RECORD(UnityCheckDefinition);

}  // namespace keld::json
