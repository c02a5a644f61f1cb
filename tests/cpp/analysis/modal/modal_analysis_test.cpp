// Modal analysis against closed-form frequencies: a simply supported beam
// and a cantilever for both mass formulations and refined meshes, a mass on
// springs, a pinned column whose first frequency drops under a compressive
// preload by √(1 − P/P_cr); the messages of the operator and the analysis,
// the rigid-member copy, and the mode quantities of given eigenpairs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "analysis/assembly/document_layout.h"
#include "analysis/modal/mass_matrix.h"
#include "analysis/modal/modal_analysis.h"
#include "functions/dof_layout/node_dof_index.h"
#include "support/builders.h"
#include "support/matrix_checks.h"
#include "analysis/validation/scissor_fixtures.h"

namespace keld::modal {
namespace modal_analysis_test {

using test::document;
using test::kA;
using test::kE;
using test::kIz;
using test::member;
using test::node;
using test::rel;

constexpr double kDensity = 7850.0;
constexpr double kMassPerLength = kDensity * kA;  // kg/m
constexpr double kEIz = kE * kIz;                  // N·m², bending in the X–Y plane
constexpr double kSpan = 6.0;                      // m
constexpr double kPi = std::numbers::pi;

SupportCondition held() { return {SupportConditionType::Fixed, std::nullopt, std::nullopt}; }
SupportCondition free_condition() { return {SupportConditionType::Free, std::nullopt, std::nullopt}; }
SupportCondition spring(double k) { return {SupportConditionType::Spring, k, std::nullopt}; }

// Holds the out-of-plane DOFs (UZ, RX, RY) and warping, so that the beam
// moves in the X–Y plane only; `x`, `y`, `rz` as given.
NodalSupport planar(std::uint32_t id, SupportCondition x, SupportCondition y, SupportCondition rz) {
  NodalSupport s;
  s.id = id;
  s.x = x;
  s.y = y;
  s.z = held();
  s.rx = held();
  s.ry = held();
  s.rz = rz;
  s.warping_condition = held();
  return s;
}

// A beam along X of `elements` equal members, moving in the X–Y plane.
// Pinned: node 1 held in X and Y, the last node in Y (free to slide in X).
// Cantilever: node 1 clamped, the rest free in the plane.
enum class Ends { Pinned, Cantilever };
KELD planar_beam(int elements, Ends ends) {
  std::vector<Node> nodes;
  std::vector<Member> members;
  for (int i = 0; i <= elements; ++i) {
    nodes.push_back(node(static_cast<std::uint32_t>(i + 1), kSpan * i / elements));
  }
  for (int i = 0; i < elements; ++i) {
    members.push_back(
        member(static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(i + 2)));
  }
  KELD doc = document(std::move(nodes), std::move(members));
  const bool pinned = ends == Ends::Pinned;
  doc.model.nodal_supports = {
      planar(1, held(), held(), pinned ? free_condition() : held()),
      planar(2, free_condition(), free_condition(), free_condition()),
      planar(3, free_condition(), pinned ? held() : free_condition(), free_condition()),
  };
  for (Node& n : doc.model.nodes) n.nodal_support = 2;
  doc.model.nodes.front().nodal_support = 1;
  doc.model.nodes.back().nodal_support = 3;
  return doc;
}

ModalAnalysisSettings settings(std::uint32_t modes, MassFormulation formulation = MassFormulation::Consistent) {
  ModalAnalysisSettings s;
  s.num_modes = modes;
  s.mass_formulation = formulation;
  s.tolerance = 1e-10;
  s.max_iterations = 500;
  return s;
}

ModalResults solved(const KELD& doc, const ModalAnalysisSettings& s) {
  std::expected<ModalResults, std::string> r = solve_modal(doc, s);
  if (!r) throw std::runtime_error("modal analysis failed: " + r.error());
  return std::move(*r);
}

// fₙ = n² π / (2 L²) · √(EI / m) for the simply supported beam; the first
// three modes, both mass formulations, three meshes. The consistent mass
// converges from above, the lumped one (no rotary inertia) from below; each
// mesh has its own tolerance, 1.3 to 2 times its largest error.
TEST(ModalAnalysis, SimplySupportedBeamFrequencies) {
  struct Case {
    int elements;
    MassFormulation formulation;
    double tolerance;            // relative, on each of the three frequencies
    double effective_tolerance;  // relative, on the first mode's effective mass
  };
  const std::vector<Case> cases = {
      {4, MassFormulation::Consistent, 2.5e-2, 1e-4}, {8, MassFormulation::Consistent, 2e-3, 1e-6},
      {16, MassFormulation::Consistent, 1.5e-4, 1e-7}, {4, MassFormulation::Lumped, 8e-2, 0.13},
      {8, MassFormulation::Lumped, 3e-3, 3.5e-2},       {16, MassFormulation::Lumped, 1.5e-4, 9e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elements << " elements, formulation " << static_cast<int>(c.formulation));
    const ModalResults r = solved(planar_beam(c.elements, Ends::Pinned), settings(3, c.formulation));
    ASSERT_EQ(r.modes.size(), 3U);
    EXPECT_TRUE(r.warnings.empty());
    for (int n = 1; n <= 3; ++n) {
      const ModeShape& mode = r.modes[static_cast<std::size_t>(n - 1)];
      const double expected = n * n * kPi / (2.0 * kSpan * kSpan) * std::sqrt(kEIz / kMassPerLength);
      EXPECT_LT(rel(mode.natural_frequency, expected), c.tolerance)
          << "mode " << n << ": " << mode.natural_frequency << " Hz vs " << expected;
      EXPECT_EQ(mode.mode, static_cast<std::uint32_t>(n));
      EXPECT_DOUBLE_EQ(mode.angular_frequency, 2.0 * kPi * mode.natural_frequency);
      EXPECT_DOUBLE_EQ(mode.eigenvalue, mode.angular_frequency * mode.angular_frequency);
      ASSERT_TRUE(mode.period);
      EXPECT_DOUBLE_EQ(*mode.period, 1.0 / mode.natural_frequency);
    }
    // The first mode is a half sine: largest translation 1 at mid-span for
    // the even meshes, in Y only.
    const ModeShape& first = r.modes[0];
    const NodeDisplacement& middle = first.displacements.at(static_cast<std::uint32_t>(c.elements / 2 + 1));
    EXPECT_NEAR(std::abs(middle.dy), 1.0, 1e-12);
    EXPECT_EQ(first.displacements.size(), static_cast<std::size_t>(c.elements + 1));
    // A symmetric half sine: participation along Y only, with an effective
    // mass of 8/π² of the beam's mass in the limit.
    EXPECT_LT(rel(first.effective_mass[1], 8.0 / (kPi * kPi) * kMassPerLength * kSpan), c.effective_tolerance);
    EXPECT_LT(std::abs(first.effective_mass[0]), 1e-9 * first.effective_mass[1]);
    EXPECT_LT(std::abs(r.modes[1].effective_mass[1]), 1e-9 * first.effective_mass[1]);  // antisymmetric
  }
}

// f₁ = 3.5160 / (2π L²) · √(EI / m) for the cantilever (the constant
// rounded to 6e-6), tolerances again 1.3 to 2 times each mesh's error.
TEST(ModalAnalysis, CantileverFirstFrequency) {
  struct Case {
    int elements;
    MassFormulation formulation;
    double tolerance;
  };
  const std::vector<Case> cases = {
      {4, MassFormulation::Consistent, 5e-5},
      {16, MassFormulation::Consistent, 1e-5},
      {4, MassFormulation::Lumped, 3.6e-2},
      {16, MassFormulation::Lumped, 2.4e-3},
  };
  const double expected = 3.5160 / (2.0 * kPi * kSpan * kSpan) * std::sqrt(kEIz / kMassPerLength);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elements << " elements, formulation " << static_cast<int>(c.formulation));
    const ModalResults r = solved(planar_beam(c.elements, Ends::Cantilever), settings(1, c.formulation));
    ASSERT_EQ(r.modes.size(), 1U);
    EXPECT_LT(rel(r.modes[0].natural_frequency, expected), c.tolerance)
        << r.modes[0].natural_frequency << " Hz vs " << expected;
    EXPECT_NEAR(std::abs(r.modes[0].displacements.at(static_cast<std::uint32_t>(c.elements + 1)).dy), 1.0, 1e-12);
  }
}

// A point mass on a short massless bar, held but for two springs across
// the bar: ω² = k/m along each spring, the whole mass effective along it
// and none across.
KELD mass_on_springs(double kx, double ky, double mass) {
  KELD doc = document({node(1, 0, 0, 0), node(2, 0, 0, 1)}, {member(1, 1, 2, MemberType::Truss)});
  doc.model.materials[0].density = 0.0;  // the bar adds stiffness along Z only
  NodalSupport clamp;
  clamp.id = 1;
  clamp.warping_condition = held();
  NodalSupport springs = clamp;
  springs.id = 2;
  springs.x = spring(kx);
  springs.y = spring(ky);
  doc.model.nodal_supports = {clamp, springs};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 2;
  NodalMass point;
  point.node = 2;
  point.mass = mass;
  doc.model.nodal_masses = {point};
  return doc;
}

TEST(ModalAnalysis, MassOnSpringSupports) {
  const double mass = 100.0;
  const ModalResults r = solved(mass_on_springs(4.0e6, 9.0e6, mass), settings(2));
  ASSERT_EQ(r.modes.size(), 2U);
  // The bar's transverse stiffness (1e-10 EA/L) is below 1e-7 of the springs.
  const double omega2[2] = {4.0e6 / mass, 9.0e6 / mass};
  for (std::size_t i = 0; i < 2; ++i) {
    const ModeShape& mode = r.modes[i];
    SCOPED_TRACE(i);
    EXPECT_LT(rel(mode.eigenvalue, omega2[i]), 1e-6);
    EXPECT_LT(rel(mode.modal_mass, mass), 1e-12);  // unit translation
    EXPECT_LT(rel(std::abs(mode.participation_factors[i]), mass), 1e-12);
    EXPECT_LT(rel(mode.effective_mass[i], mass), 1e-12);
    for (std::size_t d = 0; d < 6; ++d) {
      if (d != i) {
        EXPECT_LT(std::abs(mode.effective_mass[d]), 1e-12 * mass) << "component " << d;
      }
    }
  }
}

// Masses at nodes the model does not have (0, past the largest id) add
// nothing: the modes are those without them, and each is named in a
// warning.
TEST(ModalAnalysis, MassesAtMissingNodesAreLeftOutAndNamed) {
  const ModalResults reference = solved(mass_on_springs(4.0e6, 9.0e6, 100.0), settings(2));
  KELD doc = mass_on_springs(4.0e6, 9.0e6, 100.0);
  doc.model.nodal_masses.push_back(NodalMass{3, 1e6, 1.0, {}, {}});
  doc.model.nodal_masses.push_back(NodalMass{0, 1e6, {}, {}, {}});
  const ModalResults r = solved(doc, settings(2));
  ASSERT_EQ(r.modes.size(), 2U);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(r.modes[i].eigenvalue, reference.modes[i].eigenvalue);
  ASSERT_EQ(r.warnings.size(), 2U);
  EXPECT_EQ(r.warnings[0].code, "nodal_mass_skipped");
  EXPECT_EQ(r.warnings[0].message,
            "Modal analysis: the nodal mass at node 3 (nodal_masses[1]) names a node the model does not have, so "
            "this analysis leaves it out.");
  EXPECT_EQ(r.warnings[1].message,
            "Modal analysis: the nodal mass at node 0 (nodal_masses[2]) names a node the model does not have, so "
            "this analysis leaves it out.");
}

// num_modes 0 asks for one mode.
TEST(ModalAnalysis, ZeroModesAsksForOne) {
  const ModalResults r = solved(mass_on_springs(4.0e6, 9.0e6, 100.0), settings(0));
  ASSERT_EQ(r.modes.size(), 1U);
  EXPECT_LT(rel(r.modes[0].eigenvalue, 4.0e4), 1e-6);
}

// A Rigid member under LinearMpc is held exactly, as in a static solve, and
// no warning is given; under RigidMember its stand-in, 1e5 times as stiff as
// the beam across it, gives the same frequencies within 1e-4 and says so.
TEST(ModalAnalysis, RigidMembersAreHeldByTheStrategyChosen) {
  KELD doc = planar_beam(4, Ends::Cantilever);
  doc.model.nodes.push_back(node(6, kSpan, 1.0));
  doc.model.nodes.back().nodal_support = 2;
  doc.model.members.push_back(member(5, 5, 6, MemberType::Rigid));
  NodalMass tip;
  tip.node = 6;
  tip.mass = 500.0;
  doc.model.nodal_masses = {tip};

  ModalAnalysisSettings tight = settings(2);
  tight.tolerance = 1e-8;
  const ModalResults linear_mpc = solved(doc, tight);
  EXPECT_TRUE(linear_mpc.warnings.empty());

  KELD as_members = doc;
  as_members.analysis.options.rigid_strategy = RigidStrategy::RigidMember;
  const ModalResults rigid_member = solved(as_members, tight);
  ASSERT_EQ(rigid_member.warnings.size(), 1U);
  EXPECT_EQ(rigid_member.warnings[0].code, "eigen_rigid_links_as_members");
  ASSERT_EQ(rigid_member.modes.size(), linear_mpc.modes.size());
  for (std::size_t i = 0; i < linear_mpc.modes.size(); ++i) {
    EXPECT_LT(rel(rigid_member.modes[i].eigenvalue, linear_mpc.modes[i].eigenvalue), 1e-4);
  }
  // The slave node reports its master's rigid motion.
  ASSERT_TRUE(linear_mpc.modes[0].displacements.contains(6));
  // The mass at the end of the link lowers the frequency.
  const ModalResults bare = solved(planar_beam(4, Ends::Cantilever), settings(1));
  EXPECT_LT(linear_mpc.modes[0].natural_frequency, 0.5 * bare.modes[0].natural_frequency);

  // Out of iterations: the solver's warning alone.
  ModalAnalysisSettings capped = settings(2);
  capped.tolerance = -1.0;  // never met
  capped.max_iterations = 2;
  const ModalResults unconverged = solved(doc, capped);
  ASSERT_EQ(unconverged.warnings.size(), 1U);
  EXPECT_EQ(unconverged.warnings[0].code, "eigen_not_converged");
}

// A pinned column (the planar beam sliding at its end) under an axial
// compression P: with the geometric stiffness of that preload the first
// frequency is f₀ √(1 − P/P_cr), P_cr = π² EI / L², the same half sine
// shaping both. Beyond P_cr the first eigenvalue turns negative.
KELD compressed_column(double p) {
  KELD doc = planar_beam(16, Ends::Pinned);
  NodalLoad push;
  push.id = 1;
  push.node = 17;
  push.magnitude = p;
  push.direction = {-1.0, 0.0, 0.0};
  LoadCase lc;
  lc.id = 1;
  lc.name = "compression";
  lc.nodal_loads = {push};
  doc.analysis.load_cases = {lc};
  return doc;
}

ModalAnalysisSettings preloaded(bool include_kg) {
  ModalAnalysisSettings s = settings(1);
  s.stiffness_reference = LoadCaseRef{1};
  s.include_geometric_stiffness = include_kg;
  return s;
}

TEST(ModalAnalysis, CompressivePreloadLowersTheFirstFrequency) {
  const double p_cr = kPi * kPi * kEIz / (kSpan * kSpan);
  const ModalResults unloaded = solved(compressed_column(0.0), settings(1));
  for (const double ratio : {0.25, 0.5, 0.9}) {
    SCOPED_TRACE(ratio);
    const KELD doc = compressed_column(ratio * p_cr);
    // The reference alone linearises the elastic structure: no change.
    const ModalResults elastic = solved(doc, preloaded(false));
    EXPECT_LT(rel(elastic.modes[0].natural_frequency, unloaded.modes[0].natural_frequency), 1e-9);
    EXPECT_TRUE(elastic.warnings.empty());

    const ModalResults r = solved(doc, preloaded(true));
    ASSERT_EQ(r.modes.size(), 1U);
    // 16 elements: both f₀ and P_cr within 1e-6 of the continuum; the
    // factor is found within 1e-5 up to 0.9 P_cr (tolerance 2e-5).
    EXPECT_LT(rel(r.modes[0].natural_frequency / unloaded.modes[0].natural_frequency, std::sqrt(1.0 - ratio)),
              2e-5);
    ASSERT_EQ(r.warnings.size(), 1U);
    EXPECT_EQ(r.warnings[0].code, "preload_recovery_elastic_forces");
    EXPECT_EQ(r.warnings[0].message,
              "Member forces and reactions are recovered with the elastic stiffness; the geometric-stiffness "
              "preload enters through the eigenpairs (frequencies/periods and mode shapes) only.");
  }
}

// Failures: the geometric stiffness without a reference; a preload just
// beyond P_cr (a negative eigenvalue the solver's shift still reaches); a
// preload far beyond it (the shifted operator is indefinite: the solver's
// text with the preload hint).
TEST(ModalAnalysis, PreloadFailures) {
  ModalAnalysisSettings no_reference = settings(1);
  no_reference.include_geometric_stiffness = true;
  const auto missing = solve_modal(planar_beam(4, Ends::Pinned), no_reference);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Modal analysis: include_geometric_stiffness requires a stiffness_reference \u2014 the geometric "
            "stiffness is the stress state of a specific load.");
  const auto operator_only = eigen_operator_for_dynamic_analysis(planar_beam(4, Ends::Pinned), std::nullopt, true,
                                                                 "Seismic analysis");
  ASSERT_FALSE(operator_only);
  EXPECT_TRUE(operator_only.error().starts_with("Seismic analysis: include_geometric_stiffness requires"));

  const double p_cr = kPi * kPi * kEIz / (kSpan * kSpan);
  // Three modes: the positive second and third give the scale the first
  // is measured against.
  ModalAnalysisSettings three_modes = preloaded(true);
  three_modes.num_modes = 3;
  const auto unstable = solve_modal(compressed_column(1.01 * p_cr), three_modes);
  ASSERT_FALSE(unstable);
  const std::string prefix = "Modal analysis under the stiffness_reference preload found a negative eigenvalue (\u03c9\u00b2 = ";
  const std::string suffix =
      "): the structure is unstable at that load level (\u03b1_cr \u2264 1). Reduce the reference load or run a "
      "buckling analysis.";
  ASSERT_TRUE(unstable.error().starts_with(prefix)) << unstable.error();
  ASSERT_TRUE(unstable.error().ends_with(suffix)) << unstable.error();
  const std::string value =
      unstable.error().substr(prefix.size(), unstable.error().size() - prefix.size() - suffix.size());
  // ω² ≈ ω₀² (1 − 1.01) = −0.01 ω₀².
  const double omega0 = 2.0 * kPi * kPi / (2.0 * kSpan * kSpan) * std::sqrt(kEIz / kMassPerLength);
  EXPECT_LT(rel(std::stod(value), -0.01 * omega0 * omega0), 2e-2) << value;
  EXPECT_NE(value.find('e'), std::string::npos);

  // With one mode asked, no positive value gives the check a scale: the
  // unstable preload must still end the analysis.
  const auto unstable_one = solve_modal(compressed_column(1.01 * p_cr), preloaded(true));
  ASSERT_FALSE(unstable_one);
  EXPECT_TRUE(unstable_one.error().starts_with(prefix)) << unstable_one.error();

  const auto indefinite = solve_modal(compressed_column(3.0 * p_cr), three_modes);
  ASSERT_FALSE(indefinite);
  EXPECT_TRUE(indefinite.error().starts_with("Eigen solve: "));
  EXPECT_TRUE(indefinite.error().ends_with(
      " (with include_geometric_stiffness the preloaded operator K + K_g may be indefinite \u2014 the structure "
      "could be unstable at the stiffness_reference load; check its buckling \u03b1_cr)"))
      << indefinite.error();
}

// The stability check of a preloaded run on given pairs: rounding-size
// negative values stay, others end the analysis with the value in
// three-decimal exponent form.
TEST(ModalAnalysis, PreloadInstabilityThreshold) {
  const auto pairs = [](std::vector<double> values) {
    std::vector<eigen::EigenPair> p;
    for (const double v : values) p.push_back(eigen::EigenPair{Eigen::VectorXd::Zero(7), v});
    return p;
  };
  struct Case {
    std::vector<double> values;
    std::optional<std::string> number;  // the placeholder, none: no error
  };
  const std::vector<Case> cases = {
      {{-1e-12, 10.0}, std::nullopt},   // threshold 1e-7
      {{-1e-7, 10.0}, std::nullopt},    // at the threshold: kept
      {{-1.0, 10.0}, "-1.000e0"},
      {{-2500.0, -1e-9, 4.0}, "-2.500e3"},
      {{-0.000041, 1.0}, "-4.100e-5"},
      // No positive value: the values are their own scale, so an unstable
      // preload is never passed off as a 0 Hz mode.
      {{-1e21, -5.0}, "-1.000e21"},
      {{-5.0}, "-5.000e0"},
      {{-2e22}, "-2.000e22"},
      {{0.0}, std::nullopt},
      {{0.0, 3.0}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> error = preload_instability(pairs(c.values), "Modal analysis");
    if (!c.number) {
      EXPECT_FALSE(error) << *error;
      continue;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "Modal analysis under the stiffness_reference preload found a negative eigenvalue (\u03c9\u00b2 = " +
                          *c.number +
                          "): the structure is unstable at that load level (\u03b1_cr \u2264 1). Reduce the reference "
                          "load or run a buckling analysis.");
  }
}

// Mode quantities of given pairs on the two-spring mass: negative and NaN
// values reported as 0 without a period, the scaling to a unit translation,
// a vector without translations scaled to a unit rotation and named as such
// (without rotational inertia its modal mass is 0 and so are its effective
// masses).
TEST(ModalAnalysis, ModeQuantitiesOfGivenPairs) {
  const KELD doc = mass_on_springs(4.0e6, 9.0e6, 100.0);
  NodalMass inertia;
  inertia.node = 2;
  inertia.inertia_z = 3.0;
  KELD with_inertia = doc;
  with_inertia.model.nodal_masses.push_back(inertia);
  const auto mass = assemble_global_mass_matrix_sparse(with_inertia, MassFormulation::Consistent);
  ASSERT_TRUE(mass) << mass.error();

  Eigen::VectorXd sway = Eigen::VectorXd::Zero(14);
  sway[7] = -0.5;   // node 2 UX
  sway[8] = 0.25;   // node 2 UY
  sway[12] = 2.0;   // node 2 RZ
  Eigen::VectorXd twist = Eigen::VectorXd::Zero(14);
  twist[12] = 0.5;  // rotation only
  const std::vector<eigen::EigenPair> pairs = {
      {sway, -3.0}, {twist, std::nan("")}, {sway, 25.0}};
  const ModeShapes shapes = mode_shapes_from_pairs(with_inertia, *mass, pairs);
  const std::vector<ModeShape>& modes = shapes.modes;
  ASSERT_EQ(modes.size(), 3U);
  EXPECT_EQ(shapes.scaled_by_rotation, (std::vector<std::uint32_t>{2}));

  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(modes[i].eigenvalue, 0.0);
    EXPECT_EQ(modes[i].angular_frequency, 0.0);
    EXPECT_EQ(modes[i].natural_frequency, 0.0);
    EXPECT_FALSE(modes[i].period);
  }
  const ModeShape& s = modes[2];
  EXPECT_EQ(s.mode, 3U);
  EXPECT_DOUBLE_EQ(s.angular_frequency, 5.0);
  ASSERT_TRUE(s.period);
  EXPECT_DOUBLE_EQ(*s.period, 2.0 * kPi / 5.0);
  // Scaled by 1/0.5: UX −1, UY 0.5, RZ 4.
  const NodeDisplacement& d = s.displacements.at(2);
  EXPECT_DOUBLE_EQ(d.dx, -1.0);
  EXPECT_DOUBLE_EQ(d.dy, 0.5);
  EXPECT_DOUBLE_EQ(d.rz, 4.0);
  EXPECT_DOUBLE_EQ(s.modal_mass, 100.0 * (1.0 + 0.25) + 3.0 * 16.0);
  const std::array<double, 6> factors = {-100.0, 50.0, 0.0, 0.0, 0.0, 12.0};
  for (std::size_t c = 0; c < 6; ++c) {
    EXPECT_DOUBLE_EQ(s.participation_factors[c], factors[c]) << c;
    EXPECT_DOUBLE_EQ(s.effective_mass[c], factors[c] * factors[c] / s.modal_mass) << c;
  }
  EXPECT_EQ(s.displacements.size(), 2U);

  // The pure rotation is scaled by 1/0.5 to RZ 1: its modal mass is 3 · 1,
  // its effective mass 3² / 3 the whole inertia, as at any scale.
  const ModeShape& r = modes[1];
  EXPECT_DOUBLE_EQ(r.displacements.at(2).rz, 1.0);
  EXPECT_DOUBLE_EQ(r.modal_mass, 3.0);
  EXPECT_DOUBLE_EQ(r.participation_factors[5], 3.0);
  EXPECT_DOUBLE_EQ(r.effective_mass[5], 3.0);

  // Without the rotational inertia that mode has no modal mass.
  const auto bare_mass = assemble_global_mass_matrix_sparse(doc, MassFormulation::Consistent);
  ASSERT_TRUE(bare_mass);
  const std::vector<eigen::EigenPair> rotation = {{twist, 1.0}};
  const ModeShape massless = mode_shapes_from_pairs(doc, *bare_mass, rotation).modes[0];
  EXPECT_EQ(massless.modal_mass, 0.0);
  EXPECT_EQ(massless.effective_mass, (std::array<double, 6>{}));
}

// The ends of a scissor-hinged set move on their own extra DOFs: a rigid
// translation carries them along, and the participation counts their mass
// through the layout, so that the whole structure's mass participates.
TEST(ModalAnalysis, ParticipationCountsTheExtraDofs) {
  test::Releases slides_along_y;
  slides_along_y.ty = 0.0;  // free
  const KELD doc = test::crossing(test::scissor_hinge(1, slides_along_y));
  const auto layout = assembly::cached_layout(doc);
  ASSERT_FALSE(layout->released().empty());
  const auto mass = assemble_global_mass_matrix_sparse(doc, MassFormulation::Consistent);
  ASSERT_TRUE(mass) << mass.error();

  const auto n = static_cast<Eigen::Index>(layout->number_of_dofs());
  Eigen::VectorXd rigid_y = Eigen::VectorXd::Zero(n);
  for (const Node& node : doc.model.nodes) rigid_y[dof_layout::node_dof_index(node.id, 1, n)] = 1.0;
  for (const dof_layout::ReleasedDof& extra : layout->released()) {
    rigid_y[static_cast<Eigen::Index>(extra.index)] = extra.along(1);
  }
  const std::vector<eigen::EigenPair> pairs = {{rigid_y, 1.0}};
  const ModeShape mode = mode_shapes_from_pairs(doc, *mass, pairs).modes[0];
  const double total = 4.0 * kMassPerLength;  // four members of unit length
  EXPECT_LT(rel(mode.modal_mass, total), 1e-12);
  EXPECT_LT(rel(mode.participation_factors[1], total), 1e-12);
  EXPECT_LT(rel(mode.effective_mass[1], total), 1e-12);
  EXPECT_LT(std::abs(mode.participation_factors[0]), 1e-12 * total);
}

}  // namespace modal_analysis_test
}  // namespace keld::modal
