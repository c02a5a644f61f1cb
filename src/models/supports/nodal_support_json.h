#pragma once
// The JSON form of the declarations in nodal_support.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/supports/nodal_support.h"
#include "json/record.h"
#include "models/stiffness_curve/stiffness_curve_json.h"

namespace keld::json {

// Second spellings ("StiffnessCurve" for a spring whose stiffness follows a
// curve, hyphenated one-way names) read as their variant; the refusal of an
// unknown name lists every accepted spelling.
template <>
struct Enum<SupportConditionType> {
  static constexpr std::array<std::string_view, 5> names{"Fixed", "Free", "Spring", "PositiveOnly",
                                                         "NegativeOnly"};
  static constexpr std::array<std::pair<std::string_view, SupportConditionType>, 8> accepted{{
      {"Fixed", SupportConditionType::Fixed},
      {"Free", SupportConditionType::Free},
      {"Spring", SupportConditionType::Spring},
      {"StiffnessCurve", SupportConditionType::Spring},
      {"Positive-only", SupportConditionType::PositiveOnly},
      {"PositiveOnly", SupportConditionType::PositiveOnly},
      {"Negative-only", SupportConditionType::NegativeOnly},
      {"NegativeOnly", SupportConditionType::NegativeOnly},
  }};
};

template <>
struct Record<SupportCondition> {
  static constexpr std::string_view name = "SupportCondition";
  static constexpr auto fields = std::make_tuple(
      required("condition_type", &SupportCondition::condition_type),
      optional("stiffness", &SupportCondition::stiffness),
      defaulted("stiffness_curve", &SupportCondition::stiffness_curve));
};

template <>
struct Record<NodalSupport> {
  static constexpr std::string_view name = "NodalSupport";
  static constexpr auto fields = std::make_tuple(
      required("id", &NodalSupport::id),
      defaulted("classification", &NodalSupport::classification, Write::OmitNone),
      defaulted("X", &NodalSupport::x, Write::OmitNone),
      defaulted("Y", &NodalSupport::y, Write::OmitNone),
      defaulted("Z", &NodalSupport::z, Write::OmitNone),
      defaulted("RX", &NodalSupport::rx, Write::OmitNone),
      defaulted("RY", &NodalSupport::ry, Write::OmitNone),
      defaulted("RZ", &NodalSupport::rz, Write::OmitNone),
      defaulted("warping_condition", &NodalSupport::warping_condition, Write::OmitNone));
};

KELD_JSON_EXTERN_RECORD(SupportCondition);
KELD_JSON_EXTERN_RECORD(NodalSupport);

}  // namespace keld::json
