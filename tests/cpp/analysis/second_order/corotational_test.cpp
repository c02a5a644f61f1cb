// The corotational correction: large rotations of a bent cantilever against
// the closed form of pure bending, the consistency of the tangent with the
// internal forces, and the element, load and support-curve operations it is
// built from.
#include "analysis/second_order/corotational.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/constraints/constrained_dofs.h"
#include "analysis/loads/load_vectors.h"
#include "analysis/rigid_links/rigid_elimination.h"
#include "functions/dof_layout/node_dof_index.h"
#include "functions/sparse/linear_solvers.h"
#include "support/builders.h"
#include "support/matrix_checks.h"

namespace keld::second_order {
namespace corotational_test {

namespace hro = hinge_and_release_operations;
using test::document;
using test::kA;
using test::kE;
using test::kIz;
using test::member;
using test::node;

constexpr double kLength = 4.0;  // m
constexpr double kEIz = kE * kIz;  // bending in the x–y plane, N·m²
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A cantilever along +X of `elements` equal beams, clamped at node 1; the tip
// is node elements + 1.
KELD cantilever(int elements) {
  std::vector<Node> nodes;
  std::vector<Member> members;
  for (int i = 0; i <= elements; ++i) {
    nodes.push_back(node(static_cast<std::uint32_t>(i + 1), kLength * i / elements));
  }
  for (int i = 0; i < elements; ++i) {
    members.push_back(member(static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(i + 1),
                             static_cast<std::uint32_t>(i + 2)));
  }
  KELD doc = document(std::move(nodes), std::move(members));
  NodalSupport clamp;  // every component held
  clamp.id = 1;
  doc.model.nodal_supports = {clamp};
  doc.model.nodes[0].nodal_support = 1;
  return doc;
}

Eigen::Index dof(std::uint32_t node_id, int component) {
  return static_cast<Eigen::Index>(dof_layout::node_dof_start(node_id)) + component;
}

// What the driver hands over for a case of nodal loads on the held-DOF path.
struct Handover {
  Eigen::VectorXd f;
  std::vector<std::uint64_t> held;
  assembly::ActiveMap active;
  hro::HingeForceMap hinge_forces;
  HingeSecantState hinge_state;
  support_utils::ReleasedDofs released;

  CorotationalInputs inputs(unsigned steps) const {
    CorotationalInputs in;
    in.f = &f;
    in.selector = LoadSelector::load_case(1);
    in.active = &active;
    in.hinge_forces = &hinge_forces;
    in.hinge_state = &hinge_state;
    in.released = &released;
    in.constrained = std::span<const std::uint64_t>(held);
    in.base_steps = steps;
    return in;
  }
};

Handover nodal_run(const KELD& doc, Eigen::VectorXd f) {
  Handover run;
  run.f = std::move(f);
  run.held = *constraints::collect_constrained_dofs_full(doc, {});
  return run;
}

Eigen::VectorXd tip_moment(const KELD& doc, double moment) {
  Eigen::VectorXd f = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(assembly::number_of_dofs(doc)));
  f(dof(static_cast<std::uint32_t>(doc.model.nodes.size()), 5)) = moment;
  return f;
}

// ---- large rotations against pure bending ---------------------------------

// M = 2π EI / L rolls the cantilever into a full circle. Every element
// carries the same moment and no shear, so the nodes lie on a regular
// polygon that closes: the tip is back at the root to the solver tolerance
// (1e-6 on the moment), here checked to 1e-5 L.
TEST(CorotationalCorrection, EndMomentRollsTheCantileverIntoAFullCircle) {
  const int elements = 16;
  const KELD doc = cantilever(elements);
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  const Handover run = nodal_run(doc, tip_moment(doc, kTwoPi * kEIz / kLength));

  const auto outcome = run_corotational_correction(doc, context, run.inputs(20));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  ASSERT_TRUE(outcome->converged);
  EXPECT_LT(outcome->last_ratio, 1e-6);
  EXPECT_GE(outcome->iterations, 20u);  // at least one per increment

  const std::uint32_t tip = elements + 1;
  const Eigen::VectorXd& u = outcome->u;
  EXPECT_NEAR(u(dof(tip, 0)), -kLength, 1e-5 * kLength);
  EXPECT_NEAR(u(dof(tip, 1)), 0.0, 1e-5 * kLength);
  EXPECT_NEAR(u(dof(tip, 2)), 0.0, 1e-9 * kLength);
  // A whole turn about Z: the rotation vector may wrap, so modulo 2π.
  EXPECT_NEAR(std::remainder(u(dof(tip, 5)), kTwoPi), 0.0, 1e-5);
  EXPECT_NEAR(std::hypot(u(dof(tip, 3)), u(dof(tip, 4))), 0.0, 1e-9);
  // The mid node sits opposite the root: (L/π) up, at the root's X.
  const std::uint32_t mid = elements / 2 + 1;
  const double diameter = kLength / std::numbers::pi;
  const double polygon = diameter * (std::numbers::pi / elements) / std::sin(std::numbers::pi / elements);
  EXPECT_NEAR(u(dof(mid, 0)), -kLength / 2.0, 1e-5 * kLength);
  EXPECT_NEAR(u(dof(mid, 1)), polygon, 1e-5 * kLength);

  // The driver's stability check reads this tangent: with the root held it
  // stays positive definite all the way round.
  const auto tangent = assemble_corotational_tangent_stiffness_sparse_ctx(doc, context, u, run.active, {},
                                                                          run.hinge_forces, run.hinge_state, {});
  ASSERT_TRUE(tangent.has_value()) << tangent.error();
  EXPECT_FALSE(sparse::tangent_is_indefinite(*tangent, run.held));
}

// M = (π/2) EI / L bends a quarter circle of radius R = EI/M: the tip at
// (R sin θ, R (1 − cos θ)), θ = ML/EI. The chords of n elements overshoot
// the arc by the factor (β/2)/sin(β/2) ≈ 1 + β²/24 (β = θ/n, the turn of
// one element); the tolerance is twice that, so the finer mesh is held to
// a quarter of the coarse one's.
TEST(CorotationalCorrection, ModerateEndMomentBendsAQuarterCircle) {
  const double theta = std::numbers::pi / 2.0;
  const double moment = theta * kEIz / kLength;
  const double radius = kEIz / moment;
  for (const int elements : {16, 32}) {
    SCOPED_TRACE(elements);
    const KELD doc = cantilever(elements);
    const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
    const Handover run = nodal_run(doc, tip_moment(doc, moment));
    const auto outcome = run_corotational_correction(doc, context, run.inputs(20));
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    ASSERT_TRUE(outcome->converged);

    const double beta = theta / elements;
    const double tolerance = (beta * beta / 12.0 + 1e-5) * kLength;
    const std::uint32_t tip = static_cast<std::uint32_t>(elements) + 1;
    EXPECT_NEAR(kLength + outcome->u(dof(tip, 0)), radius * std::sin(theta), tolerance);
    EXPECT_NEAR(outcome->u(dof(tip, 1)), radius * (1.0 - std::cos(theta)), tolerance);
    EXPECT_NEAR(outcome->u(dof(tip, 5)), theta, 1e-5);
  }
}

// The same quarter circle with the moment brought in through a rigid arm
// of 0.5 m beyond the tip, the arm eliminated as a constraint: the beams
// still bend into the circle, and the arm's end follows the tip's finite
// turn (u = u_tip + (R(θ_tip) − I) r), keeping its length: turned a quarter
// circle, it points along Y (θ × r would have stretched it to 0.71 m).
TEST(CorotationalCorrection, RigidArmOnTheEliminationPath) {
  const int elements = 16;
  const double arm = 0.5;
  const double theta = std::numbers::pi / 2.0;
  const double moment = theta * kEIz / kLength;
  KELD doc = cantilever(elements);
  const std::uint32_t tip = elements + 1;
  const std::uint32_t end = elements + 2;
  doc.model.nodes.push_back(node(end, kLength + arm));
  doc.model.members.push_back(member(end, tip, end, MemberType::Rigid));
  ASSERT_TRUE(rigid_links::needs_dense_rigid_path(doc));
  // The moment as a load of the case, so that the arm's end counts as loaded.
  LoadCase lc;
  lc.id = 1;
  lc.name = "M";
  NodalMoment m;
  m.node = end;
  m.magnitude = moment;
  m.direction = {0.0, 0.0, 1.0};
  lc.nodal_moments = {m};
  doc.analysis.load_cases = {lc};
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);

  Handover run = nodal_run(doc, tip_moment(doc, moment));  // on the arm's end
  const constraints::DofSet zero = constraints::detect_zero_energy_dofs(doc);
  std::vector<std::uint64_t> zero_energy(zero.begin(), zero.end());
  std::ranges::sort(zero_energy);
  const auto elimination = rigid_links::build_rigid_elimination_partial_using_hinges(doc, zero_energy);
  ASSERT_TRUE(elimination.has_value()) << elimination.error();
  CorotationalInputs inputs = run.inputs(20);
  inputs.constrained.reset();
  inputs.elimination = &*elimination;

  const auto outcome = run_corotational_correction(doc, context, inputs);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  ASSERT_TRUE(outcome->converged);
  const Eigen::VectorXd& u = outcome->u;
  const double radius = kEIz / moment;
  const double beta = theta / elements;
  const double tolerance = (beta * beta / 12.0 + 1e-5) * kLength;
  EXPECT_NEAR(kLength + u(dof(tip, 0)), radius * std::sin(theta), tolerance);
  EXPECT_NEAR(u(dof(tip, 1)), radius * (1.0 - std::cos(theta)), tolerance);
  EXPECT_NEAR(u(dof(tip, 5)), theta, 1e-5);
  EXPECT_NEAR(u(dof(end, 5)), u(dof(tip, 5)), 1e-12);
  const double turn = u(dof(tip, 5));
  EXPECT_NEAR(u(dof(end, 0)), u(dof(tip, 0)) + arm * (std::cos(turn) - 1.0), 1e-12);
  EXPECT_NEAR(u(dof(end, 1)), u(dof(tip, 1)) + arm * std::sin(turn), 1e-12);
}

// A stiffness that is not finite cannot be solved; the correction gives up
// at once (no retry with finer increments) and reports an unconverged
// outcome, not an error.
TEST(CorotationalCorrection, FailedLinearSolveEndsUnconvergedAtOnce) {
  KELD doc = cantilever(2);
  doc.model.materials[0].e_mod = std::numeric_limits<double>::quiet_NaN();
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  const Handover run = nodal_run(doc, tip_moment(doc, 1.0e3));
  const auto outcome = run_corotational_correction(doc, context, run.inputs(20));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_FALSE(outcome->converged);
  EXPECT_EQ(outcome->iterations, 1u);
}

// ---- the tangent against the internal forces ------------------------------

// Two beams in a row, turned 50° about Z as a whole, stretched (N ≈ EA·2e-4)
// and slightly bent. Planar rotations add exactly as rotation vectors, so
// central differences of f_int along X, Y, Z translations, the Z rotation
// and a rigid turn about Z must reproduce the tangent. The tangent leaves
// out the end-shear terms of the exact derivative and carries the consistent
// beam matrix's own N·(6/5 − 1)/L share, both of order of a percent of the
// bending stiffness here (about 2 % on the Z rotation, 0.02 % on the
// stretching columns): 3 % of the column is allowed. Along the rigid turn
// the elastic part is zero and the geometric stiffness carries it all.
TEST(CorotationalTangent, MatchesCentralDifferencesOfTheInternalForces) {
  const KELD doc = cantilever(2);
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  const auto n = static_cast<Eigen::Index>(assembly::number_of_dofs(doc));
  const double turn = 50.0 * std::numbers::pi / 180.0;
  const double strain = 2e-4;
  const Eigen::Matrix3d rz = Eigen::AngleAxisd(turn, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  const std::array<double, 3> bend{0.0, 1e-3, -2e-3};

  Eigen::VectorXd u = Eigen::VectorXd::Zero(n);
  Eigen::VectorXd rigid_turn = Eigen::VectorXd::Zero(n);  // d/dφ of a turn about the root
  for (std::uint32_t id = 1; id <= 3; ++id) {
    const Eigen::Vector3d x{doc.model.nodes[id - 1].x, 0.0, 0.0};
    u.segment<3>(dof(id, 0)) = rz * x * (1.0 + strain) - x;
    u(dof(id, 5)) = turn + bend[id - 1];
    const Eigen::Vector3d current = x + u.segment<3>(dof(id, 0));
    rigid_turn.segment<3>(dof(id, 0)) = Eigen::Vector3d::UnitZ().cross(current);
    rigid_turn(dof(id, 5)) = 1.0;
  }

  const assembly::ActiveMap active;
  const hro::HingeForceMap forces;
  const HingeSecantState state;
  const auto f_int = [&](const Eigen::VectorXd& at) {
    return *assemble_corotational_internal_forces_ctx(doc, context, at, active, {}, forces, state, {});
  };
  const auto tangent = assemble_corotational_tangent_stiffness_sparse_ctx(doc, context, u, active, {}, forces, state, {});
  ASSERT_TRUE(tangent.has_value()) << tangent.error();
  const Eigen::MatrixXd k = test::to_dense(*tangent);
  EXPECT_LT((k - k.transpose()).norm(), 1e-9 * k.norm());

  struct Direction {
    std::string name;
    Eigen::VectorXd v;
    double step;
  };
  std::vector<Direction> directions;
  for (const std::uint32_t id : {2u, 3u}) {
    for (const int c : {0, 1, 2, 5}) {
      Eigen::VectorXd v = Eigen::VectorXd::Zero(n);
      v(dof(id, c)) = 1.0;
      directions.push_back({"node " + std::to_string(id) + " dof " + std::to_string(c), v, 1e-7});
    }
  }
  directions.push_back({"rigid turn", rigid_turn, 1e-7});

  for (const Direction& d : directions) {
    SCOPED_TRACE(d.name);
    const Eigen::VectorXd fd = (f_int(u + d.step * d.v) - f_int(u - d.step * d.v)) / (2.0 * d.step);
    const Eigen::VectorXd kv = k * d.v;
    EXPECT_LE((kv - fd).norm(), 0.03 * fd.norm()) << "tangent " << kv.transpose() << "\nfd " << fd.transpose();
  }
  // Along the rigid turn only the axial force acts: the chord's turn swings
  // N through the angle, N = EA ε at the free end.
  const Eigen::VectorXd turn_force = k * rigid_turn;
  const double n_axial = kE * kA * strain;
  EXPECT_GT(turn_force.norm(), 0.5 * n_axial);
}

// ---- element operations ---------------------------------------------------

TEST(CorotationalElements, AxialForceOfTheBarWithItsEndSprings) {
  const double k_a = kE * kA / 2.0;  // L0 = 2 m
  const double e = 1e-4;
  struct Case {
    const char* name;
    MemberType type;
    std::optional<double> start_vx;  // release value of the start hinge's vx
    bool section;
    double expected;
  };
  const double k_s = 0.5 * k_a;
  const std::vector<Case> cases{
      {"held", MemberType::Normal, std::nullopt, true, k_a * e},
      {"spring in series", MemberType::Normal, k_s, true, e / (1.0 / k_a + 1.0 / k_s)},
      {"axially free end", MemberType::Normal, 0.0, true, 0.0},
      {"truss ignores the hinge", MemberType::Truss, 0.0, true, k_a * e},
      {"no section", MemberType::Normal, std::nullopt, false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KELD doc = document({node(1), node(2, 2.0)}, {member(1, 1, 2, c.type, c.section ? std::optional<std::uint32_t>(1)
                                                                                    : std::nullopt)});
    hro::EndModes modes;
    if (c.start_vx) {
      MemberHinge hinge;
      hinge.id = 1;
      hinge.translational_release_vx = *c.start_vx;
      modes = hro::modes_from_single_ends(&hinge, nullptr);
    }
    const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
    EXPECT_NEAR(corotational_axial_force(doc.model.members[0], context, modes, e), c.expected, 1e-9 * k_a * e);
  }
}

// A disengaged tie is left out altogether (not even the small share that
// keeps the linear operator regular); engaged, it carries its bar force.
TEST(CorotationalElements, DisengagedTieContributesNothing) {
  KELD doc = document({node(1), node(2, 2.0)}, {member(7, 1, 2, MemberType::Tension)});
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  Eigen::VectorXd u = Eigen::VectorXd::Zero(14);
  u(7) = 1e-3;
  const hro::HingeForceMap forces;
  const HingeSecantState state;

  assembly::ActiveMap active;
  const auto engaged = assemble_corotational_internal_forces_ctx(doc, context, u, active, {}, forces, state, {});
  ASSERT_TRUE(engaged.has_value());
  EXPECT_NEAR((*engaged)(7), kE * kA / 2.0 * 1e-3, 1e-9 * kE * kA);

  active[7] = false;
  const auto f = assemble_corotational_internal_forces_ctx(doc, context, u, active, {}, forces, state, {});
  const auto k = assemble_corotational_tangent_stiffness_sparse_ctx(doc, context, u, active, {}, forces, state, {});
  ASSERT_TRUE(f.has_value() && k.has_value());
  EXPECT_EQ(f->norm(), 0.0);
  EXPECT_EQ(test::to_dense(*k).norm(), 0.0);
}

TEST(CorotationalCorrection, RunsOnlyWithoutCablesAndHingesUnlessAsked) {
  struct Case {
    const char* name;
    std::optional<NonlinearMethod> method;
    bool hinge;
    bool cable;
    bool runs;
  };
  const std::vector<Case> cases{
      {"default, plain frame", std::nullopt, false, false, true},
      {"default, member hinge", std::nullopt, true, false, false},
      {"asked, member hinge", NonlinearMethod::Corotational, true, false, true},
      {"P-delta asked", NonlinearMethod::PDelta, false, false, false},
      {"asked, cable", NonlinearMethod::Corotational, false, true, false},
      {"default, cable", std::nullopt, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KELD doc = document({node(1), node(2, 2.0), node(3, 4.0)},
                        {member(1, 1, 2), member(2, 2, 3, c.cable ? MemberType::Cable : MemberType::Normal)});
    doc.analysis.options.nonlinear_method = c.method;
    if (c.hinge) {
      MemberHinge hinge;
      hinge.id = 1;
      hinge.rotational_release_mz = 0.0;
      doc.model.member_hinges = {hinge};
      doc.model.members[0].end_hinge = 1;
    }
    EXPECT_EQ(corotational_correction_runs(doc), c.runs);
  }
}

// ---- span loads on the current axes ----------------------------------------

DistributedLoad uniform(std::uint32_t on, double q, std::array<double, 3> direction) {
  DistributedLoad load;
  load.member = on;
  load.magnitude = q;
  load.end_magnitude = q;
  load.direction = direction;
  load.start_frac = 0.0;
  load.end_frac = 1.0;
  return load;
}

// At zero displacement the current axes are the undeformed ones: the same
// end forces as the load vector of the case, hinge condensation included,
// and factored for a combination.
TEST(SpanLoadVector, AtZeroEqualsTheUndeformedEndForces) {
  KELD doc = document({node(1), node(2, 3.0), node(3, 3.0, 2.0, 1.0)}, {member(1, 1, 2), member(2, 2, 3)});
  MemberHinge pin;
  pin.id = 4;
  pin.rotational_release_mz = 0.0;
  doc.model.member_hinges = {pin};
  doc.model.members[1].start_hinge = 4;
  LoadCase lc;
  lc.id = 1;
  lc.name = "q";
  lc.distributed_loads = {uniform(1, 2.0e3, {0.0, -1.0, 0.0}), uniform(2, 1.5e3, {0.0, -0.6, 0.8})};
  doc.analysis.load_cases = {lc};
  LoadCombination combo;
  combo.id = 9;
  combo.load_case_factors = {{1, 1.35}};
  doc.analysis.load_combinations = {combo};

  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  const auto n = static_cast<Eigen::Index>(assembly::number_of_dofs(doc));
  const hro::HingeForceMap forces;
  const HingeSecantState state;
  const Eigen::VectorXd expected = loads::assemble_load_vector_for_case(doc, 1, {});
  ASSERT_GT(expected.norm(), 0.0);
  const Eigen::VectorXd zero = Eigen::VectorXd::Zero(n);
  const Eigen::VectorXd got = span_load_vector(doc, context, LoadSelector::load_case(1), zero, forces, state);
  EXPECT_LE((got - expected).norm(), 1e-12 * expected.norm());
  const Eigen::VectorXd combined =
      span_load_vector(doc, context, LoadSelector::load_combination(9), zero, forces, state);
  EXPECT_LE((combined - 1.35 * expected).norm(), 1e-12 * expected.norm());
  EXPECT_EQ(span_load_vector(doc, context, LoadSelector::load_combination(10), zero, forces, state).norm(), 0.0);
}

// A beam along X under q along −Y, turned upright: the load now runs along
// the member, so each end takes qL/2 along −Y and no moment.
TEST(SpanLoadVector, FollowsTheTurnedMemberAxis) {
  const double q = 1.0e3;
  const double length = 2.0;
  KELD doc = document({node(1), node(2, length)}, {member(1, 1, 2)});
  LoadCase lc;
  lc.id = 1;
  lc.name = "q";
  lc.distributed_loads = {uniform(1, q, {0.0, -1.0, 0.0})};
  doc.analysis.load_cases = {lc};
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  Eigen::VectorXd u = Eigen::VectorXd::Zero(14);
  u(7) = -length;  // end node from (L, 0) to (0, L)
  u(8) = length;
  u(5) = u(12) = std::numbers::pi / 2.0;
  const Eigen::VectorXd f = span_load_vector(doc, context, LoadSelector::load_case(1), u, {}, HingeSecantState{});
  for (const int end : {0, 7}) {
    EXPECT_NEAR(f(end + 0), 0.0, 1e-9 * q);
    EXPECT_NEAR(f(end + 1), -q * length / 2.0, 1e-9 * q);
    EXPECT_NEAR(f.segment<3>(end + 3).norm(), 0.0, 1e-9 * q);
  }
}

// ---- support stiffness curves ---------------------------------------------

// A beam on a soil spring at node 1 along Y whose stiffness follows its own
// reaction Fy: 1000 N/m at 0, 1000.5 at 10 N, 1002 at 20 N.
KELD soil_spring_beam() {
  KELD doc = document({node(1), node(2, 2.0)}, {member(1, 1, 2)});
  NodalSupport soil;
  soil.id = 1;
  SupportStiffnessCurve curve;
  curve.depends_on = SupportForceComponent::Fy;
  curve.points = {{0.0, 1000.0}, {10.0, 1000.5}, {20.0, 1002.0}};
  soil.y = SupportCondition{SupportConditionType::Spring, std::nullopt, curve};
  doc.model.nodal_supports = {soil};
  doc.model.nodes[0].nodal_support = 1;
  return doc;
}

TEST(SupportSpringsSettled, ComparesTheSecantsAtTheSpringsOwnReaction) {
  const KELD doc = soil_spring_beam();
  const Eigen::Index y = dof(1, 1);
  // f_int at the spring DOF holds the spring's k·u against the member: ≈ 0
  // at equilibrium, which would leave the curve at its first point forever.
  Eigen::VectorXd f_int = Eigen::VectorXd::Zero(14);
  f_int(dof(1, 0)) = 123.0;  // a held component reads f_int

  struct Case {
    double reaction;  // −k·u with k = 1000 at the empty record
    bool settled;
  };
  for (const Case& c : {Case{10.0, true}, Case{20.0, false}}) {
    SCOPED_TRACE(c.reaction);
    Eigen::VectorXd u = Eigen::VectorXd::Zero(14);
    u(y) = -c.reaction / 1000.0;
    support_utils::SupportReactionMap recorded;
    const auto settled = support_springs_settled(doc, f_int, u, recorded, {}, 1e-3);
    ASSERT_TRUE(settled.has_value()) << settled.error();
    EXPECT_EQ(*settled, c.settled);
    if (c.settled) {
      EXPECT_TRUE(recorded.empty());  // kept as it was
    } else {
      ASSERT_TRUE(recorded.contains(1));
      EXPECT_NEAR(recorded.at(1)[1], c.reaction, 1e-9);
      EXPECT_EQ(recorded.at(1)[0], 123.0);
      // Read again at the new record the secant is 1002 both times.
      u(y) = -c.reaction / 1002.0;
      EXPECT_EQ(support_springs_settled(doc, f_int, u, recorded, {}, 1e-3).value(), true);
    }
  }
}

// A column along Y standing on the soil spring (k = 1e6 N/m at no load,
// 2e6 at 20 kN), everything else at its base held, P = 10 kN down at its
// head: the spring settles at k(P) = 1.5e6, so the base sinks by P / 1.5e6,
// and the recorded reaction is P. (Read off f_int, the reaction would stay
// near 0 and the base sink by P / 1e6.)
TEST(CorotationalCorrection, SoilSpringSettlesAtItsOwnReaction) {
  const double p = 1.0e4;
  KELD doc = document({node(1), node(2, 0.0, 3.0)}, {member(1, 1, 2)});
  NodalSupport soil;
  soil.id = 1;
  SupportStiffnessCurve curve;
  curve.depends_on = SupportForceComponent::Fy;
  curve.points = {{0.0, 1.0e6}, {2.0e4, 2.0e6}};
  soil.y = SupportCondition{SupportConditionType::Spring, std::nullopt, curve};
  doc.model.nodal_supports = {soil};
  doc.model.nodes[0].nodal_support = 1;
  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  Eigen::VectorXd f = Eigen::VectorXd::Zero(14);
  f(dof(2, 1)) = -p;
  const Handover run = nodal_run(doc, f);
  CorotationalInputs inputs = run.inputs(5);
  inputs.has_support_curves = true;

  const auto outcome = run_corotational_correction(doc, context, inputs);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  ASSERT_TRUE(outcome->converged);
  const double k = 1.5e6;
  EXPECT_NEAR(outcome->u(dof(1, 1)), -p / k, 1e-5 * p / k);
  EXPECT_NEAR(outcome->u(dof(2, 1)), -p / k - p * 3.0 / (kE * kA), 1e-5 * p / k);
  ASSERT_TRUE(outcome->support_forces.contains(1));
  EXPECT_NEAR(outcome->support_forces.at(1)[1], p, 1e-5 * p);
}

TEST(SupportSpringsSettled, CurveErrorsComeBackUnchanged) {
  KELD doc = soil_spring_beam();
  doc.model.nodal_supports[0].y->stiffness_curve->points = {{0.0, 1000.0}};  // too short a table
  const auto expected =
      support_utils::collect_support_spring_entries_with_forces(doc.model, doc.model.nodal_supports, nullptr, support_utils::ReleasedDofs{});
  ASSERT_FALSE(expected.has_value());
  support_utils::SupportReactionMap recorded{{1, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}}};
  const support_utils::SupportReactionMap before = recorded;
  const auto settled = support_springs_settled(doc, Eigen::VectorXd::Zero(14), Eigen::VectorXd::Zero(14), recorded, {}, 1e-3);
  ASSERT_FALSE(settled.has_value());
  EXPECT_EQ(settled.error(), expected.error());
  EXPECT_EQ(recorded, before);
}

}  // namespace corotational_test
}  // namespace keld::second_order
