#pragma once
// The loads on plate elements of one load case or combination: its plate
// pressures, its surface loads and, in the self-weight case, the plates'
// weight, each with the factor its case carries, and the nodal forces they
// put on each plate. The load vectors add them into F; the plate results
// subtract them from K·u, so both read the same lists.
//
// SI, on the calculation's working copy.
#include <cstdint>
#include <deque>
#include <expected>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "functions/dof_layout/assembly_context.h"
#include "functions/elements/shell_element.h"
#include "models/keld/keld.h"
#include "analysis/loads/load_selection.h"
#include "models/results/results.h"

namespace keld::loads {

struct WeightedPlatePressure {
  const PlatePressure* load = nullptr;
  double factor = 1.0;
};

struct WeightedSurfaceLoad {
  const SurfaceLoad* load = nullptr;
  double factor = 1.0;
};

// The plate loads of a load case (factor 1.0) or of a combination (each of
// its cases with the term's factor, in term order), read from the first
// case or combination with the id. An id that matches nothing, and
// kNoLoads, give no loads. The self-weight case (as the member weights:
// self weight on, a gravity factor other than 0, a gravity direction of
// length 1e-12 or more) adds, after its own pressures, one pressure per
// plate element of
// density × |gravity factor| × thickness along the unit gravity direction:
// ρ·g·t per area, lumped as a pressure is, the mass the modal analysis
// lumps. The pointers are valid while `doc` is unchanged and the list lives.
struct PlateLoadList {
  std::vector<WeightedPlatePressure> pressures;
  std::vector<WeightedSurfaceLoad> surface_loads;
  std::deque<PlatePressure> self_weight;  // owned; a deque keeps their addresses

  PlateLoadList() = default;
  PlateLoadList(PlateLoadList&&) = default;  // a moved deque keeps its elements where they are
  PlateLoadList& operator=(PlateLoadList&&) = default;
  PlateLoadList(const PlateLoadList&) = delete;
  PlateLoadList& operator=(const PlateLoadList&) = delete;

  [[nodiscard]] bool empty() const { return pressures.empty() && surface_loads.empty(); }
};
[[nodiscard]] PlateLoadList collect_plate_loads(const KELD& doc, const LoadSelection& selection);

// The equivalent nodal forces (seven entries per node, global axes) of
// `loads` on the element's plate: every surface load whose polygon covers
// the plate, then every pressure that targets it. Errors: the polygon and
// node texts of the matching.
[[nodiscard]] std::expected<Eigen::VectorXd, std::string> plate_load_vector(const elements::ShellElement& element,
                                                                           const PlateLoadList& loads);

// F += the plate loads of `loads` on every plate element of `doc` (whose
// records `context` holds), through the plates' DOF maps (F needs one entry
// per DOF). Errors as "Failed to assemble plate surface loads: {}" or
// "Failed to assemble plate pressures: {}".
[[nodiscard]] std::expected<void, std::string> add_plate_loads(const KELD& doc, const PlateLoadList& loads,
                                                               const dof_layout::AssemblyContext& context,
                                                               Eigen::Ref<Eigen::VectorXd> global);

}  // namespace keld::loads
