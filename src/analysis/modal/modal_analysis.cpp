/*
 * Finds the natural modes of a model, optionally in the stiffness state left by a reference load.
 * solve_modal obtains the stiffness from eigen_operator_for_dynamic_analysis, assembles the mass
 * matrix and the constrained DOFs, solves for the smallest eigenpairs and passes them to
 * mode_shapes_from_pairs for scaling, frequencies and participation. When geometric stiffness was
 * added, preload_instability inspects the raw eigenvalues before that step. Warnings gathered on
 * the way travel with the results, while an error at any stage ends the analysis without results.
 */
#include "analysis/modal/modal_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "analysis/active_set/active_set.h"
#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/geometric_stiffness.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/eigen_analysis/eigen_common.h"
#include "analysis/eigen_analysis/eliminated_links.h"
#include "analysis/eigen_analysis/reference_state.h"
#include "analysis/modal/mass_matrix.h"
#include "analysis/rigid_links/rigid_elimination.h"
#include "analysis/rigid_links/stand_in_rigidity.h"
#include "base/number_format.h"
#include "models/results/message_codes.h"

namespace keld::modal {

namespace {

constexpr std::string_view kAnalysisName = "Modal analysis";
constexpr double kTwoPi = 6.283185307179586;

[[nodiscard]] SolverMessage preload_plates_ignored(std::size_t plate_count) {
  return SolverMessage{std::string(kPreloadPlatesIgnoredCode),
                       fmt::format(kPreloadPlatesIgnoredText,
                                   plate_count)};
}

[[nodiscard]] SolverMessage preload_recovery_elastic_forces() {
  return SolverMessage{std::string(kPreloadRecoveryElasticForcesCode),
                       std::string(kPreloadRecoveryElasticForcesText)};
}

}  // namespace

// Without a reference the operator is the stiffness of the initial tie and compression state. With
// one it is the stiffness linearised at that load, plus the geometric stiffness K_g if include_kg
// is set. The active map comes back in both cases, the support and hinge forces only with a
// reference.
std::expected<DynamicOperator, std::string> eigen_operator_for_dynamic_analysis(
    const KELD& model, const std::optional<EigenLoadRef>& reference, bool include_kg, std::string_view context_name) {
  if (!reference) {
    if (include_kg) {
      return std::unexpected(fmt::format("{}: include_geometric_stiffness requires a stiffness_reference \u2014 the "
                                         "geometric stiffness is the stress state of a specific load.",
                                         context_name));
    }
    DynamicOperator result;
    result.active_map = active_set::init_active_map_tie_comp(model);
    std::expected<sparse::SparseMatrix, std::string> op =
        assembly::build_operator_with_supports_sparse_internal(model, result.active_map, std::nullopt,
                                                               support_utils::ReleasedDofs{});
    if (!op) return std::unexpected(std::move(op.error()));
    result.op = std::move(*op);
    return result;
  }

  std::expected<eigen_analysis::ReferenceLinearizedState, std::string> linearized =
      eigen_analysis::reference_linearized_operator(model, *reference);
  if (!linearized) return std::unexpected(std::move(linearized.error()));
  eigen_analysis::ReferenceState& state = linearized->state;

  DynamicOperator result;
  result.warnings = std::move(state.warnings);
  if (include_kg) {
    // The outer value reports a failed check, the inner optional a warning to pass on; neither
    // changes the operator.
    auto reference_rigidity = eigen_analysis::stand_in_reference_warning(model, context_name, state.displacement);
    if (!reference_rigidity) return std::unexpected(std::move(reference_rigidity.error()));
    if (*reference_rigidity) result.warnings.push_back(std::move(**reference_rigidity));
    const dof_layout::AssemblyContext context = assembly::assembly_context(model);
    // K_g is built from the displacement, active members and hinge forces of the reference solve,
    // the state the linearised stiffness belongs to. Mixing in another state would add the stress
    // effects of one load to the stiffness of another.
    std::expected<sparse::SparseMatrix, std::string> kg = assembly::assemble_geometric_stiffness_matrix_sparse_with_hinges_ctx(
        model, context, state.displacement, state.active_map, true, &state.hinge_forces, state.hinge_state, 1.0,
        {&state.span_forces, 1.0});
    if (!kg) return std::unexpected(std::move(kg.error()));
    // The forces that eliminated rigid links carry (LinearMpc) have their
    // P-delta too; stand-ins (RigidMember) are in the members' K_g.
    if (rigid_links::needs_dense_rigid_path(model)) {
      // The reference load is assembled here because the forces in eliminated links are worked out
      // from it together with the solved state.
      std::expected<Eigen::VectorXd, std::string> f =
          eigen_analysis::assemble_load_vector_for_eigen_ref(model, *reference);
      if (!f) return std::unexpected(std::move(f.error()));
      auto links = eigen_analysis::reference_link_geometric_stiffness(model, *f, state);
      if (!links) return std::unexpected(std::move(links.error()));
      // An empty optional means the links contribute nothing, and K_g stays as assembled.
      if (*links) kg = sparse::sparse_add(*kg, **links);
    }
    if (!model.model.plate_elements.empty()) {
      result.warnings.push_back(preload_plates_ignored(model.model.plate_elements.size()));
    }
    result.warnings.push_back(preload_recovery_elastic_forces());
    result.op = sparse::sparse_add(linearized->op, *kg);
    // Set only where K_g was added. solve_modal reads it to decide whether a negative eigenvalue
    // is reported as instability and whether a failed solve gets the preload hint.
    result.geometric_preload = true;
  } else {
    result.op = std::move(linearized->op);
  }
  // These members are moved out last, since the K_g assembly and the link forces above still read
  // the state.
  result.active_map = std::move(state.active_map);
  result.support_forces = std::move(state.support_forces);
  result.hinge_forces = std::move(state.hinge_forces);
  return result;
}

// Returns a message for the first eigenvalue that is negative beyond round-off, or nothing. For
// -4, 25 and 100 the scale is 25 and the threshold 2.5e-7, so -4 is reported; a value of -1e-8 in
// its place would pass as zero.
std::optional<std::string> preload_instability(std::span<const eigen::EigenPair> pairs, std::string_view analysis) {
  double smallest_positive = std::numeric_limits<double>::infinity();
  double largest_magnitude = 0.0;
  for (const eigen::EigenPair& pair : pairs) {
    // Values at or below 1e-30 do not set the scale, because a rigid-body mode near zero would
    // shrink the threshold until plain round-off looked unstable. NaN fails both comparisons.
    if (pair.value > 1e-30 && pair.value < smallest_positive) smallest_positive = pair.value;
    if (std::isfinite(pair.value)) largest_magnitude = std::max(largest_magnitude, std::abs(pair.value));
  }
  // Round-off is judged against the smallest positive ω². Without one there
  // is no such scale, and every value found being negative means the
  // preloaded structure is unstable: measure against the values themselves
  // rather than against a bound no real ω² reaches, which would report the
  // unstable structure as one with a 0 Hz mode.
  const double scale = std::isfinite(smallest_positive) ? smallest_positive : largest_magnitude;
  // The clamp keeps the scale between 1e-30 and 1e30. With the values -4 and -9 the scale is 9 and
  // the threshold 9e-8, so -4 is reported; with no pairs the loop below finds nothing.
  const double threshold = 1e-8 * std::min(1e30, std::max(1e-30, scale));
  for (const eigen::EigenPair& pair : pairs) {
    if (pair.value < 0.0 && std::abs(pair.value) > threshold) {
      return fmt::format(
          "{} under the stiffness_reference preload found a negative eigenvalue (\u03c9\u00b2 = {}): the "
          "structure is unstable at that load level (\u03b1_cr \u2264 1). Reduce the reference load or run a "
          "buckling analysis.",
          analysis, base::exponent(pair.value, 3));
    }
  }
  return std::nullopt;
}

// Works in two passes: the first scales the vectors into one block, the second reads each mode's
// quantities from the block and its product with M. Modes keep the order of the pairs and are
// numbered from 1.
ModeShapes mode_shapes_from_pairs(const KELD& model, const sparse::SparseMatrix& mass,
                                  std::span<const eigen::EigenPair> pairs) {
  const std::shared_ptr<const dof_layout::DofLayout> layout = assembly::cached_layout(model);
  const auto n = static_cast<Eigen::Index>(mass.nrows());
  const std::vector<Node>& nodes = model.model.nodes;

  // All scaled shapes as one block, so that M Φ is one product on the pool.
  ModeShapes out;
  Eigen::MatrixXd shapes(n, static_cast<Eigen::Index>(pairs.size()));
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // A vector of another length could not fill its column and would mean that stiffness and mass
    // were built on different layouts, so this is treated as a programming error and thrown, not
    // returned.
    if (pairs[i].vector.size() != n) {
      throw std::logic_error("Modal analysis: a mode vector does not match the mass matrix.");
    }
    eigen_analysis::ScaledModeShape scaled = eigen_analysis::normalize_mode_shape(nodes, pairs[i].vector);
    shapes.col(static_cast<Eigen::Index>(i)) = std::move(scaled.vector);
    // Stores the mode number counted from 1, as in ModeShape::mode, so that the warning built from
    // this list names the same modes.
    if (scaled.by_rotation) out.scaled_by_rotation.push_back(static_cast<std::uint32_t>(i + 1));
  }
  const Eigen::MatrixXd mass_shapes = sparse::spmm_sparse_dense(mass, shapes);

  // Regular node DOFs come in blocks of seven; released hinge DOFs are handled apart below. The
  // minimum keeps the stride loop within the rows of M Φ.
  const auto node_dofs = static_cast<Eigen::Index>(std::min<std::uint64_t>(layout->node_dofs(), mass.nrows()));
  std::vector<ModeShape>& modes = out.modes;
  modes.reserve(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto col = static_cast<Eigen::Index>(i);
    const Eigen::VectorXd phi = shapes.col(col);
    const auto m_phi = mass_shapes.col(col);
    ModeShape mode;
    mode.mode = static_cast<std::uint32_t>(i + 1);
    const double value = pairs[i].value;
    // Later steps rely on this clamp, as the square root below needs a value of at least zero. An
    // eigenvalue of 3947.84 gives ω = 62.83, a frequency of 10 Hz and a period of 0.1 s.
    mode.eigenvalue = value > 0.0 ? value : 0.0;  // negative and NaN alike
    mode.angular_frequency = std::sqrt(mode.eigenvalue);
    mode.natural_frequency = mode.angular_frequency / kTwoPi;
    // A mode at zero frequency has no finite period, so the field keeps its initial value.
    if (mode.natural_frequency > 0.0) mode.period = 1.0 / mode.natural_frequency;
    mode.modal_mass = phi.dot(m_phi);
    for (std::size_t d = 0; d < 6; ++d) {
      double participation = 0.0;
      // Summing M φ over DOF d of the nodes is the product of M φ with a unit motion along d. The
      // stride of seven picks the same DOF at successive nodes: for d = 2, rows 2, 9, 16 and so
      // on.
      for (Eigen::Index g = static_cast<Eigen::Index>(d); g < node_dofs; g += 7) participation += m_phi[g];
      for (const dof_layout::ReleasedDof& extra : layout->released()) {
        // A released DOF may point along a skew axis, so its row counts with the share that lies
        // along d. Without this loop, mass acting on released DOFs would be missing from the
        // participation.
        const double share = extra.along(d);
        if (share != 0.0 && extra.index < mass.nrows()) {
          participation += share * m_phi[static_cast<Eigen::Index>(extra.index)];
        }
      }
      mode.participation_factors[d] = participation;
      // The effective mass does not depend on how the shape is scaled: doubling φ doubles the
      // participation and quadruples the modal mass. A participation of 30 with a modal mass of
      // 100 gives 900 / 100 = 9. A modal mass near zero gives 0 instead of a division by it.
      mode.effective_mass[d] =
          std::abs(mode.modal_mass) > 1e-30 ? participation * participation / mode.modal_mass : 0.0;
    }
    mode.displacements = eigen_analysis::mode_shape_to_node_map(nodes, phi);
    modes.push_back(std::move(mode));
  }
  return out;
}

std::expected<ModalResults, std::string> solve_modal(const KELD& model, const ModalAnalysisSettings& settings) {
  // Rigid links eliminated under LinearMpc are held exactly here too; under
  // RigidMember their stand-ins are in K like any member.
  std::expected<std::optional<rigid_graph::RigidElimination>, std::string> elimination =
      eigen_analysis::eigen_elimination(model);
  if (!elimination) return std::unexpected(std::move(elimination.error()));

  // A request for 0 modes is treated as 1, and the raised count is also what the check for too few
  // modes compares with.
  const std::size_t count = std::max<std::uint32_t>(settings.num_modes, 1);
  const double tolerance = settings.tolerance.value_or(eigen_analysis::kDefaultTolerance);
  const std::uint32_t max_iterations = settings.max_iterations.value_or(eigen_analysis::kDefaultMaxIterations);

  std::expected<DynamicOperator, std::string> op = eigen_operator_for_dynamic_analysis(
      model, settings.stiffness_reference, settings.include_geometric_stiffness.value_or(false), kAnalysisName);
  if (!op) return std::unexpected(std::move(op.error()));
  std::expected<sparse::SparseMatrix, std::string> mass =
      assemble_global_mass_matrix_sparse(model, settings.mass_formulation);
  if (!mass) return std::unexpected(std::move(mass.error()));
  std::expected<std::vector<std::uint64_t>, std::string> constrained =
      constraints::collect_constrained_dofs_full(model, support_utils::ReleasedDofs{});
  if (!constrained) return std::unexpected(std::move(constrained.error()));

  // Stiffness, mass and constrained DOFs must refer to the same DOF numbering; all three are
  // derived from the same unchanged model.
  std::expected<eigen::EigenSolution, std::string> solution =
      eigen_analysis::smallest_eigenpairs_of_model(model, *elimination, op->op, *mass, *constrained, count, tolerance,
                                                   max_iterations);
  if (!solution) {
    // With K_g in the operator the solver's own error gets a suffix about the preload, which is
    // then a likely cause of the failure.
    if (op->geometric_preload) return std::unexpected(solution.error() + std::string(kPreloadIndefiniteSuffix));
    return std::unexpected(std::move(solution.error()));
  }
  // This has to run on the raw pairs: mode_shapes_from_pairs turns negative eigenvalues into 0,
  // after which an unstable structure would look like one with a 0 Hz mode.
  if (op->geometric_preload) {
    if (std::optional<std::string> unstable = preload_instability(solution->pairs, kAnalysisName)) {
      return std::unexpected(std::move(*unstable));
    }
  }

  ModalResults results;
  ModeShapes shapes = mode_shapes_from_pairs(model, *mass, solution->pairs);
  results.modes = std::move(shapes.modes);
  results.warnings = std::move(op->warnings);
  std::ranges::move(skipped_nodal_mass_warnings(model, kAnalysisName), std::back_inserter(results.warnings));
  if (std::optional<SolverMessage> warning = eigen::non_convergence_warning(*solution, kAnalysisName, tolerance)) {
    results.warnings.push_back(std::move(*warning));
  }
  // Compares the pairs found with the count asked for. Fewer modes yield a warning with the
  // reason, and those found are still returned.
  if (std::optional<std::string> reason = eigen::fewer_pairs_reason(*solution, count, kFewerModesMass)) {
    results.warnings.push_back(eigen::fewer_modes_warning(kAnalysisName, count, solution->pairs.size(), *reason));
  }
  if (std::optional<SolverMessage> warning =
          eigen_analysis::modes_scaled_by_rotation_warning(kAnalysisName, shapes.scaled_by_rotation)) {
    results.warnings.push_back(std::move(*warning));
  }
  // Appends its warnings straight to the results. If the check itself fails, the error is returned
  // and the finished modes are dropped.
  auto stand_ins =
      eigen_analysis::add_stand_in_warnings(model, kAnalysisName, op->op, solution->pairs, results.warnings);
  if (!stand_ins) return std::unexpected(std::move(stand_ins.error()));
  return results;
}

}  // namespace keld::modal
