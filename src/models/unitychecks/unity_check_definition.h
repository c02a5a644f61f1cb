#pragma once
// The design checks of a document: which entities are checked against which
// load combinations, where the status bands lie, what is computed (a generic
// demand-over-capacity formula, or the steel member check after
// EN 1993-1-1) and how the report text of each entity is worded.
//
// A definition is plain data in the document's units and is never rescaled:
// the checks read it from the parsed document, never from the working copy in
// SI, and it is written back as it was read, defaults filled in.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/settings/analysis_options.h"
#include "models/unitychecks/entity_selector.h"
#include "models/unitychecks/quantity_source.h"

namespace keld {

// The interaction factors of the combined bending-and-compression check of
// EN 1993-1-1 6.3.3: Method 1 (Annex A) or Method 2 (Annex B).
enum class InteractionMethod : std::uint8_t { AnnexA, AnnexB };

// Where a variable takes its value from: a quantity of the model or the
// results, or an expression over the variables bound before it.
using VarSource = std::variant<QuantitySource, std::string>;

struct VarBinding {
  std::string name;  // by which expressions and report placeholders refer to the value
  VarSource source;

  bool operator==(const VarBinding&) const = default;
};

// Utilization = demand / capacity, both expressions evaluated after the
// variables are bound in list order.
struct GenericSpec {
  std::vector<VarBinding> variables;
  std::string demand;
  std::string capacity;

  bool operator==(const GenericSpec&) const = default;
};

// The parameters of the steel member check.
struct Ec3SteelSpec {
  double gamma_m0 = 1.0;  // γM0, cross-section resistances
  double gamma_m1 = 1.0;  // γM1, member (buckling) resistances
  bool include_buckling = true;
  bool include_ltb = true;
  std::optional<double> c1;  // none: derived from the moment distribution
  double c2 = 0.0;           // multiplies z_g
  double c3 = 0.0;           // multiplies the section's z_j
  double z_g = 0.0;          // load point above the shear centre, document length unit
  // Annex B when absent, although Annex A is the first variant.
  InteractionMethod interaction_method = InteractionMethod::AnnexB;
  std::optional<double> cmy;  // user's Cmy in place of the derived one
  std::optional<double> cmz;
  std::optional<double> cm_lt;

  bool operator==(const Ec3SteelSpec&) const = default;
};

using CheckSpec = std::variant<GenericSpec, Ec3SteelSpec>;

struct UnityCheckDefinition {
  std::string id;  // need not be unique; the result carries it as `check_id`
  std::string name;
  std::optional<std::string> description;
  EntitySelector applies_to;
  // Only combinations of this limit state; none: no filter by limit state.
  std::optional<LimitState> limit_state;
  // Only these combinations (unknown ids ignored); empty: no filter by id.
  std::vector<std::uint32_t> load_combination_ids;
  // Upper bounds of Green, Yellow and Orange; neither ordered nor checked.
  std::array<double, 3> thresholds{0.8, 0.95, 1.0};
  CheckSpec spec;
  std::optional<std::string> report_template;

  bool operator==(const UnityCheckDefinition&) const = default;
};

}  // namespace keld
