/*
 * Carries eigenproblems of models with rigid links through the elimination of the slave DOFs, and
 * builds the geometric stiffness of the links themselves. The result of eigen_elimination is meant
 * for smallest_eigenpairs_of_model, where an empty optional selects the plain solve on the full
 * matrices. reference_link_geometric_stiffness tests the same condition on its own and returns a
 * matrix over the full layout, so it has to be added before the congruence with C. The model is
 * read and not changed, and failures come back as strings.
 */
#include "analysis/eigen_analysis/eliminated_links.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "analysis/constraints/constrained_dofs.h"
#include "analysis/constraints/reduced_boundary_conditions.h"
#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/element_assembly.h"
#include "analysis/rigid_links/rigid_elimination.h"
#include "analysis/second_order/internal_forces.h"
#include "analysis/solver_state/solver_state.h"
#include "functions/rigid_graph/link_geometric_stiffness.h"
#include "functions/rigid_graph/rigid_graph.h"
#include "functions/support_utils/support_springs.h"

namespace keld::eigen_analysis {

std::expected<std::optional<rigid_graph::RigidElimination>, std::string> eigen_elimination(const KELD& model) {
  // An empty optional is a success that means "no elimination", distinct from the error branch
  // below.
  if (!rigid_links::needs_dense_rigid_path(model)) return std::optional<rigid_graph::RigidElimination>();
  // The DOFs nothing stiffens or supports are dropped, as in a static
  // solve: the eigen solver would otherwise meet them as zero pivots.
  const constraints::DofSet zero = constraints::detect_zero_energy_dofs(model);
  std::vector<std::uint64_t> zero_energy(zero.begin(), zero.end());
  // Ascending order makes the list independent of how the set iterates.
  std::ranges::sort(zero_energy);
  auto elimination = rigid_links::build_rigid_elimination_partial_using_hinges(model, zero_energy);
  if (!elimination) return std::unexpected(std::move(elimination.error()));
  return std::optional<rigid_graph::RigidElimination>(std::move(*elimination));
}

std::expected<eigen::EigenSolution, std::string> smallest_eigenpairs_of_model(
    const KELD& model, const std::optional<rigid_graph::RigidElimination>& elimination, const sparse::SparseMatrix& k,
    const sparse::SparseMatrix& b, std::span<const std::uint64_t> constrained, std::size_t count, double tolerance,
    std::uint32_t max_iterations) {
  // `constrained` numbers full DOFs, so it fits K and B here; past this point the variables are
  // the reduced ones and those numbers would point at others.
  if (!elimination) return eigen::smallest_eigenpairs(k, b, constrained, count, tolerance, max_iterations);

  const rigid_graph::RigidTransform& c = elimination->C;
  // Not const: the supports are written into K_r below, while B_r stays as the congruence gives
  // it.
  sparse::SparseMatrix k_r = c.congruence(k);
  const sparse::SparseMatrix b_r = c.congruence(b);
  // The supports change only the matrix: their targets are zero.
  Eigen::VectorXd unused_load = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(k_r.nrows()));
  std::expected<std::vector<constraints::ConstraintEvent>, std::string> events =
      constraints::apply_boundary_conditions_reduced(model, c, elimination->full_to_reduced, k_r, unused_load);
  if (!events) return std::unexpected(std::move(events.error()));
  std::vector<std::uint64_t> fixed = constraints::exactly_fixed_variables(*events);
  std::ranges::sort(fixed);
  // unique drops adjacent duplicates alone, hence the sort before it: 7, 3, 7 becomes 3, 7, 7 and
  // then 3, 7.
  fixed.erase(std::ranges::unique(fixed).begin(), fixed.end());

  std::expected<eigen::EigenSolution, std::string> solution =
      eigen::smallest_eigenpairs(k_r, b_r, fixed, count, tolerance, max_iterations);
  if (!solution) return solution;
  for (eigen::EigenPair& pair : solution->pairs) {
    // Replaces the reduced vector by the longer full one; λ needs no conversion, as the congruence
    // keeps it.
    pair.vector = rigid_links::expand_solution(*elimination, pair.vector).col(0);
  }
  return solution;
}

// An eliminated link has no stiffness from which to read its force. The force follows from
// equilibrium instead: what `f` leaves over after the internal forces of the members and springs
// must pass through the links. `state` therefore has to be the state solved for this same `f`.
std::expected<std::optional<sparse::SparseMatrix>, std::string> reference_link_geometric_stiffness(
    const KELD& model, const Eigen::VectorXd& f, const ReferenceState& state) {
  if (!rigid_links::needs_dense_rigid_path(model)) return std::optional<sparse::SparseMatrix>();
  std::expected<rigid_graph::RigidGraph, std::string> graph =
      rigid_graph::RigidGraph::build(model.model, rigid_graph::LinkSet::Whole);
  if (!graph) return std::unexpected(std::move(graph.error()));
  // The reference state is first order: the internal forces without their
  // geometric terms, every one-way support engaged, as the state was solved.
  const support_utils::ReleasedDofs all_engaged;
  const dof_layout::AssemblyContext context = assembly::assembly_context(model);
  // Evaluated with the state's own active map, forces and hinge secants, and its span loads at
  // factor 1.0; with others, the difference `f - f_members` would contain an imbalance that is no
  // link force.
  std::expected<Eigen::VectorXd, std::string> f_members =
      second_order::compute_internal_force_vector_with_forces_and_hinges_ctx(
          model, context, state.displacement, state.active_map, false, state.support_forces, state.hinge_forces,
          state.hinge_state, all_engaged, solver_state::SolverState{}.self_weight_factor,
          {&state.span_forces, 1.0});
  if (!f_members) return std::unexpected(std::move(f_members.error()));
  const elements::MemberElementOptions options = assembly::member_stiffness_options(model);
  const rigid_graph::HeldComponents held =
      support_utils::rigidly_held_components(model.model, graph->supported_nodes(), all_engaged);
  // The eigen analyses leave no axis out, for the members' terms neither.
  const std::vector<rigid_graph::LinkGeometricStiffness> links = rigid_graph::link_geometric_stiffness(
      *graph, f - *f_members, held, options.axial_force_cut_off, {});
  if (links.empty()) return std::optional<sparse::SparseMatrix>();
  const auto n = static_cast<std::size_t>(f.size());
  // Room for nine entries per link, 36 for four links.
  sparse::SparseAssembler assembler = sparse::SparseAssembler::with_capacity(n, 9 * links.size());
  rigid_graph::assemble_links(links, assembler);
  return std::optional<sparse::SparseMatrix>(assembler.to_csc());
}

}  // namespace keld::eigen_analysis
