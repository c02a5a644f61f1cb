#pragma once
// Small documents for the global-assembly tests, the assembled matrices in
// dense form, and the dense solve of K_ff u_f = f_f with held DOFs removed.
//
// Documents are filled record by record in SI units (the working copy's
// units: roll angles in radians). One steel and one IPE 300-like section
// (id 1) serve most tests; its shear areas differ so that a swapped pairing
// of a_sy / a_sz with the bending planes shows.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "functions/elements/element_test_support.h"
#include "functions/sparse/sparse_matrix.h"
#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/global_stiffness.h"

namespace keld::assembly_testing {

constexpr double kE = 2.1e11;     // Pa
constexpr double kG = 8.1e10;     // Pa
constexpr double kA = 5.38e-3;    // m²
constexpr double kIy = 8.356e-5;  // m⁴, x–z plane
constexpr double kIz = 6.04e-6;   // m⁴, x–y plane
constexpr double kJ = 2.0e-7;     // m⁴
constexpr double kIw = 1.25e-7;   // m⁶
constexpr double kAsy = 2.57e-3;  // m², x–z plane (Vz), with I_y
constexpr double kAsz = 3.2e-3;   // m², x–y plane (Vy), with I_z

inline Node node(std::uint32_t id, double x, double y, double z) { return Node{id, x, y, z, {}}; }

inline Material steel(std::uint32_t id = 1) {
  Material m;
  m.id = id;
  m.name = "steel";
  m.e_mod = kE;
  m.g_mod = kG;
  m.density = 7850.0;
  return m;
}

// The plain section: no shear areas, no warping, shear centre at the centroid.
inline Section plain_section(std::uint32_t id = 1, std::uint32_t material = 1) {
  Section s;
  s.id = id;
  s.name = "IPE 300";
  s.material = material;
  s.area = kA;
  s.i_y = kIy;
  s.i_z = kIz;
  s.j = kJ;
  return s;
}

inline Member make_member(std::uint32_t id, std::uint32_t start, std::uint32_t end,
                     MemberType type = MemberType::Normal, std::optional<std::uint32_t> section = 1) {
  Member m;
  m.id = id;
  m.start_node_id = start;
  m.end_node_id = end;
  m.member_type = type;
  m.section = section;
  return m;
}

// Steel and the plain section, with the given nodes and members.
inline KELD document(std::vector<Node> nodes, std::vector<Member> members) {
  KELD doc;
  doc.model.nodes = std::move(nodes);
  doc.model.members = std::move(members);
  doc.model.materials = {steel()};
  doc.model.sections = {plain_section()};
  return doc;
}

// A dense copy of a sparse matrix, entry for entry (no symmetrisation, so an
// unsymmetric assembly shows).
inline Eigen::MatrixXd to_dense(const sparse::SparseMatrix& k) {
  Eigen::MatrixXd d = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(k.nrows()), static_cast<Eigen::Index>(k.ncols()));
  for (std::size_t c = 0; c < k.ncols(); ++c) {
    const auto rows = k.col_rows(c);
    const auto values = k.col_values(c);
    for (std::size_t p = 0; p < rows.size(); ++p) {
      d(static_cast<Eigen::Index>(rows[p]), static_cast<Eigen::Index>(c)) += values[p];
    }
  }
  return d;
}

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
  for (int c = 0; c < 7; ++c) d.push_back(7 * static_cast<int>(id - 1) + c);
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

// u with the `held` DOFs at zero and K_ff u_f = f_f on the others.
inline Eigen::VectorXd solve_held(const Eigen::MatrixXd& k, const std::vector<int>& held, const Eigen::VectorXd& f) {
  return elements::testing::solve_clamped(k, held, f);
}

using elements::testing::rel;

}  // namespace keld::assembly_testing
