/*
 * Checks that rigid links can be eliminated from a linear system and the full solution recovered
 * afterwards. A document is assembled into K, the elimination supplies the transform C, and K and
 * f are reduced to CᵀKC and Cᵀf. The small system is then solved and its solution expanded back to
 * all DOFs, where it is compared with beam formulas. The other tests cover when the elimination
 * applies, the strategy that leaves the system unchanged, errors in the link graph, and the
 * sparsity of a long row of beams.
 */
#include "analysis/rigid_links/rigid_elimination.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include "analysis/assembly/global_stiffness.h"
#include "support/builders.h"
#include "support/matrix_checks.h"

namespace keld::rigid_links {
namespace rigid_elimination_test {

using test::member;
using test::node;

// Throws on failure, so a broken assembly ends the test with its own message instead of a
// comparison against an empty matrix.
sparse::SparseMatrix stiffness(const KELD& doc) {
  const auto k = assembly::assemble_global_stiffness_matrix_sparse(doc, {});
  if (!k) throw std::runtime_error("assembly failed: " + k.error());
  return *k;
}

// For tests that expect success. The one that expects an error calls the builder directly, since
// this helper would turn the error into an exception.
RigidElimination eliminate(const KELD& doc, const std::vector<std::uint64_t>& zero_energy = {}) {
  auto e = build_rigid_elimination_partial_using_hinges(doc, zero_energy);
  if (!e) throw std::runtime_error(e.error());
  return *e;
}

// Rows of C list only their stored entries, so the dense copy has to start from zero.
Eigen::MatrixXd dense_c(const rigid_graph::RigidTransform& c) {
  Eigen::MatrixXd d = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(c.nrows()), static_cast<Eigen::Index>(c.ncols()));
  for (std::uint64_t i = 0; i < c.nrows(); ++i) {
    for (const auto& e : c.row(i)) d(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(e.col)) = e.value;
  }
  return d;
}

// The reduced indices of the given full DOFs that were retained.
std::vector<int> reduced_of(const RigidElimination& e, const std::vector<std::uint64_t>& full) {
  // Eliminated DOFs are skipped without notice, so the result can be shorter than the input. A
  // caller that needs all of them has to check the size.
  std::vector<int> out;
  for (std::uint64_t d : full) {
    if (const auto it = e.full_to_reduced.find(d); it != e.full_to_reduced.end()) out.push_back(static_cast<int>(it->second));
  }
  return out;
}

// Cantilever 1–2 of length L along X, clamped at 1, with a rigid arm 2–3 of
// length a along X and P in −Y at 3.
struct Cantilever {
  // These lengths repeat the node coordinates below, 3.0 and 3.0 + 1.2 = 4.2, and must change
  // together with them, because the closed form uses them.
  double length = 3.0;
  double arm = 1.2;
  double load = 10e3;
  KELD doc = test::document({node(1), node(2, 3.0), node(3, 4.2)},
                            {member(1, 1, 2), member(2, 2, 3, MemberType::Rigid)});
};

TEST(RigidLinks, NeedsTheEliminationOnlyForRigidMembersUnderLinearMpc) {
  Cantilever c;
  EXPECT_TRUE(needs_dense_rigid_path(c.doc));
  // The rigid member is still in the document; changing the strategy alone turns the elimination
  // off.
  c.doc.analysis.options.rigid_strategy = RigidStrategy::RigidMember;
  EXPECT_FALSE(needs_dense_rigid_path(c.doc));
  const KELD plain = test::document({node(1), node(2, 3.0)}, {member(1, 1, 2)});
  EXPECT_FALSE(needs_dense_rigid_path(plain));
}

TEST(RigidLinks, CantileverWithRigidArmMatchesClosedFormAndDenseReduction) {
  const Cantilever c;
  const sparse::SparseMatrix k = stiffness(c.doc);
  const RigidElimination e = eliminate(c.doc);
  // Three nodes with 7 DOFs give 21 rows. Node 3 follows node 2 through the arm, so its 7 DOFs
  // drop out and 14 columns remain.
  ASSERT_EQ(e.C.nrows(), 21u);
  ASSERT_EQ(e.C.ncols(), 14u);

  Eigen::VectorXd f = Eigen::VectorXd::Zero(21);
  // Row 15 is the Y displacement of node 3, which is eliminated. The load therefore reaches the
  // reduced system only through Cᵀ, as a force and a moment P·a at node 2.
  f[7 * 2 + 1] = -c.load;
  const ReducedSystem r = reduce_system_sparse_internal(k, f, e);

  // The same reduction formed densely.
  const Eigen::MatrixXd cd = dense_c(e.C);
  const Eigen::MatrixXd kd = test::to_dense(k);
  const Eigen::MatrixXd want = cd.transpose() * kd * cd;
  const Eigen::MatrixXd got = test::to_dense(r.k);
  EXPECT_LT((got - want).cwiseAbs().maxCoeff(), 1e-14 * want.cwiseAbs().maxCoeff());
  EXPECT_LT((r.f - cd.transpose() * f).cwiseAbs().maxCoeff(), 1e-12);

  // Clamp node 1 (and the warping of node 2, which the plain section leaves
  // without stiffness) and solve the small reduced system densely.
  std::vector<int> held = reduced_of(e, {0, 1, 2, 3, 4, 5, 6, 13});
  // All eight must have been retained; a missing one would leave the reduced system without part
  // of its clamp.
  ASSERT_EQ(held.size(), 8u);
  const Eigen::VectorXd ur = test::solve_held(got, held, r.f);
  const Eigen::VectorXd u = expand_solution(e, ur);
  ASSERT_EQ(u.size(), 21);

  const double ei = test::kE * test::kIz;
  const double l = c.length;
  const double a = c.arm;
  // The beam's tip carries P and the moment P·a, so it sinks by (P/EI)(l³/3 + a·l²/2) and turns by
  // (P/EI)(l²/2 + a·l). The arm adds a times that turn. With l = 3 and a = 1.2 this is 14.4 + 1.2
  // · 8.1 = 24.12, times P/EI.
  const double dy3 = -(c.load / ei) * (l * l * l / 3.0 + a * l * l + a * a * l);
  EXPECT_LT(test::rel(u[7 * 2 + 1], dy3), 1e-9) << u[15] << " vs " << dy3;
  // The arm turns with the beam's tip.
  EXPECT_EQ(u[7 * 2 + 5], u[7 * 1 + 5]);
  EXPECT_LT(test::rel(u[7 * 1 + 5], -(c.load / ei) * (l * l / 2.0 + a * l)), 1e-9);
}

TEST(RigidLinks, RigidMemberStrategyIsTheIdentity) {
  Cantilever c;
  c.doc.analysis.options.rigid_strategy = RigidStrategy::RigidMember;
  // A list of zero-energy DOFs is passed on purpose: under this strategy it must not remove
  // anything.
  const RigidElimination e = eliminate(c.doc, {5, 6});
  EXPECT_TRUE(e.C.is_identity());
  EXPECT_EQ(e.C.nrows(), 21u);
  EXPECT_EQ(e.full_to_reduced.size(), 21u);
  const sparse::SparseMatrix k = stiffness(c.doc);
  const Eigen::MatrixXd f = Eigen::MatrixXd::Constant(21, 1, 2.0);
  const ReducedSystem r = reduce_system_sparse_internal(k, f, e);
  // Compared exactly, since an identity transform must hand K and f through without any round-off.
  EXPECT_EQ(r.k, k);
  EXPECT_EQ(r.f, f);
  EXPECT_EQ(expand_solution(e, f), f);
}

TEST(RigidLinks, GraphErrorsPassUnchanged) {
  // The three links close a triangle 1–2–3, so one node would be reached from its master by two
  // paths.
  KELD doc = test::document({node(1), node(2, 1.0), node(3, 0.0, 1.0)},
                            {member(10, 1, 2, MemberType::Rigid), member(11, 2, 3, MemberType::Rigid),
                             member(12, 1, 3, MemberType::Rigid)});
  auto e = build_rigid_elimination_partial_using_hinges(doc, {});
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error(), "Rigid cycle detected involving node 3.");

  // Member 2 starts and ends at node 2, so the link has no length.
  doc.model.members = {member(1, 1, 2), member(2, 2, 2, MemberType::Rigid)};
  e = build_rigid_elimination_partial_using_hinges(doc, {});
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error(), "Rigid member 2 has zero length.");
}

TEST(RigidLinks, LargeFrameStaysSparse) {
  // 3000 beams in a row with one rigid link at the end: C keeps at most
  // three entries a row and K_r about as many entries as K, where a dense
  // reduction would hold 21000² values.
  const std::uint32_t n = 3001;
  std::vector<Node> nodes;
  std::vector<Member> members;
  for (std::uint32_t i = 1; i <= n; ++i) nodes.push_back(node(i, 0.5 * i));
  // The last beam is i = 2999, between nodes 2999 and 3000. The pair 3000–3001 is left to the
  // rigid link.
  for (std::uint32_t i = 1; i + 1 < n; ++i) members.push_back(member(i, i, i + 1));
  members.push_back(member(n, n - 1, n, MemberType::Rigid));
  const KELD doc = test::document(nodes, members);
  const sparse::SparseMatrix k = stiffness(doc);
  const RigidElimination e = eliminate(doc);
  EXPECT_EQ(e.C.ncols(), 7u * (n - 1));
  // A translation of the linked node is the master's own translation plus at most two rotation
  // terms, which gives the three entries.
  EXPECT_LE(e.C.nnz(), 3u * e.C.nrows());
  const ReducedSystem r = reduce_system_sparse_internal(k, Eigen::VectorXd::Ones(7 * n), e);
  EXPECT_EQ(r.k.nrows(), 7u * (n - 1));
  // Folding the last node onto its neighbour must not fill in the matrix.
  EXPECT_LE(r.k.nnz(), k.nnz());
  EXPECT_EQ(r.f.rows(), 7 * (n - 1));
}

}  // namespace rigid_elimination_test
}  // namespace keld::rigid_links
