// One-way supports: which DOFs they are, and how a solved state releases and
// re-engages them.
#include "analysis/contact/one_way_supports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "models/keld/model_features.h"
#include "support/builders.h"

namespace keld::contact {
namespace one_way_supports_test {

using Type = SupportConditionType;

SupportCondition cond(Type type) { return {type, std::nullopt, std::nullopt}; }

// Support 1: X PositiveOnly, Z NegativeOnly, warping PositiveOnly, the rest
// held. Support 2: RY NegativeOnly. Node 1 on support 1, node 2 on support 7
// (none such), node 3 on support 2, node 4 on support 1.
KELD fixture() {
  KELD doc = test::document({test::node(1), test::node(2, 1.0), test::node(3, 2.0), test::node(4, 3.0)},
                            {test::member(1, 1, 2), test::member(2, 2, 3), test::member(3, 3, 4)});
  NodalSupport s1;
  s1.id = 1;
  s1.x = cond(Type::PositiveOnly);
  s1.y = cond(Type::Fixed);
  s1.z = cond(Type::NegativeOnly);
  s1.warping_condition = cond(Type::PositiveOnly);
  NodalSupport s2;
  s2.id = 2;
  s2.ry = cond(Type::NegativeOnly);
  doc.model.nodal_supports = {s1, s2};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 7;
  doc.model.nodes[2].nodal_support = 2;
  doc.model.nodes[3].nodal_support = 1;
  return doc;
}

TEST(OneWaySupports, Presence) {
  KELD doc = fixture();
  EXPECT_TRUE(has_one_way_supports(doc.model));
  // The warping condition alone counts.
  doc.model.nodal_supports = {NodalSupport{}};
  doc.model.nodal_supports[0].warping_condition = cond(Type::NegativeOnly);
  EXPECT_TRUE(has_one_way_supports(doc.model));
  doc.model.nodal_supports[0].warping_condition = cond(Type::Spring);
  doc.model.nodal_supports[0].x = cond(Type::Free);
  EXPECT_FALSE(has_one_way_supports(doc.model));
  EXPECT_TRUE(one_way_contact_dofs(doc).empty());
}

TEST(OneWaySupports, DofsInNodeAndComponentOrder) {
  KELD doc = fixture();
  const std::vector<OneWayDof> want = {{0, 1}, {2, -1}, {6, 1}, {14 + 4, -1}, {21, 1}, {23, -1}, {27, 1}};
  EXPECT_EQ(one_way_contact_dofs(doc), want);
  // A node with id 0 owns no DOFs and gives none.
  doc.model.nodes.push_back(test::node(0, 9.0));
  doc.model.nodes.back().nodal_support = 1;
  EXPECT_EQ(one_way_contact_dofs(doc), want);
}

// Each row: one DOF of the fixture, its state before, its displacement and
// reaction, its state after.
TEST(OneWaySupports, ReleaseAndReengageAtTheExactThresholds) {
  struct Case {
    std::string what;
    std::uint64_t dof;
    bool released_before;
    double u;
    double r;
    bool released_after;
  };
  const double tol = 0.5;  // axial_slack 1
  const std::vector<Case> cases = {
      {"positive, reaction exactly -tol: stays", 0, false, 0.0, -tol, false},
      {"positive, reaction below -tol: released", 0, false, 0.0, std::nextafter(-tol, -1.0), true},
      {"negative, reaction exactly +tol: stays", 2, false, 0.0, tol, false},
      {"negative, reaction above +tol: released", 2, false, 0.0, std::nextafter(tol, 1.0), true},
      {"positive released, u exactly -1e-10: stays", 0, true, -1e-10, 0.0, true},
      {"positive released, u -2e-10: re-engaged", 0, true, -2e-10, 0.0, false},
      {"negative released, u +1e-10: stays", 2, true, 1e-10, 0.0, true},
      {"negative released, u +2e-10: re-engaged", 2, true, 2e-10, 0.0, false},
      {"released, pulling reaction: no test of the reaction", 0, true, 1.0, -100.0, true},
      {"engaged, penetrating: no test of the displacement", 0, false, -1.0, 0.0, false},
      {"warping is a one-way DOF too", 6, false, 0.0, -1.0, true},
      {"NaN reaction releases nothing", 0, false, 0.0, std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const Case& c : cases) {
    KELD doc = fixture();
    support_utils::ReleasedDofs released;
    doc.analysis.options.axial_slack = 1.0;
    if (c.released_before) released.insert(c.dof);
    Eigen::VectorXd u = Eigen::VectorXd::Zero(28);
    Eigen::VectorXd r = Eigen::VectorXd::Zero(28);
    u[static_cast<Eigen::Index>(c.dof)] = c.u;
    r[static_cast<Eigen::Index>(c.dof)] = c.r;
    EXPECT_EQ(update_released_one_way_dofs(doc, released, u, r), c.released_before != c.released_after) << c.what;
    EXPECT_EQ(released.contains(c.dof), c.released_after) << c.what;
  }
}

TEST(OneWaySupports, ToleranceFloorAndSeveralDofsAtOnce) {
  KELD doc = fixture();
  support_utils::ReleasedDofs released;
  doc.analysis.options.axial_slack = 0.0;
  EXPECT_EQ(contact_reaction_tolerance(doc), 1e-9);
  released = {21, 2};
  Eigen::VectorXd u = Eigen::VectorXd::Zero(28);
  Eigen::VectorXd r = Eigen::VectorXd::Zero(28);
  r[0] = -1.1e-9;   // released
  r[18] = 1.0e-9;   // NegativeOnly RY at exactly +tol: stays
  u[21] = -3e-10;   // re-engaged
  u[2] = -1.0;      // NegativeOnly released, lifting further: stays released
  r[27] = -0.9e-9;  // stays
  EXPECT_TRUE(update_released_one_way_dofs(doc, released, u, r));
  EXPECT_EQ(released, (decltype(released){0, 2}));
  // The same state again: DOF 0, now released, is not penetrated; DOF 21,
  // now engaged, carries no pull. Nothing changes.
  EXPECT_FALSE(update_released_one_way_dofs(doc, released, u, r));
}

TEST(OneWaySupports, ModelWithoutOneWaySupportsNeverChanges) {
  KELD doc = test::document({test::node(1), test::node(2, 1.0)}, {test::member(1, 1, 2)});
  support_utils::ReleasedDofs released;
  const Eigen::VectorXd r = Eigen::VectorXd::Constant(14, -1e6);
  EXPECT_FALSE(update_released_one_way_dofs(doc, released, r, r));
  EXPECT_TRUE(released.empty());
}

TEST(OneWaySupports, ShortVectorsAreACallerError) {
  KELD doc = fixture();
  support_utils::ReleasedDofs released;
  const Eigen::VectorXd shorter = Eigen::VectorXd::Zero(27);
  const Eigen::VectorXd full = Eigen::VectorXd::Zero(28);
  EXPECT_THROW((void)update_released_one_way_dofs(doc, released, full, shorter), std::logic_error);
  EXPECT_THROW((void)update_released_one_way_dofs(doc, released, shorter, full), std::logic_error);
}

}  // namespace one_way_supports_test
}  // namespace keld::contact
