// The forces carried by curve hinges, against hand-computed cantilevers
// whose root is a rotational spring (a moment-rotation diagram).
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/first_order/first_order_solve.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/second_order/hinge_relaxation.h"
#include "support/builders.h"

namespace keld::second_order {
namespace hinge_force_extraction_test {

namespace hro = hinge_and_release_operations;
using test::member;
using test::node;

constexpr double kL = 4.0;      // m
constexpr double kP = 1.0e3;    // N, tip load
constexpr double kQ = 500.0;    // N/m, line load
constexpr double kK = 1.0e7;    // N·m/rad, the root spring's slope
constexpr double kTol = 1e-6;   // relative

// A cantilever of length L along `axis` (node 1 fixed, node 2 free) whose
// start hinge (id 1) joins it to the root through a linear moment-rotation
// diagram of slope kK about `dof`'s axis; `axes` are the hinge's rotation
// axes. Case 1 loads the tip with `tip` (N, global), case 2 the span with q
// along `line` (N/m, global).
KELD cantilever(std::array<double, 3> axis, std::array<double, 3> tip, std::array<double, 3> line,
                ReleaseAxes axes, std::size_t dof) {
  KELD doc = test::document({node(1), node(2, kL * axis[0], kL * axis[1], kL * axis[2])}, {member(1, 1, 2)});
  doc.model.nodal_supports = {NodalSupport{.id = 1}};
  doc.model.nodes[0].nodal_support = 1;
  MemberHinge hinge;
  hinge.id = 1;
  hinge.rotation_axes = axes;
  const MomentRotationCurve spring{{{0.0, 0.0}, {0.01, 0.01 * kK}}, true, CurveEndBehaviour::Continuous,
                                   CurveEndBehaviour::Continuous};
  (dof == 4 ? hinge.moment_rotation_my : hinge.moment_rotation_mz) = spring;
  doc.model.member_hinges = {hinge};
  doc.model.members[0].start_hinge = 1;

  NodalLoad p;
  p.id = 1;
  p.node = 2;
  p.magnitude = 1.0;
  p.direction = tip;
  LoadCase point;
  point.id = 1;
  point.name = "P";
  point.nodal_loads = {p};
  DistributedLoad q;
  q.id = 1;
  q.member = 1;
  q.magnitude = q.end_magnitude = 1.0;
  q.direction = line;
  q.end_frac = 1.0;
  LoadCase span;
  span.id = 2;
  span.name = "q";
  span.distributed_loads = {q};
  doc.analysis.load_cases = {point, span};
  return doc;
}

Eigen::VectorXd solved(const KELD& doc, std::uint32_t case_id) {
  const Eigen::VectorXd f = loads::assemble_load_vector_for_case(doc, case_id, {});
  auto out = first_order::solve_first_order_warm_core(doc, {}, f, ResultType::load_case(case_id), std::nullopt,
                                                      std::nullopt);
  if (!out) throw std::runtime_error(out.error());
  return out->displacements;
}

// Root forces carried by the hinge: shear = the load, moment = P·L under the
// tip load and q·L²/2 under the span load (which only the fixed-end forces
// bring in); the free end carries the tip load and nothing under the span
// load. The hinge's moment in its own axes; forces in member axes.
TEST(ExtractMemberHingeForces, CantileverOnARotationalSpring) {
  struct Case {
    const char* what;
    std::array<double, 3> axis;
    ReleaseAxes axes;
    std::size_t dof;  // the hinge DOF that carries the moment
    double sign;      // of that moment in the hinge's axes
  };
  // Along X loaded along −Y: local y is global Y, so the root moment is +Mz.
  // Along Y loaded along +X with global release axes: the root moment about
  // global Z is +P·L (reaction of r × F = (0, L, 0) × (P, 0, 0)).
  const std::vector<Case> cases{
      {"local axes", {1, 0, 0}, ReleaseAxes::local(), 5, +1.0},
      {"global axes", {0, 1, 0}, ReleaseAxes::global(), 5, +1.0},
  };
  for (const Case& c : cases) {
    const std::array<double, 3> load = c.axis[0] == 1 ? std::array<double, 3>{0, -1, 0} : std::array<double, 3>{1, 0, 0};
    KELD doc = cantilever(c.axis, {kP * load[0], kP * load[1], kP * load[2]}, load, c.axes, c.dof);
    doc.analysis.load_cases[1].distributed_loads[0].magnitude = kQ;
    doc.analysis.load_cases[1].distributed_loads[0].end_magnitude = kQ;

    for (const bool geometric : {false, true}) {
      const Eigen::VectorXd u_point = solved(doc, 1);
      const hro::HingeForceMap point =
          extract_member_hinge_forces(doc, u_point, {}, HingeSecantState{}, ResultType::load_case(1),
                                      geometric);
      ASSERT_EQ(point.size(), 1U) << c.what;
      const hro::HingeForces& root = point.at(1)[0];
      const hro::HingeForces& tip = point.at(1)[1];
      EXPECT_NEAR(root[c.dof], c.sign * kP * kL, kTol * kP * kL) << c.what;
      EXPECT_NEAR(std::hypot(root[1], root[2]), kP, kTol * kP) << c.what;
      EXPECT_NEAR(root[0], 0.0, kTol * kP) << c.what;
      EXPECT_NEAR(std::hypot(tip[1], tip[2]), kP, kTol * kP) << c.what;
      EXPECT_NEAR(std::hypot(tip[3], tip[4], tip[5]), 0.0, kTol * kP * kL) << c.what;

      const Eigen::VectorXd u_span = solved(doc, 2);
      const hro::HingeForceMap span = extract_member_hinge_forces(
          doc, u_span, {}, HingeSecantState{}, ResultType::load_case(2), geometric);
      const hro::HingeForces& root_q = span.at(1)[0];
      const hro::HingeForces& tip_q = span.at(1)[1];
      EXPECT_NEAR(root_q[c.dof], c.sign * kQ * kL * kL / 2.0, kTol * kQ * kL * kL) << c.what;
      EXPECT_NEAR(std::hypot(root_q[1], root_q[2]), kQ * kL, kTol * kQ * kL) << c.what;
      for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(tip_q[i], 0.0, kTol * kQ * kL * kL) << c.what << " " << i;

      // Read against another selection the span load is missing: the
      // forces are then K u alone, not the hinge's.
      const hro::HingeForceMap unloaded = extract_member_hinge_forces(
          doc, u_span, {}, HingeSecantState{}, ResultType::load_case(1), geometric);
      EXPECT_GT(std::abs(unloaded.at(1)[0][c.dof] - root_q[c.dof]), 0.02 * kQ * kL * kL) << c.what;
    }
  }
}

// Only members with a curve hinge get an entry; a hinge without curves, a
// hinge id naming no hinge and a model without hinges give none.
TEST(ExtractMemberHingeForces, OnlyCurveHingedMembers) {
  KELD doc = cantilever({1, 0, 0}, {0, -kP, 0}, {0, -1, 0}, ReleaseAxes::local(), 5);
  doc.model.nodes.push_back(node(3, 2 * kL, 0, 0));
  doc.model.members.push_back(member(2, 2, 3));
  doc.model.members.push_back(member(3, 2, 3));
  MemberHinge pin;
  pin.id = 2;
  pin.rotational_release_my = 0.0;
  doc.model.member_hinges.push_back(pin);
  doc.model.members[1].end_hinge = 2;
  doc.model.members[2].start_hinge = 42;
  const Eigen::VectorXd u = solved(doc, 1);
  const hro::HingeForceMap forces =
      extract_member_hinge_forces(doc, u, {}, HingeSecantState{}, ResultType::load_case(1), false);
  ASSERT_EQ(forces.size(), 1U);
  EXPECT_TRUE(forces.contains(1));

  doc.model.member_hinges.clear();
  EXPECT_TRUE(
      extract_member_hinge_forces(doc, u, {}, HingeSecantState{}, ResultType::load_case(1), false).empty());
}

}  // namespace hinge_force_extraction_test
}  // namespace keld::second_order
