/*
 * Compares, direction by direction, the mass the modes carry with the mass that can move, and
 * reports where the modes are too few. The carried mass is the sum of Γ², which is a mass only for
 * modes normalised to φᵀMφ = 1, as seismic_modes delivers them. The findings are messages and
 * never stop the analysis.
 */
#include "analysis/seismic_analysis/mode_coverage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <Eigen/Core>
#include <fmt/format.h>

#include "analysis/constraints/constrained_dofs.h"
#include "analysis/seismic_analysis/directions.h"
#include "analysis/seismic_analysis/influence_vector.h"
#include "analysis/seismic_analysis/lateral_force.h"
#include "models/results/message_codes.h"

namespace keld::seismic_analysis {

namespace {

// A share this small of the seismic mass is round-off: nothing moves.
constexpr double kRoundOff = 1e-12;

}  // namespace

std::vector<SolverMessage> mode_coverage_warnings(const KELD& model, const SeismicAnalysisSettings& settings,
                                                  const sparse::SparseMatrix& mass,
                                                  std::span<const SeismicMode> modes) {
  std::vector<SolverMessage> warnings;
  if (modes.empty()) return warnings;
  const std::vector<std::uint64_t> held = constraints::collect_support_held_dofs(model, support_utils::ReleasedDofs{});
  for (const SeismicDirection direction : analysed_directions(settings, model.analysis.options.gravity_direction)) {
    const Eigen::VectorXd r = influence_vector(model, direction);
    const Eigen::VectorXd mass_times_r = sparse::spmm_sparse_dense(mass, r).col(0);
    const double total = r.dot(mass_times_r);
    double on_supports = 0.0;
    for (const std::uint64_t d : held) {
      const auto j = static_cast<Eigen::Index>(d);
      // The row's part of rᵀMr: a lumped mass of 5 on a held DOF with r = 1 takes 5 off the
      // movable mass.
      if (j < r.size()) on_supports += r(j) * mass_times_r(j);
    }
    const double movable = total - on_supports;
    // Written as a negation so that NaN is skipped too. A total of 0 also ends here, which keeps
    // the divisions below away from zero.
    if (!(movable > kRoundOff * total)) continue;
    double carried = 0.0;
    for (const SeismicMode& mode : modes) {
      const double gamma = r.dot(mode.mass_times_mode);
      carried += gamma * gamma;
    }
    // With a total of 1000, 200 on supports and 600 carried, the share is 600/800 = 0.75 and the
    // first warning is due.
    const double share = carried / movable;
    if (wants_mrsa(settings.method) && share < kRequiredMassShare) {
      warnings.push_back({std::string(kSeismicModesMissingMassCode),
                          fmt::format(kSeismicModesMissingMassText, direction, modes.size(), share, carried / total,
                                      direction)});
    }
    const std::optional<std::size_t> fundamental = fundamental_mode(modes, r);
    if (wants_lateral(settings.method) && fundamental) {
      const double gamma = r.dot(modes[*fundamental].mass_times_mode);
      const double own = gamma * gamma / movable;
      // Clamped because round-off can lift the share above 1. With a share of 0.5 and an own part
      // of 0.45, 0.5 is left out and the period is uncertain; at a share of 0.6 it is not.
      const double left_out = std::max(1.0 - share, 0.0);
      if (own < left_out) {
        warnings.push_back({std::string(kSeismicFundamentalPeriodUncertainCode),
                            fmt::format(kSeismicFundamentalPeriodUncertainText, direction, modes[*fundamental].period,
                                        *fundamental + 1, own, left_out, direction, direction)});
      }
    }
  }
  return warnings;
}

}  // namespace keld::seismic_analysis
