#pragma once
// Whether the modes of a seismic analysis are enough for its methods, per
// direction of excitation: the modal response spectrum needs modes that
// carry at least 90 % of the mass the ground motion can move along the
// direction; the lateral force method needs its fundamental period from the
// mode that moves most along the direction, which it can only be sure of
// once the modes left out carry less mass than the one it took.
//
// The mass that can move along a direction is rᵀMr less the part on the DOFs
// the supports hold: no mode moves that, however many are computed.

#include <span>
#include <vector>

#include "analysis/seismic_analysis/seismic_modes.h"
#include "functions/sparse/sparse_matrix.h"
#include "models/keld/keld.h"
#include "models/results/solver_messages.h"
#include "models/settings/seismic_settings.h"

namespace keld::seismic_analysis {

// The share of the movable mass the modes must carry for the modal response
// spectrum.
inline constexpr double kRequiredMassShare = 0.9;

// The warnings of the directions the analysis excites, in their order: for
// the modal response spectrum where the modes carry less than
// kRequiredMassShare of the movable mass, for the lateral force method
// where the mode its T1 comes from carries less of it than the modes leave
// out. None for a direction along which nothing can move.
[[nodiscard]] std::vector<SolverMessage> mode_coverage_warnings(const KELD& model,
                                                                const SeismicAnalysisSettings& settings,
                                                                const sparse::SparseMatrix& mass,
                                                                std::span<const SeismicMode> modes);

}  // namespace keld::seismic_analysis
