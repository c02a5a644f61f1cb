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
