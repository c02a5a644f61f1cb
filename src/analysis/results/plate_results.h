#pragma once
// Plate results of one solved load case or combination: for every plate
// element its centroid, the centroid's displacement in global and in the
// element's local axes, its stress resultants (plate_resultants.h) and the
// forces its nodes apply to it, K·u − f_eq in global axes, net of the
// plate's own loads in that case or combination (the loads of
// plate_loads.h, factored as the solve factored them). The nodal forces are
// what nodal equilibrium adds for the plates' part in the reactions.
//
// SI, on the calculation's working copy.

#include <cstdint>
#include <expected>
#include <map>
#include <string>

#include <Eigen/Core>

#include "analysis/loads/load_selection.h"
#include "models/keld/keld.h"
#include "models/results/plate_result.h"
#include "models/results/results.h"

namespace keld::results {

using PlateResultMap = std::map<std::uint32_t, PlateResult>;

// Plate id -> result (a later plate with an id replaces an earlier one);
// empty for a model without plate elements. `loads` selects the plate loads
// netted out (none with loads::kNoLoads). `u` is the full displacement
// vector. The first error of any plate (unknown node or material, zero
// shear modulus, the element's geometry and node-count texts, a degenerate
// surface-load polygon) is returned and no map.
[[nodiscard]] std::expected<PlateResultMap, std::string> compute_plate_results_from_displacement(
    const KELD& doc, const loads::LoadSelection& loads, const Eigen::VectorXd& u);

// The same (the name the result builders use).
[[nodiscard]] std::expected<PlateResultMap, std::string> plate_results_from_displacement(
    const KELD& doc, const loads::LoadSelection& loads, const Eigen::VectorXd& u);

}  // namespace keld::results
