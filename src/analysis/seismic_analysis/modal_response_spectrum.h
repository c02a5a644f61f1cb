#pragma once
// The modal response-spectrum analysis: per direction of excitation, each
// mode's participation, spectral acceleration and response (displacements,
// support reactions, member results), the modes combined by SRSS or CQC,
// then the directions combined.
//
// Per mode k and direction d, with the influence vector r (1 on every
// node's translation along d, the release share on extra DOFs):
// Γ = rᵀMφ, Sd = Sd(T), u = Γ·Sd/ω²·φ (0 without frequency), base shear
// Γ²·Sd. The modal reactions balance the modal inertia forces ω²·M·u: at
// every held DOF the reaction is (K·u − ω²·M·u), where a spring holds a
// component its own force −k·u; so per mode the reactions along d sum to
// minus the modal base shear, also where mass sits on a supported node.
//
// Work: one result per mode, of u = φ, built in parallel on the shared pool
// and written into one column of an n × m matrix at once (the record itself
// is dropped). Without loads the response is linear in u, so every direction
// reads the same columns scaled by its Γ·Sd/ω², and the modal combination is
// one pass over that matrix (CQC one product with ρ), scaled a block of rows
// at a time rather than copied whole.

#include <expected>
#include <span>
#include <string>

#include "analysis/modal/modal_analysis.h"
#include "analysis/seismic_analysis/seismic_modes.h"
#include "functions/sparse/sparse_matrix.h"
#include "models/keld/keld.h"
#include "models/results/seismic_results.h"
#include "models/settings/seismic_settings.h"

namespace keld::seismic_analysis {

// The analysis for the directions of `analysed_directions`, on the working
// copy in SI. `mass` is the seismic mass matrix the `modes` were solved
// with; `op` the stiffness operator with its support data. Errors of the
// reaction recovery and of the result builder (a displacement that is not
// finite) end it, unchanged.
[[nodiscard]] std::expected<MrsaResults, std::string> seismic_mrsa(const KELD& model,
                                                                   const SeismicAnalysisSettings& settings,
                                                                   const sparse::SparseMatrix& mass,
                                                                   std::span<const SeismicMode> modes,
                                                                   const modal::DynamicOperator& op);

}  // namespace keld::seismic_analysis
