// The shared symbolic analysis for second-order combinations: made on the
// elastic stiffness with springs and every diagonal entry, shared by copies
// of the document, and absent when the stiffness cannot be assembled.
#include "analysis/second_order/combo_symbolic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "analysis/assembly/global_stiffness.h"
#include "functions/sparse/combo_symbolic.h"
#include "support/builders.h"

namespace keld::second_order {
namespace combo_symbolic_test {

// A clamped beam along X (nodes 1–2) with a spring under node 3 in Y, and a
// free node 4 that no member reaches: its DOFs have no stiffness and so no
// stored diagonal of their own in K.
KELD sprung_beam() {
  KELD doc = test::document({test::node(1), test::node(2, 3.0), test::node(3, 6.0), test::node(4, 9.0)},
                            {test::member(1, 1, 2), test::member(2, 2, 3)});
  NodalSupport clamp;
  clamp.id = 1;
  NodalSupport spring;
  spring.id = 2;
  spring.y = SupportCondition{SupportConditionType::Spring, 2.5e5, std::nullopt};
  doc.model.nodal_supports = {clamp, spring};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[2].nodal_support = 2;
  return doc;
}

TEST(ComboSymbolicPrepass, AnalysesStiffnessWithSpringsAndFullDiagonal) {
  KELD doc = sprung_beam();
  precompute_shared_symbolic_cholesky(doc, {});
  ASSERT_TRUE(doc.runtime.combo_symbolic.combo_symbolic_pattern.has_value());
  ASSERT_NE(doc.runtime.combo_symbolic.combo_symbolic_cholesky, nullptr);

  const auto k = assembly::assemble_global_stiffness_matrix_sparse(doc, {});
  ASSERT_TRUE(k) << k.error();
  const std::size_t n = k->ncols();
  // Node 4 has no member: K itself lacks its diagonal, the analysed pattern
  // must not.
  EXPECT_EQ(k->col_ptr()[n], k->col_ptr()[n - 7]);

  std::vector<std::pair<std::size_t, double>> diagonal;
  for (std::size_t i = 0; i < n; ++i) diagonal.emplace_back(i, 1.0);
  const sparse::SparseMatrix tangent_like = sparse::sparse_add_diagonal(*k, diagonal);
  EXPECT_TRUE(std::ranges::equal(*doc.runtime.combo_symbolic.combo_symbolic_pattern, tangent_like.col_ptr()));
  EXPECT_TRUE(sparse::combo_symbolic_for(doc.runtime.combo_symbolic, tangent_like).has_value());
  EXPECT_FALSE(sparse::combo_symbolic_for(doc.runtime.combo_symbolic, *k).has_value());

  // Copies share the one analysis.
  const KELD copy = doc.clone();
  EXPECT_EQ(copy.runtime.combo_symbolic.combo_symbolic_cholesky.get(),
            doc.runtime.combo_symbolic.combo_symbolic_cholesky.get());
}

TEST(ComboSymbolicPrepass, FailingAssemblyStoresNothing) {
  KELD doc = sprung_beam();
  doc.model.members.push_back(test::member(3, 3, 4, MemberType::Truss, 99));
  precompute_shared_symbolic_cholesky(doc, {});
  EXPECT_FALSE(doc.runtime.combo_symbolic.combo_symbolic_pattern.has_value());
  EXPECT_EQ(doc.runtime.combo_symbolic.combo_symbolic_cholesky, nullptr);
}

}  // namespace combo_symbolic_test
}  // namespace keld::second_order
