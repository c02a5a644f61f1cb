/*
 * Computes seismic results by equivalent static forces. For each direction the modes give a
 * fundamental period, the spectrum and the moving mass turn it into a base shear, and that shear
 * is spread over the DOFs by mass and height. A static solve then yields displacements, from which
 * reactions and member results follow, and the directions are combined at the end. Storey count
 * and DOF heights do not depend on the direction and are found once, before the loop. The first
 * error ends the whole analysis, without partial results.
 */
#include "analysis/seismic_analysis/lateral_force.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/constraints/supported_system.h"
#include "analysis/eigen_analysis/eliminated_links.h"
#include "analysis/first_order/first_order_predictor.h"
#include "analysis/reactions/support_reactions.h"
#include "analysis/results/build_results.h"
#include "analysis/rigid_links/rigid_elimination.h"
#include "analysis/seismic_analysis/directional_combination.h"
#include "analysis/seismic_analysis/directions.h"
#include "analysis/seismic_analysis/influence_vector.h"
#include "analysis/seismic_analysis/seismic_modes.h"
#include "analysis/solver_state/solver_state.h"
#include "functions/dof_layout/dof_layout.h"
#include "functions/dof_layout/node_dof_index.h"
#include "functions/seismic/design_spectrum.h"
#include "functions/sparse/linear_solvers.h"

namespace keld::seismic_analysis {

namespace {

// Height of a node against gravity, not yet shifted to the lowest node.
struct Heights {
  std::array<double, 3> up{};  // −ĝ

  explicit Heights(const AnalysisOptions& options) {
    const std::array<double, 3>& g = options.gravity_direction;
    // The floor avoids a division by zero: without gravity the up vector is zero, all heights are
    // 0, and lateral_load_vector falls back to a spread by mass alone.
    const double norm = std::max(std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]), 1e-12);
    for (std::size_t k = 0; k < 3; ++k) up[k] = -g[k] / norm;
  }
  [[nodiscard]] double of(const Node& n) const { return n.x * up[0] + n.y * up[1] + n.z * up[2]; }
};

// The lowest height over the model's nodes; 0 without nodes.
double lowest_height(const Model& model, const Heights& heights) {
  if (model.nodes.empty()) return 0.0;
  double lowest = std::numeric_limits<double>::infinity();
  for (const Node& n : model.nodes) lowest = std::min(lowest, heights.of(n));
  return lowest;
}

// The displacements of a static solve with the active set they belong to; the reactions and member
// results need both from the same solve.
struct Solved {
  Eigen::VectorXd u;
  assembly::ActiveMap active;
};

// Solves the structure under f by one of three routes: the first-order predictor when no operator
// is given, a solve with the rigid links eliminated, or a sparse solve with the constrained DOFs
// held. With an operator, its stiffness and active set are taken as they stand, so this solve does
// not search for a new active set.
std::expected<Solved, std::string> solve_static(const KELD& model, const Eigen::VectorXd& f,
                                                const modal::DynamicOperator* static_operator) {
  if (static_operator == nullptr) {
    auto predicted = first_order::first_order_predictor_state(model, f, support_utils::ReleasedDofs{});
    if (!predicted) return std::unexpected(std::move(predicted.error()));
    return Solved{std::move(predicted->u), std::move(predicted->active)};
  }
  if (rigid_links::needs_dense_rigid_path(model)) {
    // The reference operator holds no link: solve on the retained DOFs.
    std::expected<std::optional<rigid_graph::RigidElimination>, std::string> elimination =
        eigen_analysis::eigen_elimination(model);
    if (!elimination) return std::unexpected(std::move(elimination.error()));
    std::expected<Eigen::VectorXd, std::string> u = constraints::solve_constrained_linear_system(
        model, static_operator->op, f, &**elimination, std::nullopt, kLateralSingular);
    if (!u) return std::unexpected(std::move(u.error()));
    return Solved{std::move(*u), static_operator->active_map};
  }
  auto constrained = constraints::collect_constrained_dofs_full(model, support_utils::ReleasedDofs{});
  if (!constrained) return std::unexpected(std::move(constrained.error()));
  const std::vector<std::size_t> held(constrained->begin(), constrained->end());
  const std::optional<Eigen::MatrixXd> u = sparse::solve_sparse_system(static_operator->op, f, held);
  if (!u) return std::unexpected(std::string(kLateralSingular));
  return Solved{u->col(0), static_operator->active_map};
}

}  // namespace

// Counts the distinct levels above the lowest node that carry mass, from nodal masses, mass
// sources or both. The lowest level is taken over all nodes, with or without mass. Nodes at 0,
// 3.0, 3.0004 and 6.0, all with mass, give levels 0, 3000, 3000 and 6000, hence two storeys.
std::expected<std::size_t, std::string> storey_count(const KELD& model, const SeismicAnalysisSettings& settings) {
  const Heights heights(model.analysis.options);
  const double lowest = lowest_height(model.model, heights);
  const RuntimeState& runtime = model.runtime;
  std::unordered_set<std::uint32_t> carrying;
  if (settings.include_structural_mass) {
    for (const NodalMass& m : model.model.nodal_masses) {
      if (m.mass > 0.0) carrying.insert(m.node);
    }
  }
  if (!settings.mass_sources.empty()) {
    const auto n = static_cast<std::size_t>(assembly::number_of_dofs(model));
    std::expected<Eigen::VectorXd, std::string> sources = source_mass_diagonal(model, settings.mass_sources, n);
    if (!sources) return std::unexpected(std::move(sources.error()));
    for (const Node& node : model.model.nodes) {
      // The value at the node's first DOF decides whether the sources give it mass; a node outside
      // the layout is passed over.
      const std::optional<std::uint64_t> first = dof_layout::node_dofs_within(node.id, n);
      if (first && (*sources)(static_cast<Eigen::Index>(*first)) > 0.0) carrying.insert(node.id);
    }
  }
  std::vector<long long> levels;
  levels.reserve(carrying.size());
  for (const Node& n : model.model.nodes) {
    if (!carrying.contains(n.id)) continue;
    // Generated nodes between floors would otherwise count as storeys and could lift the count
    // past the bound of two in correction_factor.
    if (runtime.generated_plate_node_ids.contains(n.id) || runtime.generated_split_node_ids.contains(n.id)) continue;
    // Millimetres when lengths are metres; std::llround rounds halves away
    // from zero. The lowest level is the ground's, not a storey.
    const long long level = std::llround((heights.of(n) - lowest) / 0.001);
    if (level > 0) levels.push_back(level);
  }
  // std::ranges::unique drops adjacent duplicates alone, so the levels must be sorted first.
  std::ranges::sort(levels);
  const auto distinct = std::ranges::unique(levels);
  levels.erase(distinct.begin(), distinct.end());
  return levels.size();
}

// Picks the mode with the largest squared product of r and M·φ, so the sign of a mode shape does
// not matter: products 0.5, −3 and 2 give 0.25, 9 and 4, and the second mode wins. Nothing is
// divided by a modal mass, so the comparison needs modes scaled alike. On a tie the earlier mode
// stays.
std::optional<std::size_t> fundamental_mode(std::span<const SeismicMode> modes, const Eigen::VectorXd& r) {
  if (modes.empty()) return std::nullopt;
  std::size_t chosen = 0;
  // Starting below zero lets a mode with a product of exactly 0 be chosen.
  double largest = -1.0;
  for (std::size_t k = 0; k < modes.size(); ++k) {
    const double gamma = r.dot(modes[k].mass_times_mode);
    const double gamma_squared = gamma * gamma;
    if (gamma_squared > largest) {
      largest = gamma_squared;
      chosen = k;
    }
  }
  return chosen;
}

// Without modes the period is 0, and the base shear is then read from the spectrum at period 0.
double fundamental_period(std::span<const SeismicMode> modes, const Eigen::VectorXd& r) {
  const std::optional<std::size_t> mode = fundamental_mode(modes, r);
  return mode ? modes[*mode].period : 0.0;
}

// The reduction needs a corner period, more than two storeys and a period of at most twice the
// corner. With a corner of 0.5, three storeys and a period of 0.8 give 0.85; two storeys, or a
// period of 1.1, give 1.0.
double correction_factor(const ResponseSpectrum& spectrum, double t1, std::size_t storeys) {
  const std::optional<double> tc = seismic::corner_period_tc(spectrum);
  return tc && storeys > 2 && t1 <= 2.0 * *tc ? 0.85 : 1.0;
}

// Spreads the base shear in proportion to mass times height, scaled so that r·f equals the base
// shear. Masses of 10 at heights 3 and 6 with a shear of 90 have a moment of 90, so the forces are
// 30 and 60.
Eigen::VectorXd lateral_load_vector(const Eigen::VectorXd& r, const Eigen::VectorXd& mass_times_r,
                                    const Eigen::VectorXd& heights, double base_shear) {
  const Eigen::VectorXd carried = r.cwiseProduct(mass_times_r);  // the mass of each DOF along the direction
  const double total = carried.sum();
  const double moment = carried.dot(heights);
  Eigen::VectorXd f = Eigen::VectorXd::Zero(r.size());
  if (std::abs(moment) >= 1e-12) {
    f = (base_shear / moment) * mass_times_r.cwiseProduct(heights);
  } else if (total > 0.0) {
    f = (base_shear / total) * mass_times_r;
  }
  // Only the DOFs the ground motion moves are loaded.
  for (Eigen::Index j = 0; j < r.size(); ++j) {
    // A mass matrix with coupling terms can make M·r nonzero where r is 0. Clearing those entries
    // leaves r·f unchanged, since they add nothing to it.
    if (r(j) == 0.0) f(j) = 0.0;
  }
  return f;
}

// Gives the DOFs of a node, rotations included, that node's height above the lowest one. The
// rotations do no harm: lateral_load_vector clears the load wherever r is 0.
Eigen::VectorXd dof_heights(const KELD& model) {
  const std::shared_ptr<const dof_layout::DofLayout> layout = assembly::cached_layout(model);
  const Heights heights(model.analysis.options);
  const double lowest = lowest_height(model.model, heights);
  Eigen::VectorXd z = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(layout->number_of_dofs()));
  // Indexed by node id; ids start at 1, hence the extra slot. Ids without a node keep height 0.
  std::vector<double> of_node(layout->node_dofs() / dof_layout::kNodeDofCount + 1, 0.0);
  for (const Node& n : model.model.nodes) {
    const std::optional<std::uint64_t> first = dof_layout::node_dofs_within(n.id, layout->node_dofs());
    if (!first) continue;
    of_node[n.id] = heights.of(n) - lowest;
    z.segment(static_cast<Eigen::Index>(*first), dof_layout::kNodeDofCount).setConstant(of_node[n.id]);
  }
  // Released DOFs lie outside the node blocks, so they take their height from the table the first
  // pass filled.
  for (const dof_layout::ReleasedDof& extra : layout->released()) {
    if (extra.node_id < of_node.size()) z(static_cast<Eigen::Index>(extra.index)) = of_node[extra.node_id];
  }
  return z;
}

std::expected<LateralForceResults, std::string> seismic_lateral_force(const KELD& model,
                                                                      const SeismicAnalysisSettings& settings,
                                                                      const sparse::SparseMatrix& mass,
                                                                      std::span<const SeismicMode> modes,
                                                                      const modal::DynamicOperator* static_operator) {
  const auto n = static_cast<std::size_t>(assembly::number_of_dofs(model));
  // A mass matrix of another size is a caller's mistake, so it throws instead of returning an
  // error as the failures of the analysis do.
  if (mass.nrows() != n || mass.ncols() != n) {
    throw std::logic_error(
        fmt::format("The seismic mass matrix is {} × {}; the DOF layout has {} DOFs.", mass.nrows(), mass.ncols(), n));
  }
  std::expected<std::size_t, std::string> storeys = storey_count(model, settings);
  if (!storeys) return std::unexpected(std::move(storeys.error()));
  const Eigen::VectorXd heights = dof_heights(model);
  const solver_state::SolverState clean;  // the structure as modelled, as the eigen analyses see it

  LateralForceResults out;
  std::vector<Results> combined_inputs;
  for (const SeismicDirection direction :
       analysed_directions(settings, model.analysis.options.gravity_direction)) {
    const ResponseSpectrum& spectrum = settings.spectrum_for(direction);
    const Eigen::VectorXd r = influence_vector(model, direction);
    const Eigen::VectorXd mass_times_r = sparse::spmm_sparse_dense(mass, r).col(0);
    const double total_mass = r.dot(mass_times_r);
    const double t1 = fundamental_period(modes, r);
    // Base shear is the spectral value times the moving mass times the correction: 2.0 × 100 ×
    // 0.85 = 170.
    const double base_shear = seismic::sd(spectrum, t1) * total_mass * correction_factor(spectrum, t1, *storeys);
    const Eigen::VectorXd f = lateral_load_vector(r, mass_times_r, heights, base_shear);

    auto solved = solve_static(model, f, static_operator);
    if (!solved) return std::unexpected(std::move(solved.error()));
    const support_utils::SupportReactionMap no_support_forces;
    const hinge_and_release_operations::HingeForceMap no_hinge_forces;
    // Receives the load and active set of the solve, so that the reactions balance these
    // displacements. Without an operator the support and hinge force maps are empty.
    auto reactions = reactions::compose_support_reactions_under_load_vector(
        model, clean, f, solved->u, solved->active,
        static_operator != nullptr ? static_operator->support_forces : no_support_forces,
        static_operator != nullptr ? static_operator->hinge_forces : no_hinge_forces);
    if (!reactions) return std::unexpected(std::move(reactions.error()));
    auto result = results::build_results_only(model, clean, fmt::format("Seismic lateral {}", direction), std::nullopt,
                                              solved->u, reactions->reactions, solved->active,
                                              std::move(reactions->member_results));
    if (!result) return std::unexpected(std::move(result.error()));

    // Copied here because the result is moved into the direction's row below; swapping the two
    // would combine emptied results.
    combined_inputs.push_back(*result);
    SeismicDirectionResult row;
    row.direction = direction;
    row.base_shear = base_shear;
    row.total_seismic_mass = total_mass;
    // The base shear uses the whole mass along the direction, so the ratio is 1 by construction.
    row.participating_mass_ratio = 1.0;
    row.combined = std::move(*result);
    out.per_direction.push_back(std::move(row));
  }
  out.combined =
      combine_seismic_directional(combined_inputs, settings.directional_combination, "Seismic lateral combined");
  return out;
}

}  // namespace keld::seismic_analysis
