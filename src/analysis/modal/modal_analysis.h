#pragma once
// Modal (free-vibration) analysis: the lowest modes of K φ = ω² M φ with the
// stiffness operator K (supports included, elastic or linearised at a
// reference load, optionally with that load's geometric stiffness) and the
// mass matrix M, with frequencies, periods, modal masses, participation
// factors, effective masses and nodal mode shapes.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/assembly/global_stiffness.h"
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

// The modal analysis of the document with these settings (on the
// rigid-member copy when rigid links would be eliminated). Errors as text;
// no partial results.
[[nodiscard]] std::expected<ModalResults, std::string> solve_modal(const KELD& model,
                                                                   const ModalAnalysisSettings& settings);

}  // namespace keld::modal
