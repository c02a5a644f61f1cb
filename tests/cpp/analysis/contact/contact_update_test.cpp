// The one-way support update from a solved state: reactions composed
// without clamping decide the release; errors leave the set alone.
#include "analysis/contact/contact_update.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/builders.h"

namespace keld::contact {
namespace contact_update_test {

using Type = SupportConditionType;

SupportCondition cond(Type type, std::optional<double> k = std::nullopt) { return {type, k, std::nullopt}; }

// A steel bar from node 1 (held) to node 2 at x = 2 m, whose X support is
// PositiveOnly (it can push the node towards +X, never pull it back).
KELD fixture() {
  KELD doc = test::document({test::node(1), test::node(2, 2.0)}, {test::member(1, 1, 2, MemberType::Truss)});
  NodalSupport held;
  held.id = 1;
  NodalSupport one_way;
  one_way.id = 2;
  one_way.x = cond(Type::PositiveOnly);
  doc.model.nodal_supports = {held, one_way};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 2;
  doc.analysis.load_cases = {LoadCase{}};
  doc.analysis.load_cases[0].id = 1;
  doc.analysis.load_cases[0].name = "G";
  return doc;
}

// A solved state: node 2 moved by dx along X (DOF 7 of 14).
solver_state::SolvedState solved(double dx) {
  solver_state::SolvedState state;
  state.displacements = Eigen::VectorXd::Zero(14);
  state.displacements[7] = dx;
  return state;
}

// A stretched bar pulls node 2 back: its support pushes (+EA δ / L, kept). A
// shortened bar pushes node 2 away: the support would have to pull, and it
// lifts off.
TEST(ContactUpdate, ReleasedWhereTheSupportWouldPull) {
  const double delta = 1e-4;  // N = E A δ / L ≈ 56 kN
  KELD doc = fixture();
  solver_state::SolverState state;
  auto changed = update_contact_after_solve(doc, state, solved(delta), ResultType::load_case(1), false);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_FALSE(*changed);
  EXPECT_TRUE(state.released_contact_dofs.empty());

  changed = update_contact_after_solve(doc, state, solved(-delta), ResultType::load_case(1), false);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_TRUE(*changed);
  EXPECT_EQ(state.released_contact_dofs, (decltype(state.released_contact_dofs){7}));

  // Released and penetrating the support side: back in contact.
  changed = update_contact_after_solve(doc, state, solved(-delta), ResultType::load_case(1), false);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_TRUE(*changed);
  EXPECT_TRUE(state.released_contact_dofs.empty());
}

TEST(ContactUpdate, ReactionErrorPassesUnchangedAndKeepsTheSet) {
  KELD doc = fixture();
  solver_state::SolverState state;
  doc.model.nodal_supports[0].rx = cond(Type::Spring, 0.0);
  state.released_contact_dofs = {7};
  const auto changed = update_contact_after_solve(doc, state, solved(-1e-4), ResultType::load_case(1), false);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "Support 1 rotation X Spring stiffness must be positive.");
  EXPECT_EQ(state.released_contact_dofs, (decltype(state.released_contact_dofs){7}));
}

}  // namespace contact_update_test
}  // namespace keld::contact
