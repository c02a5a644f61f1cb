/*
 * Describes a plate's results to the JSON layer. PlateResult names no codecs and relies on the
 * records of its parts: PlateResultants from here, the displacement, location and force records
 * from node_results_json.h, and the map support of json/maps.h for the forces keyed by node id.
 */
#pragma once
// The JSON form of the declarations in plate_result.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/results/plate_result.h"
#include "json/maps.h"
#include "json/record.h"
#include "models/results/node_results_json.h"

namespace keld::json {

// All eight keys must be present: a resultant that could not be computed is given as null, not
// left out.
template <>
struct Record<PlateResultants> {
  static constexpr std::string_view name = "PlateResultants";
  static constexpr auto fields = std::make_tuple(
      required<F64OrNull>("nx", &PlateResultants::nx),
      required<F64OrNull>("ny", &PlateResultants::ny),
      required<F64OrNull>("nxy", &PlateResultants::nxy),
      required<F64OrNull>("mx", &PlateResultants::mx),
      required<F64OrNull>("my", &PlateResultants::my),
      required<F64OrNull>("mxy", &PlateResultants::mxy),
      required<F64OrNull>("qx", &PlateResultants::qx),
      required<F64OrNull>("qy", &PlateResultants::qy));
};

template <>
struct Record<PlateResult> {
  static constexpr std::string_view name = "PlateResult";
  static constexpr auto fields = std::make_tuple(
      required("plate_id", &PlateResult::plate_id),
      required("centroid", &PlateResult::centroid),
      required("centroid_displacement_global", &PlateResult::centroid_displacement_global),
      required("centroid_displacement_local", &PlateResult::centroid_displacement_local),
      required("resultants", &PlateResult::resultants),
      required("nodal_forces_global", &PlateResult::nodal_forces_global));
};

// Each record listed here needs its matching KELD_JSON_INSTANTIATE_RECORD in plate_result.cpp.
KELD_JSON_EXTERN_RECORD(PlateResultants);
KELD_JSON_EXTERN_RECORD(PlateResult);

}  // namespace keld::json
