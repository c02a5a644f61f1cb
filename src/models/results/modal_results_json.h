#pragma once
// The JSON form of the declarations in modal_results.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/results/modal_results.h"
#include "json/maps.h"
#include "json/record.h"
#include "models/results/node_results_json.h"
#include "models/results/solver_messages_json.h"

namespace keld::json {

// `period` may be left off the end of the array form: it reads as none
// before the required values after it are looked for. Floats the engine
// computed read null (its form of a non-finite value) back as NaN.
template <>
struct Record<ModeShape> {
  static constexpr std::string_view name = "ModeShape";
  static constexpr auto fields = std::make_tuple(
      required("mode", &ModeShape::mode),
      required<F64OrNull>("eigenvalue", &ModeShape::eigenvalue),
      required<F64OrNull>("angular_frequency", &ModeShape::angular_frequency),
      required<F64OrNull>("natural_frequency", &ModeShape::natural_frequency),
      defaulted("period", &ModeShape::period, Write::Null),
      required<F64OrNull>("modal_mass", &ModeShape::modal_mass),
      required<ArrayCodec<double, 6, F64OrNull>>("participation_factors", &ModeShape::participation_factors),
      required<ArrayCodec<double, 6, F64OrNull>>("effective_mass", &ModeShape::effective_mass),
      required("displacements", &ModeShape::displacements));
};

template <>
struct Record<ModalResults> {
  static constexpr std::string_view name = "ModalResults";
  static constexpr auto fields = std::make_tuple(
      required("modes", &ModalResults::modes),
      defaulted("warnings", &ModalResults::warnings));
};

KELD_JSON_EXTERN_RECORD(ModeShape);
KELD_JSON_EXTERN_RECORD(ModalResults);

}  // namespace keld::json
