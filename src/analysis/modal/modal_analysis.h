#pragma once
// Modal (free-vibration) analysis: the lowest modes of K φ = ω² M φ with the
// stiffness operator K (supports included, elastic or linearised at a
// reference load, optionally with that load's geometric stiffness) and the
// mass matrix M, with frequencies, periods, modal masses, participation
// factors, effective masses and nodal mode shapes.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/assembly/global_stiffness.h"
#include "functions/eigen/eigen_solver.h"
#include "functions/hinge_and_release_operations/hinge_state.h"
#include "functions/sparse/sparse_matrix.h"
#include "functions/support_utils/support_springs.h"
#include "models/keld/keld.h"
#include "models/results/modal_results.h"
#include "models/results/solver_messages.h"
#include "models/settings/modal_buckling_settings.h"

namespace keld::modal {

// The stiffness operator of a dynamic analysis and the state it was built
// at. Modal analysis reads `op`, `warnings` and `geometric_preload`; the maps
// serve the seismic analysis.
struct DynamicOperator {
  sparse::SparseMatrix op;
  std::vector<SolverMessage> warnings;
  assembly::ActiveMap active_map;
  support_utils::SupportReactionMap support_forces;
  hinge_and_release_operations::HingeForceMap hinge_forces;
  bool geometric_preload = false;  // the reference load's geometric stiffness is in `op`
};

// Without a reference: the elastic operator with every tie and strut
// engaged ("{context}: include_geometric_stiffness requires a
// stiffness_reference — …" when `include_kg` is set). With one: the
// operator linearised at the reference state, plus its geometric stiffness
// when `include_kg`, with the warnings "preload_plates_ignored" (plates
// only) and "preload_recovery_elastic_forces".
[[nodiscard]] std::expected<DynamicOperator, std::string> eigen_operator_for_dynamic_analysis(
    const KELD& model, const std::optional<EigenLoadRef>& reference, bool include_kg, std::string_view context_name);

// The modal analysis of the document with these settings (rigid links
// eliminated under LinearMpc: eigen_analysis/eliminated_links.h). Errors as text;
// no partial results.
[[nodiscard]] std::expected<ModalResults, std::string> solve_modal(const KELD& model,
                                                                   const ModalAnalysisSettings& settings);

// ---- the steps of the analysis, exposed for their tests ----

// What an eigen solve that failed on a preloaded operator adds to the
// solver's text.
inline constexpr std::string_view kPreloadIndefiniteSuffix =
    " (with include_geometric_stiffness the preloaded operator K + K_g may be indefinite \u2014 the structure could "
    "be unstable at the stiffness_reference load; check its buckling \u03b1_cr)";

// Under a geometric preload: the error text of `analysis` ("Modal analysis",
// "Seismic analysis") for the first pair (ascending values) whose value is
// negative beyond 1e-8 of the smallest positive value (of the largest
// magnitude when there is none), or none. Smaller negative values are
// rounding of a zero mode and stay.
[[nodiscard]] std::optional<std::string> preload_instability(std::span<const eigen::EigenPair> pairs,
                                                             std::string_view analysis);

// The mode shapes of a modal solve and the numbers of those scaled by their
// largest rotation (their translations being round-off).
struct ModeShapes {
  std::vector<ModeShape> modes;
  std::vector<std::uint32_t> scaled_by_rotation;
};

// The mode shapes of the pairs, in their order: each vector scaled by
// eigen_analysis::normalize_mode_shape (to a largest nodal translation of 1,
// or of rotation where the translations are round-off), with its
// frequencies, modal mass and the participation factors and effective
// masses over the node blocks and the layout's extra DOFs. `mass` is the
// model's mass matrix over all DOFs of its layout.
[[nodiscard]] ModeShapes mode_shapes_from_pairs(const KELD& model, const sparse::SparseMatrix& mass,
                                                std::span<const eigen::EigenPair> pairs);

}  // namespace keld::modal
