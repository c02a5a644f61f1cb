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
#include <optional>
#include <string>

#include <Eigen/Core>

#include "analysis/loads/load_selection.h"
#include "models/keld/keld.h"
#include "models/results/plate_result.h"
#include "models/results/results.h"
#include "models/results/solver_messages.h"

namespace keld::results {

using PlateResultMap = std::map<std::uint32_t, PlateResult>;

// What a caller needs of the plates: whole results, or only the nodal forces
// (nodal equilibrium), which leaves every other block at its default.
enum class PlateRecovery { Whole, NodalForcesOnly };

// Plate id -> result (a later plate with an id replaces an earlier one);
// empty for a model without plate elements. The shear of every bending
// element comes from equilibrium of the moments around it
// (functions/plate_element/shear_recovery.h), over the whole mesh; where
// the moments around do not fix it, a shear-deformable element keeps its
// own and a Kirchhoff one has none: NaN (unrecovered_shear_warning). `loads` selects the plate loads
// netted out (none with loads::kNoLoads). `u` is the full displacement
// vector. The first error of any plate (unknown node or material, zero
// shear modulus, the element's geometry and node-count texts, a degenerate
// surface-load polygon) is returned and no map.
[[nodiscard]] std::expected<PlateResultMap, std::string> compute_plate_results_from_displacement(
    const KELD& doc, const loads::LoadSelection& loads, const Eigen::VectorXd& u,
    PlateRecovery what = PlateRecovery::Whole);

// The same (the name the result builders use).
[[nodiscard]] std::expected<PlateResultMap, std::string> plate_results_from_displacement(
    const KELD& doc, const loads::LoadSelection& loads, const Eigen::VectorXd& u,
    PlateRecovery what = PlateRecovery::Whole);

// "plate_shear_not_recovered", naming the plates of `plates` whose qx or qy
// is NaN, or none when there are none.
[[nodiscard]] std::optional<SolverMessage> unrecovered_shear_warning(const PlateResultMap& plates);

}  // namespace keld::results
