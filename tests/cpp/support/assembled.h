#pragma once
// The document's global stiffness in dense form, and the global DOFs of nodes.

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "analysis/assembly/global_stiffness.h"
#include "functions/dof_layout/node_dof_index.h"
#include "support/matrix_checks.h"

namespace keld::test {

// The sparse global stiffness (every member engaged) in dense form. An
// assembly error throws, so the test fails with its text.
inline Eigen::MatrixXd assembled(const KELD& doc, const assembly::ActiveMap& active = {}) {
  const auto k = assembly::assemble_global_stiffness_matrix_sparse(doc, active);
  if (!k) throw std::runtime_error("assembly failed: " + k.error());
  return to_dense(*k);
}

// The seven global DOFs of node `id`.
inline std::vector<int> node_dofs(std::uint32_t id) {
  std::vector<int> d;
  for (int c = 0; c < 7; ++c) d.push_back(static_cast<int>(dof_layout::node_dof_start(id)) + c);
  return d;
}

// The DOFs of several nodes, one list.
inline std::vector<int> nodes_dofs(std::initializer_list<std::uint32_t> ids) {
  std::vector<int> d;
  for (std::uint32_t id : ids) {
    const std::vector<int> n = node_dofs(id);
    d.insert(d.end(), n.begin(), n.end());
  }
  return d;
}

}  // namespace keld::test
