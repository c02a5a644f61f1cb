#pragma once
// What the engine reports for one plate element in one load case,
// combination or seismic run: its centroid, the centroid's displacement in
// global and in plate local axes, the stress resultants at the centroid and
// the element's forces at each of its nodes.
//
// Units in the document (SI inside the engine): the centroid and the
// translations of both displacements in length, rotations and warping as
// computed; membrane and transverse shear forces (nx, ny, nxy, qx, qy) in
// force per length; bending and twisting moments (mx, my, mxy) in moment per
// length, that is force; nodal forces as every NodeForces.
//
// Resultants are per unit length of section in the plate's local axes; the
// engine may have computed one as NaN, which is written as null and read back
// from null as NaN.

#include <cstdint>
#include <map>
#include <string_view>
#include <tuple>

#include "json/maps.h"
#include "json/record.h"
#include "models/results/node_results.h"

namespace keld {

struct PlateResultants {
  double nx = 0.0;   // membrane normal force, local x
  double ny = 0.0;   // membrane normal force, local y
  double nxy = 0.0;  // membrane shear force
  double mx = 0.0;   // bending moment, local x
  double my = 0.0;   // bending moment, local y
  double mxy = 0.0;  // twisting moment
  double qx = 0.0;   // transverse shear force, local x
  double qy = 0.0;   // transverse shear force, local y

  bool operator==(const PlateResultants&) const = default;
};

struct PlateResult {
  std::uint32_t plate_id = 0;  // kept as read; not compared with the key it is stored under
  NodeLocation centroid;       // global coordinates
  NodeDisplacement centroid_displacement_global;
  NodeDisplacement centroid_displacement_local;
  PlateResultants resultants;
  std::map<std::uint32_t, NodeForces> nodal_forces_global;  // node id -> forces, global axes

  bool operator==(const PlateResult&) const = default;
};

}  // namespace keld

namespace keld::json {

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

KELD_JSON_EXTERN_RECORD(PlateResultants);
KELD_JSON_EXTERN_RECORD(PlateResult);

}  // namespace keld::json
