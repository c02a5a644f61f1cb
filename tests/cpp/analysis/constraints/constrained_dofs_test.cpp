// Held DOFs of a model: support components, one-way contacts, and the DOFs
// nothing stiffens, supports or loads (zero-energy); a spring support solved
// through the operator with the held DOFs removed.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/assembly/document_layout.h"
#include "analysis/assembly/global_stiffness.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/rigid_links/rigid_elimination.h"
#include "functions/dof_layout/node_dof_index.h"
#include "functions/support_utils/end_stiffness.h"
#include "support/builders.h"
#include "support/matrix_checks.h"

namespace keld::constraints {
namespace constrained_dofs_test {

using test::document;
using test::member;
using test::node;
using Type = SupportConditionType;

SupportCondition cond(Type type, std::optional<double> k = std::nullopt) { return {type, k, std::nullopt}; }

NodalSupport all_fixed(std::uint32_t id) {
  NodalSupport s;
  s.id = id;
  for (auto* c : {&s.x, &s.y, &s.z, &s.rx, &s.ry, &s.rz, &s.warping_condition}) *c = cond(Type::Fixed);
  return s;
}

std::vector<std::uint64_t> held(const KELD& doc, const support_utils::ReleasedDofs& released = {}) {
  auto r = collect_constrained_dofs_full(doc, released);
  EXPECT_TRUE(r.has_value());
  return r.value_or(std::vector<std::uint64_t>{});
}

bool contains(const std::vector<std::uint64_t>& v, std::uint64_t d) { return std::binary_search(v.begin(), v.end(), d); }

// Which of a node's seven DOFs are held, as a string of 'H' and '.'.
std::string node_pattern(const std::vector<std::uint64_t>& list, std::uint32_t id) {
  std::string s;
  for (std::uint64_t c = 0; c < 7; ++c) s += contains(list, dof_layout::node_dof_start(id) + c) ? 'H' : '.';
  return s;
}

TEST(ConstrainedDofs, UnusedNodeIdsAreHeldAndTheListIsAscendingAndUnique) {
  KELD doc = document({node(1), node(2, 1.0), node(5, 2.0)}, {member(1, 1, 2), member(2, 2, 5)});
  doc.model.nodal_supports = {all_fixed(1)};
  doc.model.nodes[0].nodal_support = 1;
  const auto list = held(doc);
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
  EXPECT_EQ(node_pattern(list, 1), "HHHHHHH");
  EXPECT_EQ(node_pattern(list, 2), ".......");
  EXPECT_EQ(node_pattern(list, 3), "HHHHHHH");
  EXPECT_EQ(node_pattern(list, 4), "HHHHHHH");
  EXPECT_EQ(node_pattern(list, 5), ".......");
  EXPECT_EQ(list.size(), 21U);
}

TEST(ConstrainedDofs, ZeroEnergyDofsOfATrussOnlyModel) {
  // A triangle of trusses, pinned at node 1; nothing turns or warps.
  KELD doc = document({node(1), node(2, 3.0), node(3, 1.5, 2.0)},
                      {member(1, 1, 2, MemberType::Truss), member(2, 2, 3, MemberType::Truss),
                       member(3, 3, 1, MemberType::Truss)});
  NodalSupport pin;
  pin.id = 1;
  for (auto* c : {&pin.rx, &pin.ry, &pin.rz}) *c = cond(Type::Free);
  doc.model.nodal_supports = {pin};
  doc.model.nodes[0].nodal_support = 1;
  const auto list = held(doc);
  EXPECT_EQ(node_pattern(list, 1), "HHHHHHH");  // translations by the support
  EXPECT_EQ(node_pattern(list, 2), "...HHHH");
  EXPECT_EQ(node_pattern(list, 3), "...HHHH");
  const DofSet zero = detect_zero_energy_dofs(doc);
  EXPECT_FALSE(zero.contains(0));  // held by the support, not zero-energy
  EXPECT_TRUE(zero.contains(3));   // free rotation only trusses reach
}

TEST(ConstrainedDofs, LoadedComponentsOfANodeNothingReachesAreNotHeld) {
  KELD doc = document({node(1), node(2, 1.0), node(3, 5.0)}, {member(1, 1, 2)});
  LoadCase lc;
  lc.id = 1;
  lc.nodal_loads = {NodalLoad{1, 3, 10.0, {0.0, 1.0, 0.0}}};
  lc.nodal_moments = {NodalMoment{1, 3, 5.0, {0.0, 0.0, 2.0}}};
  // Zero magnitude acts on nothing.
  lc.nodal_loads.push_back(NodalLoad{2, 3, 0.0, {1.0, 0.0, 0.0}});
  doc.analysis.load_cases = {lc};
  EXPECT_EQ(node_pattern(held(doc), 3), "H.HHH.H");
}

TEST(ConstrainedDofs, WarpingAndRotationsFreedAtEveryEndAreZeroEnergy) {
  // Node 2 is reached only by the end of beam 1, whose hinge releases
  // warping, or every component.
  for (const bool all : {false, true}) {
    KELD doc = document({node(1), node(2, 2.0)}, {member(1, 1, 2)});
    MemberHinge h;
    h.id = 7;
    h.rotational_release_warp = 0.0;
    if (all) {
      h.translational_release_vx = h.translational_release_vy = h.translational_release_vz = 0.0;
      h.rotational_release_mx = h.rotational_release_my = h.rotational_release_mz = 0.0;
    }
    doc.model.member_hinges = {h};
    doc.model.members[0].end_hinge = 7;
    const auto list = held(doc);
    EXPECT_EQ(node_pattern(list, 1), ".......");
    EXPECT_EQ(node_pattern(list, 2), all ? "HHHHHHH" : "......H");

    // A warping spring support gives the warping DOF its stiffness.
    NodalSupport s;
    s.id = 1;
    for (auto* c : {&s.x, &s.y, &s.z, &s.rx, &s.ry, &s.rz}) *c = cond(Type::Free);
    s.warping_condition = cond(Type::Spring, 1e3);
    doc.model.nodal_supports = {s};
    doc.model.nodes[1].nodal_support = 1;
    EXPECT_FALSE(contains(held(doc), 13)) << all;
  }
}

TEST(ConstrainedDofs, SupportComponentsByConditionType) {
  // Node 2 carries a beam, so only its support decides.
  struct Case {
    SupportCondition x;
    bool released;
    bool want_held;
  };
  const std::vector<Case> cases = {
      {cond(Type::Fixed), false, true},
      {cond(Type::Free), false, false},
      {cond(Type::Spring, 1e6), false, false},
      {cond(Type::PositiveOnly), false, true},
      {cond(Type::PositiveOnly), true, false},
      {cond(Type::NegativeOnly), false, true},
      {cond(Type::PositiveOnly, 1e6), false, false},
      {cond(Type::NegativeOnly, 1e6), true, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    KELD doc = document({node(1), node(2, 2.0)}, {member(1, 1, 2)});
    NodalSupport s;
    s.id = 4;
    s.x = cases[i].x;
    s.y = cond(Type::Free);
    s.z = cond(Type::Free);  // RX, RY, RZ given no condition: held
    doc.model.nodal_supports = {s};
    doc.model.nodes[1].nodal_support = 4;
    support_utils::ReleasedDofs released;
    if (cases[i].released) released.insert(7);
    const auto list = held(doc, released);
    EXPECT_EQ(contains(list, 7), cases[i].want_held) << "case " << i;
    EXPECT_EQ(node_pattern(list, 2).substr(1), "..HHH.") << "case " << i;  // warping: the beam stiffens it
  }
}

TEST(ConstrainedDofs, ZeroSpringOnANodeOnlyTrussesReachIsZeroEnergy) {
  KELD doc = document({node(1), node(2, 2.0)}, {member(1, 1, 2, MemberType::Truss)});
  NodalSupport s;
  s.id = 1;
  for (auto* c : {&s.x, &s.y, &s.z, &s.ry, &s.rz}) *c = cond(Type::Free);
  s.rx = cond(Type::Spring, 0.0);
  doc.model.nodal_supports = {s};
  doc.model.nodes[1].nodal_support = 1;
  EXPECT_TRUE(contains(held(doc), 7 + 3));
  doc.model.nodal_supports[0].rx = cond(Type::Spring, 5.0);
  EXPECT_FALSE(contains(held(doc), 7 + 3));
}

TEST(ConstrainedDofs, RigidMembersStiffenOnlyAsMembers) {
  KELD doc = document({node(1), node(2, 2.0)}, {member(1, 1, 2, MemberType::Rigid, std::nullopt)});
  doc.analysis.options.rigid_strategy = RigidStrategy::LinearMpc;
  EXPECT_EQ(detect_zero_energy_dofs(doc).size(), 14U);
  // What the supports alone hold leaves the zero-energy DOFs out: a pin at
  // node 1 holds its translations and RX (no condition), not RY and RZ.
  NodalSupport pin;
  pin.id = 1;
  pin.ry = pin.rz = cond(Type::Free);
  doc.model.nodal_supports = {pin};
  doc.model.nodes[0].nodal_support = 1;
  EXPECT_EQ(collect_support_held_dofs(doc, {}), (std::vector<std::uint64_t>{0, 1, 2, 3}));
  EXPECT_TRUE(contains(held(doc), 5));
  doc.analysis.options.rigid_strategy = RigidStrategy::RigidMember;
  EXPECT_TRUE(detect_zero_energy_dofs(doc).empty());
}

TEST(ConstrainedDofs, ComponentsASupportLeavesOutHoldAsFixedOnesDo) {
  // A link 4 m up from a pin (node 1) to node 2, which a truss ties to the
  // fixed node 3; node 2 held out of plane. Nothing but the link reaches
  // node 1, so only its support keeps its DOFs from being zero-energy; the
  // link's turn about Z (node 2's RZ, the master's) is needed by node 1's
  // held UX, whether the pin names its holds Fixed or leaves them out.
  const auto leaning = [](bool named) {
    KELD doc = document({node(1), node(2, 0.0, 4.0), node(3, 3.0, 4.0)},
                        {member(1, 1, 2, MemberType::Rigid, std::nullopt), member(2, 2, 3, MemberType::Truss)});
    doc.analysis.options.rigid_strategy = RigidStrategy::LinearMpc;
    NodalSupport pin;
    pin.id = 1;
    NodalSupport planar;
    planar.id = 2;
    if (named) {
      for (auto* c : {&pin.x, &pin.y, &pin.z, &pin.rx, &pin.ry, &planar.z, &planar.rx, &planar.ry}) {
        *c = cond(Type::Fixed);
      }
    }
    pin.rz = planar.x = planar.y = planar.rz = cond(Type::Free);
    NodalSupport fixed;
    fixed.id = 3;
    doc.model.nodal_supports = {pin, planar, fixed};
    for (std::uint32_t i = 0; i < 3; ++i) doc.model.nodes[i].nodal_support = i + 1;
    return doc;
  };
  for (const bool named : {true, false}) {
    const KELD doc = leaning(named);
    const DofSet zero = detect_zero_energy_dofs(doc);
    for (std::uint64_t c = 0; c < 5; ++c) EXPECT_FALSE(zero.contains(c)) << "named " << named << ", component " << c;
    EXPECT_TRUE(zero.contains(5)) << "named " << named;  // the pin's free turn
    const std::vector<std::uint64_t> list(zero.begin(), zero.end());
    auto elimination = rigid_links::build_rigid_elimination_partial_using_hinges(doc, list);
    ASSERT_TRUE(elimination.has_value()) << elimination.error();
    EXPECT_TRUE(elimination->full_to_reduced.contains(dof_layout::node_dof_start(2) + 5)) << "named " << named;
  }
}

// A link with a hinge is a stand-in under either strategy and stiffens
// what its hinge holds: pinned at node 2 about global Y and Z, it leaves
// node 2's RY and RZ to nothing else, and those are zero-energy.
TEST(ConstrainedDofs, AHingedLinkStiffensWhatItsHingeHolds) {
  KELD doc = document({node(1), node(2, 2.0)}, {member(1, 1, 2, MemberType::Rigid, std::nullopt)});
  MemberHinge pin;
  pin.id = 1;
  pin.rotation_axes = ReleaseAxes::global();
  pin.rotational_release_my = 0.0;
  pin.rotational_release_mz = 0.0;
  doc.model.member_hinges = {pin};
  doc.model.members[0].end_hinge = 1;
  for (const RigidStrategy strategy : {RigidStrategy::LinearMpc, RigidStrategy::RigidMember}) {
    doc.analysis.options.rigid_strategy = strategy;
    const DofSet zero = detect_zero_energy_dofs(doc);
    EXPECT_EQ(zero.size(), 2U);
    EXPECT_TRUE(zero.contains(7 + 4) && zero.contains(7 + 5));
  }
}

TEST(ConstrainedDofs, PlatesStiffenTranslationsAndRotationsNotWarping) {
  KELD doc = document({node(1), node(2, 1.0), node(3, 1.0, 1.0)}, {});
  PlateElement p;
  p.id = 1;
  p.node_ids = {1, 2, 3, 9};  // 9 has no node: passed over
  doc.model.plate_elements = {p};
  const auto list = held(doc);
  for (std::uint32_t id : {1U, 2U, 3U}) EXPECT_EQ(node_pattern(list, id), "......H");
}

TEST(ConstrainedDofs, ReleaseSpringsPassStiffnessToAndFromTheirExtraDof) {
  // Beam (or truss) 1-3-2 crossed at node 3 by the trusses 4-3-5, a set
  // whose scissor hinge ties its rotation about Z to the node by a spring:
  // extra DOF 35. The trusses never stiffen it; only the spring can, from
  // what node 3's RZ (DOF 19) has.
  const auto model = [](MemberType through) {
    KELD doc = document({node(1, 1.0), node(2, 2.0), node(3, 3.0), node(4, 4.0), node(5, 5.0)},
                        {member(1, 1, 3, through), member(2, 3, 2, through), member(3, 4, 3, MemberType::Truss),
                         member(4, 3, 5, MemberType::Truss)});
    ScissorHinge hinge;
    hinge.id = 1;
    hinge.rotational_release_z = 1000.0;
    doc.model.scissor_hinges = {hinge};
    MemberSet set;
    set.id = 1;
    set.member_ids = {3, 4};
    set.scissor_hinge = 1;
    doc.model.member_sets = {set};
    return doc;
  };

  const KELD beams = model(MemberType::Normal);
  ASSERT_EQ(assembly::number_of_dofs(beams), 36U);
  EXPECT_FALSE(detect_zero_energy_dofs(beams).contains(35));

  KELD trusses = model(MemberType::Truss);
  EXPECT_TRUE(detect_zero_energy_dofs(trusses).contains(19));
  EXPECT_TRUE(detect_zero_energy_dofs(trusses).contains(35));

  // A rotational support spring on node 3 passes through as well.
  NodalSupport s;
  s.id = 1;
  for (auto* c : {&s.x, &s.y, &s.z, &s.rx, &s.ry}) *c = cond(Type::Free);
  s.rz = cond(Type::Spring, 10.0);
  trusses.model.nodal_supports = {s};
  trusses.model.nodes[2].nodal_support = 1;
  EXPECT_FALSE(detect_zero_energy_dofs(trusses).contains(19));
  EXPECT_FALSE(detect_zero_energy_dofs(trusses).contains(35));
}

TEST(EndStiffness, ReleasedEndWithOffsetStiffensTheRotationThroughTheArm) {
  // Beam along global X; end hinge frees the rotations and local x and z;
  // local y is along global Y; offset (1, 0, 0) at the end.
  KELD doc = document({node(1), node(2, 4.0)}, {member(1, 1, 2)});
  MemberHinge h;
  h.id = 3;
  h.translational_release_vx = h.translational_release_vz = 0.0;
  h.rotational_release_mx = h.rotational_release_my = h.rotational_release_mz = 0.0;
  doc.model.member_hinges = {h};
  Member& m = doc.model.members[0];
  m.end_hinge = 3;
  const auto hinges = dof_layout::lookup_maps(doc.model).hinges_by_id;
  const auto nodes = dof_layout::nodes_by_id(doc.model);
  using Flags = support_utils::ComponentFlags;
  EXPECT_EQ(support_utils::end_stiffened_global_dofs(m, true, hinges, nodes),
            (Flags{false, true, false, false, false, false, true}));
  m.end_offset = MemberEndOffset{1.0, 0.0, 0.0};
  EXPECT_EQ(support_utils::end_stiffened_global_dofs(m, true, hinges, nodes),
            (Flags{false, true, false, false, false, true, true}));
  // The start end has no hinge: everything.
  EXPECT_EQ(support_utils::end_stiffened_global_dofs(m, false, hinges, nodes),
            (Flags{true, true, true, true, true, true, true}));

  // Global release axes: a freed rotation about the first axis leaves RX
  // unstiffened even on a skew member.
  KELD skew = document({node(1), node(2, 3.0, 4.0, 1.0)}, {member(1, 1, 2)});
  MemberHinge g;
  g.id = 3;
  g.rotation_axes = ReleaseAxes::global();
  g.rotational_release_mx = 0.0;
  skew.model.member_hinges = {g};
  skew.model.members[0].end_hinge = 3;
  EXPECT_EQ(support_utils::end_stiffened_global_dofs(skew.model.members[0], true,
                                                     dof_layout::lookup_maps(skew.model).hinges_by_id,
                                                     dof_layout::nodes_by_id(skew.model)),
            (Flags{true, true, true, false, true, true, true}));

  // Any curve on the hinge: all stiffened, whatever its releases.
  doc.model.member_hinges[0].moment_rotation_my = MomentRotationCurve{};
  EXPECT_EQ(support_utils::end_stiffened_global_dofs(m, true, dof_layout::lookup_maps(doc.model).hinges_by_id, nodes),
            (Flags{true, true, true, true, true, true, true}));
}

TEST(ConstrainedDofs, SpringUnderANodalForceGivesPOverK) {
  // Truss from a pin (node 1) to node 2, which a spring of k holds across
  // the truss (Y); a force P along Y: u = P / k, every other DOF at rest.
  constexpr double k = 2.5e5;
  constexpr double p = 1.2e3;
  KELD doc = document({node(1), node(2, 3.0)}, {member(1, 1, 2, MemberType::Truss)});
  NodalSupport pin;
  pin.id = 1;
  for (auto* c : {&pin.rx, &pin.ry, &pin.rz}) *c = cond(Type::Free);
  NodalSupport spring;
  spring.id = 2;
  spring.x = cond(Type::Free);
  spring.y = cond(Type::Spring, k);
  for (auto* c : {&spring.rx, &spring.ry, &spring.rz}) *c = cond(Type::Free);
  doc.model.nodal_supports = {pin, spring};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 2;

  const auto op = assembly::build_operator_with_supports_sparse_internal(doc, {}, std::nullopt, {});
  ASSERT_TRUE(op.has_value()) << op.error();
  const auto list = held(doc);
  std::vector<int> held_int(list.begin(), list.end());
  Eigen::VectorXd f = Eigen::VectorXd::Zero(14);
  f[8] = p;
  Eigen::VectorXd u = test::solve_held(test::to_dense(*op), held_int, f);
  // The truss keeps 1e-10 EA/L on its transverse DOFs (a regularisation,
  // 1.5e-7 of k here) in series with nothing: it adds to the spring.
  const double k_reg = 1e-10 * test::kE * test::kA / 3.0;
  EXPECT_LT(test::rel(u[8], p / (k + k_reg)), 1e-12);
  EXPECT_LT(test::rel(u[8], p / k), 1e-6);
  u[8] = 0.0;
  EXPECT_EQ(u.cwiseAbs().maxCoeff(), 0.0);
  // The free DOFs are exactly the truss axis and the spring direction at
  // node 2 (node 2's Z is held by omission).
  EXPECT_EQ(list.size(), 12U);
}

}  // namespace constrained_dofs_test
}  // namespace keld::constraints
