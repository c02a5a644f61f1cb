/*
 * Runs a seismic analysis from the model to its results and warnings. Stiffness, mass and held
 * DOFs are assembled first, the mass is checked, one eigen solve gives the modes, and these feed
 * the modal response spectrum, the lateral force method or both. The methods share the same mass
 * matrix and modes, so the two sets of results rest on the same dynamics. Errors return at once
 * without partial results, while doubts about a finished analysis are gathered as warnings at the
 * end.
 */
#include "analysis/seismic_analysis/seismic_analysis.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/constraints/constrained_dofs.h"
#include "analysis/eigen_analysis/eigen_common.h"
#include "analysis/eigen_analysis/eliminated_links.h"
#include "analysis/eigen_analysis/reference_state.h"
#include "analysis/modal/mass_matrix.h"
#include "analysis/modal/modal_analysis.h"
#include "analysis/seismic_analysis/lateral_force.h"
#include "analysis/seismic_analysis/modal_response_spectrum.h"
#include "analysis/seismic_analysis/mode_coverage.h"
#include "analysis/seismic_analysis/seismic_modes.h"
#include "functions/eigen/eigen_solver.h"
#include "models/results/message_codes.h"

namespace keld::seismic_analysis {

namespace {

// The retained DOFs of `elimination` among the held DOFs `constrained`, as
// reduced indices in ascending order.
std::vector<std::uint64_t> retained_held_dofs(const rigid_graph::RigidElimination& elimination,
                                              std::span<const std::uint64_t> constrained) {
  std::vector<std::uint64_t> held;
  for (const std::uint64_t d : constrained) {
    // A held DOF the elimination removed has no reduced index and is left out. For held DOFs 3, 7
    // and 9 with 3→1 and 9→4 in the map, the result is 1 and 4.
    if (const auto it = elimination.full_to_reduced.find(d); it != elimination.full_to_reduced.end()) {
      held.push_back(it->second);
    }
  }
  std::ranges::sort(held);
  return held;
}

}  // namespace

std::expected<SeismicResults, std::string> solve_seismic(const KELD& model, const SeismicAnalysisSettings& settings) {
  // Rigid links eliminated under LinearMpc are held exactly in the modes.
  std::expected<std::optional<rigid_graph::RigidElimination>, std::string> elimination =
      eigen_analysis::eigen_elimination(model);
  // Two levels are at work: this tests for an error, while an empty optional inside means that no
  // links are eliminated.
  if (!elimination) return std::unexpected(std::move(elimination.error()));

  // A setting of 0 modes still asks for one, so the solve always has something to look for.
  const std::size_t count = std::max<std::uint32_t>(settings.num_modes, 1);
  const double tolerance = settings.tolerance.value_or(eigen_analysis::kDefaultTolerance);
  const std::uint32_t max_iterations = settings.max_iterations.value_or(eigen_analysis::kDefaultMaxIterations);

  std::expected<modal::DynamicOperator, std::string> op = modal::eigen_operator_for_dynamic_analysis(
      model, settings.stiffness_reference, settings.include_geometric_stiffness.value_or(false), kSeismicAnalysisName);
  if (!op) return std::unexpected(std::move(op.error()));
  std::expected<sparse::SparseMatrix, std::string> mass = assemble_seismic_mass_matrix_sparse(model, settings);
  if (!mass) return std::unexpected(std::move(mass.error()));
  std::expected<std::vector<std::uint64_t>, std::string> constrained =
      constraints::collect_constrained_dofs_full(model, support_utils::ReleasedDofs{});
  if (!constrained) return std::unexpected(std::move(constrained.error()));
  // Checked before the eigen solve, since K·φ = ω²·M·φ has no finite ω² when M is zero on the free
  // DOFs. The reduced matrix is formed only if the full one fails this test.
  std::optional<std::string> no_mass = missing_mass_error(*mass, *constrained, settings);
  if (no_mass && *elimination) {
    // A mass on a node that rigid links alone reach moves with its group:
    // look for it on the retained DOFs, as the eigen solve sees it.
    no_mass = missing_mass_error((*elimination)->C.congruence(*mass), retained_held_dofs(**elimination, *constrained),
                                 settings);
  }
  if (no_mass) return std::unexpected(std::move(*no_mass));

  std::expected<eigen::EigenSolution, std::string> solution =
      eigen_analysis::smallest_eigenpairs_of_model(model, *elimination, op->op, *mass, *constrained, count, tolerance,
                                                   max_iterations);
  if (!solution) {
    // The added text points at the preload as the cause, so it is attached only when the operator
    // holds geometric stiffness.
    if (op->geometric_preload) return std::unexpected(solution.error() + std::string(modal::kPreloadIndefiniteSuffix));
    return std::unexpected(std::move(solution.error()));
  }
  if (op->geometric_preload) {
    // Has to look at the raw pairs: seismic_modes turns a negative eigenvalue into ω = 0 and would
    // hide the instability.
    if (std::optional<std::string> unstable = modal::preload_instability(solution->pairs, kSeismicAnalysisName)) {
      return std::unexpected(std::move(*unstable));
    }
  }
  const std::vector<SeismicMode> modes = seismic_modes(*mass, solution->pairs);

  SeismicResults results;
  // The two methods are tested independently. One that was not asked for leaves its part of the
  // results unset.
  if (wants_mrsa(settings.method)) {
    std::expected<MrsaResults, std::string> mrsa = seismic_mrsa(model, settings, *mass, modes, *op);
    if (!mrsa) return std::unexpected(std::move(mrsa.error()));
    results.modal_response_spectrum = std::move(*mrsa);
  }
  if (wants_lateral(settings.method)) {
    // The static solve: to first order without a stiffness reference; with
    // one, at the reference state, but never with its geometric stiffness.
    std::optional<modal::DynamicOperator> without_kg;
    // Does not own anything: it points into without_kg or op, and both live until after the
    // lateral force call. without_kg is declared outside the branch for that reason. It stays null
    // when there is no stiffness reference.
    const modal::DynamicOperator* static_operator = nullptr;
    // The operator of the modes already contains the geometric stiffness here, so the reference
    // state is linearised afresh without it. Without a preload that operator can serve as it is.
    if (settings.stiffness_reference && op->geometric_preload) {
      std::expected<eigen_analysis::ReferenceLinearizedState, std::string> linearized =
          eigen_analysis::reference_linearized_operator(model, *settings.stiffness_reference);
      if (!linearized) return std::unexpected(std::move(linearized.error()));
      without_kg = modal::DynamicOperator{std::move(linearized->op), {}, std::move(linearized->state.active_map),
                                          std::move(linearized->state.support_forces),
                                          std::move(linearized->state.hinge_forces), false};
      static_operator = &*without_kg;
    } else if (settings.stiffness_reference) {
      static_operator = &*op;
    }
    std::expected<LateralForceResults, std::string> lateral =
        seismic_lateral_force(model, settings, *mass, modes, static_operator);
    if (!lateral) return std::unexpected(std::move(lateral.error()));
    results.lateral_force = std::move(*lateral);
  }
  results.warnings = std::move(op->warnings);
  if (settings.include_structural_mass) {
    std::ranges::move(modal::skipped_nodal_mass_warnings(model, kSeismicAnalysisName),
                      std::back_inserter(results.warnings));
  }
  // Judged against the same tolerance the solve was given, defaults included.
  if (std::optional<SolverMessage> warning =
          eigen::non_convergence_warning(*solution, kSeismicAnalysisName, tolerance)) {
    results.warnings.push_back(std::move(*warning));
  }
  // Uses the raised count, so a setting of 0 is compared with one requested mode.
  if (std::optional<std::string> reason = eigen::fewer_pairs_reason(*solution, count, kFewerModesMass)) {
    results.warnings.push_back(
        eigen::fewer_modes_warning(kSeismicAnalysisName, count, solution->pairs.size(), *reason));
  }
  std::ranges::move(mode_coverage_warnings(model, settings, *mass, modes), std::back_inserter(results.warnings));
  // Appends to the warnings in place and comes last to keep its message at the end. A failure here
  // still turns the finished analysis into an error.
  auto stand_ins =
      eigen_analysis::add_stand_in_warnings(model, kSeismicAnalysisName, op->op, solution->pairs, results.warnings);
  if (!stand_ins) return std::unexpected(std::move(stand_ins.error()));
  return results;
}

}  // namespace keld::seismic_analysis
