#include "analysis/results/plate_results.h"

namespace keld::results {

std::expected<PlateResultMap, std::string> plate_results_from_displacement(const KELD& doc, ResultType /*kind*/,
                                                                           const Eigen::VectorXd& /*u*/) {
  if (doc.model.plate_elements.empty()) return PlateResultMap{};
  return std::unexpected(std::string("Plate results are not available in this version of the engine."));
}

}  // namespace keld::results
