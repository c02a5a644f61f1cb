#pragma once
// Plate results of one solved load case or combination.
//
// Plate element recovery (resultants at the centroid, nodal forces) comes
// with the plate element stiffness, which this version of the engine does
// not have; a model without plate elements has no plate results.

#include <cstdint>
#include <expected>
#include <map>
#include <string>

#include <Eigen/Core>

#include "models/keld/keld.h"
#include "models/results/plate_result.h"
#include "models/results/results.h"

namespace keld::results {

using PlateResultMap = std::map<std::uint32_t, PlateResult>;

// Plate id -> result: empty for a model without plate elements; with plate
// elements the error "Plate results are not available in this version of
// the engine.".
[[nodiscard]] std::expected<PlateResultMap, std::string> plate_results_from_displacement(const KELD& doc,
                                                                                        ResultType kind,
                                                                                        const Eigen::VectorXd& u);

}  // namespace keld::results
