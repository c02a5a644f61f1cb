#pragma once
// The JSON form of the declarations in modal_buckling_settings.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/settings/modal_buckling_settings.h"
#include "json/record.h"
#include "json/tagged.h"

namespace keld::json {

// The id a reference carries, as a newtype variant's value.
template <class Ref>
struct IdRefCodec {
  static bool read(Reader& r, Ref& out) { return Codec<std::uint32_t>::read(r, out.id); }
  static bool read_content(Reader& r, const Content& c, Ref& out) {
    return ContentReader<Codec<std::uint32_t>>::read(r, c, out.id);
  }
  static void write(Writer& w, const Ref& v) { w.unsigned_int(v.id); }
};

template <>
struct Codec<LoadCaseRef> : IdRefCodec<LoadCaseRef> {};
template <>
struct Codec<LoadCombinationRef> : IdRefCodec<LoadCombinationRef> {};

template <>
struct TaggedUnion<EigenLoadRef> {
  static constexpr std::string_view name = "EigenLoadRef";
  static constexpr std::array<std::string_view, 2> variants{"LoadCase", "LoadCombination"};
  static constexpr std::array<VariantKind, 2> kinds{VariantKind::Newtype, VariantKind::Newtype};
};

template <>
struct Enum<MassFormulation> {
  static constexpr std::array<std::string_view, 2> names{"CONSISTENT", "LUMPED"};
  static constexpr std::array<std::pair<std::string_view, MassFormulation>, 6> accepted{{
      {"CONSISTENT", MassFormulation::Consistent},
      {"Consistent", MassFormulation::Consistent},
      {"consistent", MassFormulation::Consistent},
      {"LUMPED", MassFormulation::Lumped},
      {"Lumped", MassFormulation::Lumped},
      {"lumped", MassFormulation::Lumped},
  }};
};

// Only `num_modes` is required; in the array form every later value may be
// left off. Optional values read null as none and are left out when none.
template <>
struct Record<ModalAnalysisSettings> {
  static constexpr std::string_view name = "ModalAnalysisSettings";
  static constexpr auto fields = std::make_tuple(
      required("num_modes", &ModalAnalysisSettings::num_modes),
      defaulted("mass_formulation", &ModalAnalysisSettings::mass_formulation),
      defaulted("stiffness_reference", &ModalAnalysisSettings::stiffness_reference, Write::OmitNone),
      defaulted("include_geometric_stiffness", &ModalAnalysisSettings::include_geometric_stiffness,
                Write::OmitNone),
      defaulted("tolerance", &ModalAnalysisSettings::tolerance, Write::OmitNone),
      defaulted("max_iterations", &ModalAnalysisSettings::max_iterations, Write::OmitNone));
};

template <>
struct Record<BucklingAnalysisSettings> {
  static constexpr std::string_view name = "BucklingAnalysisSettings";
  static constexpr auto fields = std::make_tuple(
      required("num_modes", &BucklingAnalysisSettings::num_modes),
      defaulted("reference", &BucklingAnalysisSettings::reference, Write::OmitNone),
      defaulted("references", &BucklingAnalysisSettings::references, Write::OmitNone),
      defaulted("all_combinations", &BucklingAnalysisSettings::all_combinations, Write::OmitNone),
      defaulted("tolerance", &BucklingAnalysisSettings::tolerance, Write::OmitNone),
      defaulted("max_iterations", &BucklingAnalysisSettings::max_iterations, Write::OmitNone),
      defaulted("member_effective_lengths", &BucklingAnalysisSettings::member_effective_lengths,
                Write::OmitNone),
      defaulted("participation_threshold", &BucklingAnalysisSettings::participation_threshold,
                Write::OmitNone));
};

KELD_JSON_EXTERN_RECORD(ModalAnalysisSettings);
KELD_JSON_EXTERN_RECORD(BucklingAnalysisSettings);

}  // namespace keld::json
