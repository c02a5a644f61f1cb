// Building results records with member recovery, stored and not stored.
#include "analysis/results/build_results.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/builders.h"

namespace keld::results {
namespace build_results_test {

using test::document;
using test::member;
using test::node;

// Three nodes at seven DOFs each give the tests below vectors of 21 entries. Member 1 runs along X
// and member 2 along Z, sharing node 2. No load case is added here, so the ids passed when
// building results are only labels for the records.
KELD two_member_frame() {
  KELD doc = document({node(1), node(2, 3.0), node(3, 3.0, 0.0, 2.0)}, {member(1, 1, 2), member(2, 2, 3)});
  NodalSupport s;
  s.id = 1;
  doc.model.nodal_supports = {s};
  doc.model.nodes[0].nodal_support = 1;
  return doc;
}

TEST(BuildResults, StoredRecordsRecoverMemberResults) {
  KELD doc = two_member_frame();
  Eigen::VectorXd u = Eigen::VectorXd::Zero(21);
  // Node 2's block starts at index 7 and offset 2 is its Z translation, so index 9 must come back
  // as dz of node 2.
  u[7 + 2] = -1.0e-3;
  const Eigen::VectorXd r = Eigen::VectorXd::Zero(21);

  auto stored = build_and_store_results(doc, {}, "LC", ResultType::load_case(1), u, r, {}, SolvedAs{});
  ASSERT_TRUE(stored.has_value()) << stored.error();
  EXPECT_EQ(stored->get().member_results.size(), 2U);
  EXPECT_EQ(stored->get().displacement_nodes.at(2).dz, -1.0e-3);
  // An empty map passed here still counts as given: it suppresses recovery, whereas leaving the
  // argument out, as above, recovers both members. The name "LC" is reused on purpose, to show
  // that the second record gets a suffix.
  auto again = build_and_store_results(doc, {}, "LC", ResultType::load_case(2), u, r, {}, SolvedAs{}, MemberResultMap{});
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->get().name, "LC (2)");
  EXPECT_TRUE(again->get().member_results.empty());  // the caller's, as given
  ASSERT_TRUE(doc.results.has_value());
  EXPECT_EQ(doc.results->loadcases.size(), 2U);

  // The bare id 7 is taken as a combination. Members are recovered as in the storing call, but the
  // record goes only to the caller, so the bundle's combinations stay empty.
  const auto only = build_results_only(doc, {}, "C", 7, u, r, {});
  ASSERT_TRUE(only.has_value()) << only.error();
  EXPECT_EQ(only->result_type, ResultType::load_combination(7));
  EXPECT_EQ(only->member_results.size(), 2U);
  EXPECT_TRUE(doc.results->loadcombinations.empty());
}

// A NaN anywhere in u: the error names the result, nothing is stored, and a
// document without a bundle stays without one.
TEST(BuildResults, NonFiniteDisplacementsStoreNothing) {
  KELD doc = two_member_frame();
  Eigen::VectorXd u = Eigen::VectorXd::Zero(21);
  // The last entry, 2 * 7 + 6, is node 3's seventh DOF, beyond its translations and rotations, so
  // a check of those six alone would miss it.
  u[20] = std::numeric_limits<double>::quiet_NaN();
  const auto failed = build_and_store_results(doc, {}, "Snow", ResultType::load_case(1), u, u, {}, SolvedAs{});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(),
            "non_finite_solution: displacement vector for 'Snow' contains NaN/Inf \u2014 the system is singular or "
            "numerically degenerate");
  EXPECT_FALSE(doc.results.has_value());
  EXPECT_FALSE(build_results_only(doc, {}, "Snow", 1, u, u, {}).has_value());
}

}  // namespace build_results_test
}  // namespace keld::results
