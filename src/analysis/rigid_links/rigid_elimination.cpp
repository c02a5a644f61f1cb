/*
 * Turns a document into its elimination matrix C and applies that matrix on both sides of a solve.
 * A caller builds the elimination first, reduces operator and loads with it, solves, and then
 * passes the same elimination to the expansion, because the numbering of the retained DOFs has a
 * meaning only together with that C.
 */
#include "analysis/rigid_links/rigid_elimination.h"

#include <algorithm>
#include <vector>

#include "analysis/assembly/document_layout.h"
#include "functions/rigid_graph/rigid_graph.h"
#include "models/keld/model_features.h"

namespace keld::rigid_links {

bool needs_dense_rigid_path(const KELD& doc) {
  return doc.analysis.options.rigid_strategy == RigidStrategy::LinearMpc && has_whole_links(doc.model);
}

std::expected<RigidElimination, std::string> build_rigid_elimination_partial_using_hinges(
    const KELD& doc, std::span<const std::uint64_t> zero_energy, rigid_graph::LinkForcesWork work) {
  const std::uint64_t n_full = assembly::number_of_dofs(doc);
  // The identity is returned before a graph is built, so no graph error can arise under this
  // strategy, and `zero_energy` and `work` have no effect.
  if (doc.analysis.options.rigid_strategy == RigidStrategy::RigidMember) {
    return rigid_graph::identity_elimination(n_full);
  }
  auto graph = rigid_graph::RigidGraph::build(doc.model, rigid_graph::LinkSet::Whole);
  if (!graph) return std::unexpected(std::move(graph.error()));

  std::vector<std::uint32_t> node_ids;
  node_ids.reserve(doc.model.nodes.size());
  for (const Node& n : doc.model.nodes) node_ids.push_back(n.id);
  return rigid_graph::build_elimination(*graph, node_ids, n_full, zero_energy, work);
}

ReducedSystem reduce_system_sparse_internal(const sparse::SparseMatrix& k, const Eigen::MatrixXd& f,
                                            const RigidElimination& elimination) {
  return {elimination.C.congruence(k), elimination.C.transpose_times(f)};
}

Eigen::MatrixXd expand_solution(const RigidElimination& elimination, const Eigen::MatrixXd& u_r) {
  return elimination.C.times(u_r);
}

}  // namespace keld::rigid_links
