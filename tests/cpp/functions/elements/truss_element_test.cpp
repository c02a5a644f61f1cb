// Truss and cable elements: bar stiffness, axial force with end springs and
// pretension, the cable tangent and the elastic catenary.
#include "functions/elements/truss_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "support/builders.h"
#include "support/matrix_checks.h"

namespace keld::elements {
namespace truss_element_test {

using hinge_and_release_operations::AxisMode;
using hinge_and_release_operations::EndModes;

using test::kE;
using test::rel;
using test::steel;

constexpr double kA = 2.0e-3;  // m², the bar's own area

Section bar_section() {
  Section s;
  s.id = 3;
  s.material = 1;
  s.area = kA;
  s.i_y = 1e-6;
  s.i_z = 1e-6;
  s.j = 1e-7;
  return s;
}

struct Model {
  std::unordered_map<std::uint32_t, Node> nodes;
  std::unordered_map<std::uint32_t, Material> materials{{1, steel()}};
  std::unordered_map<std::uint32_t, Section> sections{{3, bar_section()}};
};

Model two_nodes(const Vec3& a, const Vec3& b) {
  Model m;
  m.nodes = {{1, Node{1, a[0], a[1], a[2]}}, {2, Node{2, b[0], b[1], b[2]}}};
  return m;
}

Member bar(MemberType type = MemberType::Truss) { return test::member(5, 1, 2, type, 3); }

// Axial load on a bar clamped at the start: u = PL/EA (1e-12 relative); the
// transverse and rotational DOFs have only 1e-10·EA/L, so a rigid motion r
// meets exactly that regularisation: K r = 1e-10·k·r off the axial DOFs.
TEST(TrussElement, AxialStiffnessAndRegularisedRigidModes) {
  constexpr double L = 2.5;
  constexpr double P = 5.0e4;
  const double k = kE * kA / L;
  const dofs::Matrix14 kt = truss_stiffness_matrix_local(kE, kA, L);
  EXPECT_EQ(kt, kt.transpose());

  Eigen::VectorXd f = Eigen::VectorXd::Zero(14);
  f[7] = P;
  const Eigen::VectorXd u = test::solve_held(kt, test::start_dofs(), f);
  EXPECT_LT(rel(u[7], P * L / (kE * kA)), 1e-12);
  EXPECT_EQ(u.tail<6>().cwiseAbs().maxCoeff(), 0.0);

  for (const auto& r : test::rigid_motions(L)) {
    dofs::Vector14 expected = 1e-10 * k * r;
    expected[0] = 0.0;
    expected[7] = 0.0;
    EXPECT_LE((kt * r - expected).cwiseAbs().maxCoeff(), 1e-12 * k * L);
  }
  // Nothing but the axial pair and the diagonal.
  for (int i = 0; i < 14; ++i) {
    for (int j = 0; j < 14; ++j) {
      if (i == j || (i % 7 == 0 && j % 7 == 0)) continue;
      EXPECT_EQ(kt(i, j), 0.0) << i << "," << j;
    }
  }
}

// A switched-off tension-only or compression-only member keeps exactly 1e-10
// of its stiffness; an engaged one keeps all of it.
TEST(TrussElement, DisengagedMemberKeepsOneTenBillionth) {
  const dofs::Matrix14 k = truss_stiffness_matrix_local(kE, kA, 3.0);
  EXPECT_EQ(engaged_stiffness(k, true), k);
  const dofs::Matrix14 off = engaged_stiffness(k, false);
  for (int i = 0; i < 14; ++i) {
    for (int j = 0; j < 14; ++j) EXPECT_EQ(off(i, j), 1e-10 * k(i, j));
  }
}

// In global axes the translational block of an inclined bar is
// k·e·eᵀ + 1e-10·k·(I − e·eᵀ), rotations 1e-10·k·I, whatever the roll.
TEST(TrussElement, GlobalStiffnessOfInclinedBarIgnoresRoll) {
  Model model = two_nodes({1.0, 2.0, 0.5}, {3.0, 4.5, 2.0});
  Member m = bar();
  const Eigen::Vector3d chord{2.0, 2.5, 1.5};
  const double length = chord.norm();
  const Eigen::Vector3d e = chord / length;
  const double k = kE * kA / length;
  const Eigen::Matrix3d block = k * e * e.transpose() + 1e-10 * k * (Eigen::Matrix3d::Identity() - e * e.transpose());

  for (const double roll : {0.0, 0.7, -2.0}) {
    m.rotation_angle = roll;
    const auto kg = elements::calculate_truss_stiffness_matrix_3d(m, model.nodes, model.materials, model.sections);
    ASSERT_TRUE(kg.has_value());
    const double tol = 1e-12 * k;
    EXPECT_LE((kg->block<3, 3>(0, 0) - block).cwiseAbs().maxCoeff(), tol) << roll;
    // The regularisation sits on the diagonal only: the coupling is −k·e·eᵀ.
    EXPECT_LE((kg->block<3, 3>(0, 7) + k * e * e.transpose()).cwiseAbs().maxCoeff(), tol) << roll;
    EXPECT_LE((kg->block<3, 3>(7, 7) - block).cwiseAbs().maxCoeff(), tol) << roll;
    EXPECT_LE((kg->block<3, 3>(3, 3) - 1e-10 * k * Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), tol);
  }
}

TEST(TrussElement, MemberFormGivesNoneForMissingDataAndZeroLength) {
  Model model = two_nodes({0.0, 0.0, 0.0}, {4.0, 0.0, 0.0});
  Member m = bar();
  const auto k = elements::calculate_truss_stiffness_matrix_local_3d(m, model.nodes, model.materials, model.sections);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(*k, truss_stiffness_matrix_local(kE, kA, 4.0));

  // Zero length (offsets cancelling the distance of the nodes): none.
  Member zero = m;
  zero.end_offset = MemberEndOffset{-4.0, 0.0, 0.0};
  EXPECT_FALSE(elements::calculate_truss_stiffness_matrix_local_3d(zero, model.nodes, model.materials,
                                                                 model.sections));
  Member unknown = m;
  unknown.section = 99;
  EXPECT_FALSE(elements::calculate_truss_stiffness_matrix_local_3d(unknown, model.nodes, model.materials,
                                                                 model.sections));
  EXPECT_FALSE(elements::calculate_truss_stiffness_matrix_local_3d(
      m, model.nodes, std::unordered_map<std::uint32_t, Material>{}, model.sections));

  Member none = m;
  none.section.reset();
  none.member_type = MemberType::Tension;
  try {
    (void)elements::calculate_truss_stiffness_matrix_local_3d(none, model.nodes, model.materials, model.sections);
    ADD_FAILURE() << "no throw";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Member 5 (Tension) missing section id required to compute axial force.");
  }
}

TEST(TrussElement, AxialSeriesFactor) {
  constexpr double k = 1.0e8;
  struct Case {
    AxisMode start, end;
    double k;
    double factor;
  };
  const Case cases[] = {
      {AxisMode::held(), AxisMode::held(), k, 1.0},
      {AxisMode::spring(k), AxisMode::held(), k, 0.5},             // two equal springs in series
      {AxisMode::spring(k), AxisMode::spring(k), k, 1.0 / 3.0},
      {AxisMode::held(), AxisMode::spring(3.0 * k), k, 0.75},
      {AxisMode::held(), AxisMode::released(), k, 0.0},
      {AxisMode::spring(0.0), AxisMode::held(), k, 0.0},
      {AxisMode::spring(-5.0), AxisMode::held(), k, 0.0},
      {AxisMode::released(), AxisMode::held(), 0.0, 1.0},           // no usable bar stiffness
      {AxisMode::released(), AxisMode::held(), std::numeric_limits<double>::infinity(), 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(axial_release_series_factor(c.k, {c.start, c.end}), c.factor, 1e-15);
  }
}

// N of an inclined bar from its end displacements (relative 1e-12):
// stretching along the axis by δ gives EA·δ/L; end springs in series scale
// it; a released end or no stretch leaves the pretension of a Tension or
// Compression member.
TEST(TrussElement, AxialForceFromEndDisplacements) {
  Model model = two_nodes({0.0, 0.0, 0.0}, {3.0, 4.0, 0.0});  // L = 5
  const Eigen::Vector3d e{0.6, 0.8, 0.0};
  constexpr double delta = 1e-3;
  const double n = kE * kA * delta / 5.0;
  dofs::Vector14 u = dofs::Vector14::Zero();
  u.segment<3>(7) = delta * e;
  u.segment<3>(0) = Eigen::Vector3d{0.3, -0.2, 0.1} * 1e-3;  // a rigid translation on top
  u.segment<3>(7) += Eigen::Vector3d{0.3, -0.2, 0.1} * 1e-3;

  Member m = bar();
  EXPECT_LT(rel(elements::calculate_axial_force_3d(m, model.nodes, u, model.materials, model.sections), n), 1e-12);
  const double k = kE * kA / 5.0;
  EXPECT_LT(rel(elements::calculate_axial_force_3d_release_aware(m, model.nodes, u, model.materials, model.sections,
                                                               false, {AxisMode::spring(k), AxisMode::held()}),
                0.5 * n),
            1e-12);

  Member tie = bar(MemberType::Tension);
  tie.pretension = 1000.0;
  EXPECT_EQ(elements::calculate_axial_force_3d(tie, model.nodes, dofs::Vector14::Zero(), model.materials, model.sections),
            1000.0);
  EXPECT_EQ(elements::calculate_axial_force_3d_release_aware(tie, model.nodes, u, model.materials, model.sections,
                                                           false, {AxisMode::released(), AxisMode::held()}),
            1000.0);
  Member cable = bar(MemberType::Cable);
  cable.pretension = 1000.0;  // a cable's pretension is not added here
  EXPECT_LT(rel(elements::calculate_axial_force_3d(cable, model.nodes, u, model.materials, model.sections), n),
            1e-12);
}

// A rotation θy at a start node with offset (0, 0, e) moves the work point
// by θ × d = (θy·e, 0, 0): the bar along X shortens by θy·e.
TEST(TrussElement, AxialForceSeesTheWorkPointsThroughOffsets) {
  constexpr double e = 0.2;
  constexpr double theta = 1e-3;
  Model model = two_nodes({0.0, 0.0, 0.0}, {4.0, 0.0, e});
  Member m = bar();
  m.start_offset = MemberEndOffset{0.0, 0.0, e};  // work points 4 apart along X
  dofs::Vector14 u = dofs::Vector14::Zero();
  u[4] = theta;
  const double expected = -kE * kA * theta * e / 4.0;
  EXPECT_LT(rel(elements::calculate_axial_force_3d(m, model.nodes, u, model.materials, model.sections), expected),
            1e-12);
}

// On displaced geometry a transverse end displacement d of a bar along X
// turns the axis: v7 − v0 = d²/√(L² + d²); on the undisplaced axes 0.
TEST(TrussElement, AxialForceOnDisplacedGeometry) {
  constexpr double L = 4.0;
  constexpr double d = 0.1;
  Model model = two_nodes({0.0, 0.0, 0.0}, {L, 0.0, 0.0});
  Member m = bar();
  dofs::Vector14 u = dofs::Vector14::Zero();
  u[8] = d;
  const double k = kE * kA / L;
  const AxialModes held{AxisMode::held(), AxisMode::held()};
  EXPECT_LT(rel(elements::calculate_axial_force_3d_release_aware(m, model.nodes, u, model.materials, model.sections,
                                                               true, held),
                k * d * d / std::sqrt(L * L + d * d)),
            1e-12);
  EXPECT_EQ(elements::calculate_axial_force_3d_release_aware(m, model.nodes, u, model.materials, model.sections,
                                                           false, held),
            0.0);
}

TEST(TrussElement, AxialForceStopsOnMissingData) {
  Model model = two_nodes({0.0, 0.0, 0.0}, {4.0, 0.0, 0.0});
  const dofs::Vector14 u = dofs::Vector14::Zero();
  auto message = [&](const Member& m, const std::unordered_map<std::uint32_t, Material>& materials) {
    try {
      (void)elements::calculate_axial_force_3d(m, model.nodes, u, materials, model.sections);
    } catch (const std::logic_error& e) {
      return std::string(e.what());
    }
    return std::string("no throw");
  };
  Member m = bar();
  m.section = 9;
  EXPECT_EQ(message(m, model.materials), "Missing section data: member_id=5, section_id=9");
  m.section = 3;
  EXPECT_EQ(message(m, {}), "Missing material for section: member_id=5, section_id=3, material_id=1");
  m.section.reset();
  EXPECT_EQ(message(m, model.materials), "Member 5 (Truss) missing section id required to compute axial force.");
}

TEST(TrussElement, SeriesAxialModesOnlyForNormalMembers) {
  EndModes modes;
  modes.start_translations[0] = AxisMode::spring(5.0);
  modes.end_translations[0] = AxisMode::released();
  modes.start_translations[1] = AxisMode::released();
  EXPECT_EQ(elements::series_axial_modes(MemberType::Normal, modes),
            (AxialModes{AxisMode::spring(5.0), AxisMode::released()}));
  for (const MemberType t : {MemberType::Truss, MemberType::Tension, MemberType::Cable, MemberType::Rigid}) {
    EXPECT_EQ(elements::series_axial_modes(t, modes), (AxialModes{AxisMode::held(), AxisMode::held()}));
  }
}

// The expanded cable tangent, start clamped: along the chord the end moves
// P/(EA/L0 + k_reg), across it P/k_reg (relative 1e-9, in the direction of
// the load). L0 from the
// pretension: L/(1 + T0/EA). Rigid translations give K r = 0.
TEST(CableElement, ReferenceTangentExpandedToTheElement) {
  Model model = two_nodes({0.0, 0.0, 0.0}, {6.0, 0.0, 8.0});  // L = 10
  Member cable = bar(MemberType::Cable);
  constexpr double t0 = 2.0e4;
  cable.pretension = t0;
  const double ea = kE * kA;
  const double l0 = 10.0 / (1.0 + t0 / ea);
  const double k_reg = 1e-10 * ea / l0;
  const auto k3 = elements::cable_reference_axial_tangent(cable, model.nodes, model.materials, model.sections);
  ASSERT_TRUE(k3.has_value());

  const dofs::Matrix14 k = expand_translational_k3(*k3, 1e-10);
  EXPECT_EQ(k, k.transpose());
  for (const int i : {3, 4, 5, 6, 10, 11, 12, 13}) EXPECT_EQ(k(i, i), 1e-10);

  const Eigen::Vector3d e{0.6, 0.0, 0.8};
  const Eigen::Vector3d across{0.0, 1.0, 0.0};
  constexpr double P = 1.0e3;
  for (const auto& [dir, stiffness] : {std::pair{e, ea / l0 + k_reg}, std::pair{across, k_reg}}) {
    Eigen::VectorXd f = Eigen::VectorXd::Zero(14);
    f.segment<3>(7) = P * dir;
    const Eigen::VectorXd u = test::solve_held(k, test::start_dofs(), f);
    // Stiff and soft directions differ by 1e10, so only the displacement
    // along the load is well conditioned.
    EXPECT_LT(rel(u.segment<3>(7).dot(dir), P / stiffness), 1e-9);
  }
  for (int a = 0; a < 3; ++a) EXPECT_EQ((k * test::rigid_motions(10.0)[a]).cwiseAbs().maxCoeff(), 0.0);

  // Without section data: none.
  Member no_section = cable;
  no_section.section.reset();
  EXPECT_FALSE(elements::cable_reference_axial_tangent(no_section, model.nodes, model.materials, model.sections));
}

// A weightless cable is a tension-only bar: taut, T = EA(O − L0)/L0 along
// the chord with tangent (T/O)(I − eeᵀ) + (EA/L0)eeᵀ; slack, no force and
// 1e-10·EA/L0 on every direction.
TEST(CableElement, WeightlessCableIsATensionOnlyBar) {
  const Vec3 a{0.0, 0.0, 0.0};
  const Vec3 b{3.0, 4.0, 12.0};  // O = 13
  const double ea = kE * kA;
  const Eigen::Vector3d gravity{0.0, 0.0, -9.81};
  const Eigen::Vector3d e = Eigen::Vector3d{3.0, 4.0, 12.0} / 13.0;

  const double l0 = 12.99;
  const double t = ea * (13.0 - l0) / l0;
  const CableState taut = cable_state_from(a, b, dofs::Vector14::Zero(), ea, l0, 0.0, gravity);
  EXPECT_TRUE(taut.converged);
  EXPECT_LT(rel(taut.start_tension, t), 1e-12);
  EXPECT_LT(rel(taut.end_tension, t), 1e-12);
  EXPECT_LE((taut.end_force - t * e).norm(), 1e-12 * t);
  EXPECT_LE((taut.start_force + t * e).norm(), 1e-12 * t);
  const Eigen::Matrix3d want =
      (t / 13.0) * (Eigen::Matrix3d::Identity() - e * e.transpose()) + (ea / l0) * e * e.transpose();
  EXPECT_LE((taut.tangent - want).cwiseAbs().maxCoeff(), 1e-12 * ea / l0);

  // The same chord reached by displacing the end of a shorter one: the
  // displaced chord counts.
  dofs::Vector14 u = dofs::Vector14::Zero();
  u.segment<3>(7) = Eigen::Vector3d{1.5, 2.0, 6.0};
  const CableState moved = cable_state_from(a, Vec3{1.5, 2.0, 6.0}, u, ea, l0, 0.0, gravity);
  EXPECT_LE((moved.end_force - taut.end_force).norm(), 1e-12 * t);
  EXPECT_LE((moved.tangent - taut.tangent).cwiseAbs().maxCoeff(), 1e-12 * ea / l0);

  const CableState slack = cable_state_from(a, b, dofs::Vector14::Zero(), ea, 13.5, 0.0, gravity);
  EXPECT_TRUE(slack.converged);
  EXPECT_EQ(slack.start_tension, 0.0);
  EXPECT_EQ(slack.end_force, Eigen::Vector3d::Zero());
  EXPECT_LE((slack.tangent - 1e-10 * ea / 13.5 * Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(),
            1e-14 * ea / 13.5);
}

// The elastic catenary of a level span, solved independently: by symmetry
// V = −W/2 and the horizontal component H satisfies
//   span = (2H/w)·asinh(W/(2H)) + H·L0/EA,
// found here by bisection. H within 1e-9 relative, equal end tensions, and
// the two end forces together carry the weight W upwards.
TEST(CableElement, LevelCatenaryMatchesIndependentSolution) {
  const double ea = 1.0e8;
  const double l0 = 10.5;
  const double w = 150.0;  // N/m
  const double weight = w * l0;
  const double span = 10.0;
  auto span_of = [&](double h) { return 2.0 * h / w * std::asinh(weight / (2.0 * h)) + h * l0 / ea; };
  double lo = 1.0, hi = 1.0e7;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (span_of(mid) < span ? lo : hi) = mid;
  }
  const double h = 0.5 * (lo + hi);

  for (const Eigen::Vector3d& gravity : {Eigen::Vector3d{0.0, 0.0, -9.81}, Eigen::Vector3d{0.0, 0.0, 0.0}}) {
    const Eigen::Vector3d up = gravity.norm() > 0.0 ? Eigen::Vector3d{0.0, 0.0, 1.0} : Eigen::Vector3d::UnitY();
    const CableState s = cable_state_from({0.0, 0.0, 0.0}, {span, 0.0, 0.0}, dofs::Vector14::Zero(), ea, l0, w, gravity);
    EXPECT_TRUE(s.converged);
    EXPECT_LT(rel(s.end_force.x(), h), 1e-9) << s.end_force.transpose();
    EXPECT_LT(rel(s.start_force.dot(up), weight / 2.0), 1e-9);
    EXPECT_LT(rel(s.end_force.dot(up), weight / 2.0), 1e-9);
    EXPECT_LT(rel(s.start_tension, s.end_tension), 1e-9);
    EXPECT_LT(rel(s.start_tension, std::hypot(h, weight / 2.0)), 1e-9);
    EXPECT_LE((s.start_force + s.end_force - weight * up).norm(), 1e-9 * weight);
  }
}

// The tangent is the derivative of the end force with respect to the end
// position: central differences (step 1e-6 of the span) agree within 1e-5
// relative to the largest entry, for a weighted inclined cable.
TEST(CableElement, CatenaryTangentMatchesFiniteDifferences) {
  const double ea = 5.0e7;
  const double l0 = 21.0;
  const double w = 80.0;
  const Eigen::Vector3d gravity{0.0, -9.81, 0.0};
  const Vec3 a{0.0, 0.0, 0.0};
  const Vec3 b{12.0, 6.0, 15.0};
  const CableState s = cable_state_from(a, b, dofs::Vector14::Zero(), ea, l0, w, gravity);
  ASSERT_TRUE(s.converged);
  EXPECT_EQ(s.tangent, s.tangent.transpose());

  const double step = 1e-6 * 20.0;
  Eigen::Matrix3d fd;
  for (int j = 0; j < 3; ++j) {
    dofs::Vector14 plus = dofs::Vector14::Zero();
    dofs::Vector14 minus = dofs::Vector14::Zero();
    plus[7 + j] = step;
    minus[7 + j] = -step;
    const CableState sp = cable_state_from(a, b, plus, ea, l0, w, gravity);
    const CableState sm = cable_state_from(a, b, minus, ea, l0, w, gravity);
    ASSERT_TRUE(sp.converged && sm.converged);
    fd.col(j) = (sp.end_force - sm.end_force) / (2.0 * step);
  }
  EXPECT_LE((fd - s.tangent).cwiseAbs().maxCoeff(), 1e-5 * s.tangent.cwiseAbs().maxCoeff())
      << "\n" << fd << "\n\n" << s.tangent;
}

TEST(CableElement, MemberFormWeighsTheCableWithItsSectionAndDensity) {
  Model model = two_nodes({0.0, 0.0, 0.0}, {10.0, 0.0, 0.0});
  Member cable = bar(MemberType::Cable);
  cable.unstretched_length = 10.2;
  const Eigen::Vector3d down{0.0, 0.0, -1.0};
  const auto s = elements::solve_cable_state(cable, model.nodes, model.materials, model.sections, dofs::Vector14::Zero(),
                                           9.81, down, true);
  ASSERT_TRUE(s.has_value());
  const double weight = 9.81 * 7850.0 * kA * 10.2;
  EXPECT_LT(rel((s->start_force + s->end_force).z(), weight), 1e-9);

  // Without self-weight the slack cable carries nothing.
  const auto weightless = elements::solve_cable_state(cable, model.nodes, model.materials, model.sections,
                                                    dofs::Vector14::Zero(), 9.81, down, false);
  ASSERT_TRUE(weightless.has_value());
  EXPECT_EQ(weightless->end_tension, 0.0);

  cable.section = 42;
  EXPECT_FALSE(elements::solve_cable_state(cable, model.nodes, model.materials, model.sections, dofs::Vector14::Zero(),
                                         9.81, down, true));
}

}  // namespace truss_element_test
}  // namespace keld::elements
