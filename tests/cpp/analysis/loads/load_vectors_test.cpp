#include "analysis/loads/load_vectors.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/loads/load_expansion.h"
#include "support/assembled.h"
#include "support/builders.h"
#include "support/matrix_checks.h"

namespace keld::loads {
namespace load_vectors_test {

using test::rel;

constexpr double kL = 4.0;  // m

LoadCase load_case(std::uint32_t id) {
  LoadCase c;
  c.id = id;
  c.name = "LC" + std::to_string(id);
  return c;
}

DistributedLoad uniform(std::uint32_t member, double q, std::array<double, 3> direction) {
  DistributedLoad l;
  l.member = member;
  l.magnitude = q;
  l.end_magnitude = q;
  l.direction = direction;
  l.start_frac = 0.0;
  l.end_frac = 1.0;
  return l;
}

// A cantilever along X from node 1 (held, warping included) to node 2.
KELD cantilever() { return test::document({test::node(1), test::node(2, kL)}, {test::member(1, 1, 2)}); }

std::vector<int> cantilever_held() {
  std::vector<int> held = test::node_dofs(1);
  held.push_back(7 + 6);  // the plain section has no warping stiffness
  return held;
}

TEST(LoadVectors, NodalMomentBendsACantileverAsTheClosedFormSays) {
  KELD doc = cantilever();
  const double m = 3.0e4;  // N·m about Z
  LoadCase c = load_case(1);
  c.nodal_moments.push_back({1, 2, m, {0.0, 0.0, 1.0}, LoadType::Moment});
  doc.analysis.load_cases.push_back(c);

  const Eigen::VectorXd f = assemble_load_vector_for_case(doc, 1, {});
  ASSERT_EQ(f.size(), 14);
  Eigen::VectorXd want = Eigen::VectorXd::Zero(14);
  want[7 + 5] = m;
  EXPECT_EQ(f, want);

  const Eigen::VectorXd u = test::solve_held(test::assembled(doc), cantilever_held(), f);
  const double ei = test::kE * test::kIz;
  EXPECT_LT(rel(u[7 + 5], m * kL / ei), 1e-9);
  EXPECT_LT(rel(u[7 + 1], m * kL * kL / (2.0 * ei)), 1e-9);
}

TEST(LoadVectors, UniformSpanLoadAndEndOffsetGiveTheCantileverTipDeflection) {
  // The member runs between its work points at x = 0 and x = L; the tip
  // node sits b further out on a rigid arm, so it moves by w(L) + θ(L) b.
  const double b = 0.5;
  const double q = 1.2e4;  // N/m along −Y
  KELD doc = test::document({test::node(1), test::node(2, kL + b)}, {test::member(1, 1, 2)});
  doc.model.members[0].end_offset = MemberEndOffset{-b, 0.0, 0.0};
  LoadCase c = load_case(1);
  c.distributed_loads.push_back(uniform(1, q, {0.0, -1.0, 0.0}));
  doc.analysis.load_cases.push_back(c);

  const Eigen::VectorXd f = assemble_load_vector_for_case(doc, 1, {});
  const Eigen::VectorXd u = test::solve_held(test::assembled(doc), cantilever_held(), f);
  const double ei = test::kE * test::kIz;
  const double w = q * std::pow(kL, 4) / (8.0 * ei);
  const double theta = q * std::pow(kL, 3) / (6.0 * ei);
  EXPECT_LT(rel(u[7 + 1], -(w + theta * b)), 1e-9) << u[7 + 1];
  EXPECT_LT(rel(u[7 + 5], -theta), 1e-9) << u[7 + 5];
}

TEST(LoadVectors, SpanLoadIsCondensedForEndReleasesAndCarriedToTheNodes) {
  // Work points 0 … L, nodes a before and b beyond them; the end releases
  // the rotation about Z: the fixed–pinned end forces, moved to the nodes.
  const double a = 0.3;
  const double b = 0.5;
  const double q = 1.0e4;
  KELD doc = test::document({test::node(1, -a), test::node(2, kL + b)}, {test::member(1, 1, 2)});
  Member& m = doc.model.members[0];
  m.start_offset = MemberEndOffset{a, 0.0, 0.0};
  m.end_offset = MemberEndOffset{-b, 0.0, 0.0};
  m.end_hinge = 1;
  MemberHinge hinge;
  hinge.id = 1;
  hinge.rotational_release_mz = 0.0;
  doc.model.member_hinges.push_back(hinge);
  LoadCase c = load_case(1);
  c.distributed_loads.push_back(uniform(1, q, {0.0, -1.0, 0.0}));
  doc.analysis.load_cases.push_back(c);

  const Eigen::VectorXd f = assemble_load_vector_for_case(doc, 1, {});
  const double vs = -5.0 * q * kL / 8.0;
  const double ve = -3.0 * q * kL / 8.0;
  const test::Seven start = f.segment<7>(0);
  const test::Seven end = f.segment<7>(7);
  test::expect_closed_form(start, test::seven(0, vs, 0, 0, 0, -q * kL * kL / 8.0 + a * vs), "start node");
  test::expect_closed_form(end, test::seven(0, ve, 0, 0, 0, -b * ve), "end node");

  // A truss member takes the same load unreleased, hinge or not.
  KELD truss = doc;
  truss.model.members[0].member_type = MemberType::Truss;
  KELD plain_truss = truss;
  plain_truss.model.members[0].end_hinge.reset();
  EXPECT_EQ(assemble_load_vector_for_case(truss, 1, {}), assemble_load_vector_for_case(plain_truss, 1, {}));
}

// The second-order solver's extra local stiffness joins the elastic one
// before the condensation. A very stiff diagonal entry on the released end
// rotation holds the element's own end rotation: the start then takes the
// fixed-fixed share (q L / 2, q L² / 12) instead of the fixed-pinned one
// (5 q L / 8, q L² / 8), and the released end still takes no moment.
TEST(LoadVectors, ExtraLocalStiffnessEntersTheReleaseCondensation) {
  const double q = 1.0e4;
  KELD doc = cantilever();
  doc.model.members[0].end_hinge = 1;
  MemberHinge hinge;
  hinge.id = 1;
  hinge.rotational_release_mz = 0.0;
  doc.model.member_hinges.push_back(hinge);
  LoadCase c = load_case(1);
  c.distributed_loads.push_back(uniform(1, q, {0.0, -1.0, 0.0}));
  doc.analysis.load_cases.push_back(c);

  const Eigen::VectorXd elastic = assemble_load_vector_for_case_core(doc, 1, {});
  EXPECT_LT(rel(elastic[5], -q * kL * kL / 8.0), 1e-9) << elastic[5];
  load_assembler::ExtraLocalStiffness extra;
  dofs::Matrix14 stiff = dofs::Matrix14::Zero();
  stiff(12, 12) = 1e9 * test::kE * test::kIz / kL;
  extra.emplace(1, stiff);
  HingeLoadState state;
  state.extra_stiffness = &extra;
  const Eigen::VectorXd f = assemble_load_vector_for_case_core_with_hinges(doc, 1, state);
  EXPECT_LT(rel(f[5], -q * kL * kL / 12.0), 1e-6) << f[5];
  EXPECT_LT(rel(f[1], -q * kL / 2.0), 1e-6) << f[1];
  EXPECT_LT(std::fabs(f[7 + 5]), 1e-9 * q * kL * kL) << f[7 + 5];
  // Extra stiffness for another member changes nothing.
  load_assembler::ExtraLocalStiffness other;
  other.emplace(2, stiff);
  state.extra_stiffness = &other;
  EXPECT_EQ(assemble_load_vector_for_case_core_with_hinges(doc, 1, state), elastic);
}

TEST(LoadVectors, EmptyAndUnknownCasesAndLoadsOnUnknownMembersAddNothing) {
  KELD doc = cantilever();
  LoadCase c = load_case(1);
  c.distributed_loads.push_back(uniform(42, 1.0e3, {0.0, -1.0, 0.0}));
  doc.analysis.load_cases.push_back(c);
  doc.analysis.load_cases.push_back(load_case(2));
  for (std::uint32_t id : {1U, 2U, 9U}) {
    const Eigen::VectorXd f = assemble_load_vector_for_case(doc, id, {});
    EXPECT_EQ(f, Eigen::VectorXd::Zero(14)) << "case " << id;
  }
}

// Two cases with every kind of load, and a pretensioned tie.
KELD two_cases() {
  KELD doc = test::document({test::node(1), test::node(2, kL), test::node(3, kL, 3.0), test::node(4, 0.0, 3.0)},
                            {test::member(1, 1, 2), test::member(2, 2, 3), test::member(3, 3, 4)});
  LoadCase c1 = load_case(1);
  c1.nodal_loads.push_back({1, 3, 1.1e4, {0.3, -1.0, 0.2}, LoadType::Force});
  c1.distributed_loads.push_back(uniform(1, 7.3e3, {0.0, -1.0, 0.1}));
  LoadCase c2 = load_case(2);
  c2.nodal_moments.push_back({1, 2, 2.7e3, {0.0, 0.0, 1.0}, LoadType::Moment});
  DistributedLoad partial = uniform(3, 3.1e3, {1.0, 0.0, 0.0});
  partial.end_magnitude = 1.7e3;
  partial.start_frac = 0.2;
  partial.end_frac = 0.7;
  c2.distributed_loads.push_back(partial);
  c2.expanded_distributed_loads.push_back(uniform(2, 900.0, {0.0, 0.0, -1.0}));
  doc.analysis.load_cases = {c1, c2};
  LoadCombination combo;
  combo.id = 5;
  combo.name = "ULS";
  combo.load_case_factors = {{1, 1.5}, {2, 0.9}};
  doc.analysis.load_combinations.push_back(combo);
  return doc;
}

TEST(LoadVectors, CombinationIsTheFactoredSumOfItsCasesExactly) {
  const KELD doc = two_cases();
  const Eigen::VectorXd f1 = assemble_load_vector_for_case(doc, 1, {});
  const Eigen::VectorXd f2 = assemble_load_vector_for_case(doc, 2, {});
  ASSERT_GT(f1.norm(), 0.0);
  ASSERT_GT(f2.norm(), 0.0);
  const auto combined = assemble_load_vector_for_combination_with_hinges(doc, 5, {});
  ASSERT_TRUE(combined.has_value()) << combined.error();
  const Eigen::VectorXd want = 1.5 * f1 + 0.9 * f2;
  EXPECT_EQ(*combined, want);
}

TEST(LoadVectors, CombinationAddsPretensionOnceUnfactoredAndSkipsMissingCases) {
  KELD doc = two_cases();
  doc.model.members.push_back(test::member(4, 1, 3, MemberType::Tension));
  doc.model.members.back().pretension = 5.0e3;
  doc.analysis.load_combinations[0].load_case_factors.push_back({77, 2.0});

  Eigen::VectorXd want = 1.5 * assemble_load_vector_for_case_core(doc, 1, {}) + 0.9 * assemble_load_vector_for_case_core(doc, 2, {});
  add_pretension_equiv_load(doc, want);
  const auto combined = assemble_load_vector_for_combination_with_hinges(doc, 5, {});
  ASSERT_TRUE(combined.has_value()) << combined.error();
  EXPECT_EQ(*combined, want);
  // The case vector with pretension differs from the core by that load.
  EXPECT_NE(assemble_load_vector_for_case(doc, 1, {}), assemble_load_vector_for_case_core(doc, 1, {}));

  const auto missing = assemble_load_vector_for_combination_with_hinges(doc, 6, {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "LoadCombination 6 not found.");
}

// A tie between two held nodes keeps its pretension P as its axial force
// and the supports take ±P; with the far end free along the tie, the tie
// shortens by P L / EA and its force is gone.
TEST(LoadVectors, PretensionedTieThroughTheAssembledStiffness) {
  const double p = 2.0e4;
  KELD doc = test::document({test::node(1), test::node(2, kL)}, {test::member(1, 1, 2, MemberType::Tension)});
  doc.model.members[0].pretension = p;
  doc.analysis.load_cases.push_back(load_case(1));
  const Eigen::VectorXd f = assemble_load_vector_for_case(doc, 1, {});
  const Eigen::MatrixXd k = test::assembled(doc);
  const double ea = test::kE * test::kA;
  const auto axial_force = [&](const Eigen::VectorXd& u) { return ea / kL * (u[7] - u[0]) + p; };

  const std::vector<int> all = test::nodes_dofs({1, 2});
  const Eigen::VectorXd held = test::solve_held(k, all, f);
  const Eigen::VectorXd reactions = k * held - f;
  EXPECT_EQ(axial_force(held), p);
  test::expect_closed_form(reactions.segment<7>(0), test::seven(-p, 0, 0, 0, 0, 0), "start support");
  test::expect_closed_form(reactions.segment<7>(7), test::seven(p, 0, 0, 0, 0, 0), "end support");

  std::vector<int> free_end = all;
  free_end.erase(std::find(free_end.begin(), free_end.end(), 7));
  const Eigen::VectorXd u = test::solve_held(k, free_end, f);
  EXPECT_LT(rel(u[7], -p * kL / ea), 1e-9);
  EXPECT_LT(std::fabs(axial_force(u)), 1e-9 * p);
}

TEST(LoadVectors, SurfaceLoadReachesTheVectorThroughTheExpandedLineLoads) {
  // Three beams along X at Z = 0, 2, 4 (Y = 3) under q on the 6 × 4 panel,
  // the middle one in two collinear members: 24 q down in total.
  const double q = 2.0e3;
  KELD doc = test::document(
      {test::node(1, 0, 3, 0), test::node(2, 6, 3, 0), test::node(3, 0, 3, 2), test::node(4, 3, 3, 2),
       test::node(5, 6, 3, 2), test::node(6, 0, 3, 4), test::node(7, 6, 3, 4)},
      {test::member(1, 1, 2), test::member(2, 3, 4), test::member(3, 4, 5), test::member(4, 6, 7)});
  LoadCase c = load_case(1);
  SurfaceLoad s;
  s.id = 3;
  s.polygon = {{0, 3, 0}, {6, 3, 0}, {6, 3, 4}, {0, 3, 4}};
  s.magnitude = q;
  s.direction = {0.0, -1.0, 0.0};
  c.surface_loads.push_back(s);
  doc.analysis.load_cases.push_back(c);
  ASSERT_TRUE(refresh_surface_load_expansions(doc).has_value());

  const Eigen::VectorXd f = assemble_load_vector_for_case(doc, 1, {});
  double fy = 0.0;
  for (int node = 0; node < 7; ++node) fy += f[7 * node + 1];
  EXPECT_LT(rel(fy, -24.0 * q), 1e-12);
  // The edge beam at Z = 0 carries q over 6 m: 3 q at each end, q L² / 12 end moments about Z.
  test::expect_closed_form(f.segment<7>(0), test::seven(0, -3.0 * q, 0, 0, 0, -q * 36.0 / 12.0), "node 1");
  // Node 4 joins the two halves of the middle line: 2 q × 3 m / 2 from each side.
  EXPECT_LT(rel(f[7 * 3 + 1], -6.0 * q), 1e-12);
}

// A horizontal 2 × 1 rectangle (nodes 1–4) as one quadrilateral plate,
// and a triangle (nodes 1, 2, 5) beside it.
KELD rectangle_plate() {
  KELD doc = test::document({test::node(1, 0, 0, 0), test::node(2, 2, 0, 0), test::node(3, 2, 1, 0),
                             test::node(4, 0, 1, 0), test::node(5, 1, -1, 0)},
                            {});
  PlateElement plate;
  plate.id = 1;
  plate.node_ids = {1, 2, 3, 4};
  plate.material = 1;
  plate.thickness = 0.1;
  doc.model.plate_elements.push_back(plate);
  plate.id = 2;
  plate.node_ids = {1, 2, 5};
  doc.model.plate_elements.push_back(plate);
  return doc;
}

PlatePressure on_plate(std::uint32_t plate, double magnitude, std::array<double, 3> direction, bool projected) {
  PlatePressure p;
  p.target = PlateElementTarget{plate};
  p.magnitude = magnitude;
  p.direction = direction;
  p.projected = projected;
  return p;
}

// Pressures act along their unit direction over the whole area (the
// projection only scales the magnitude); surface loads along their
// direction as given, on the plates whose centroid their polygon covers.
TEST(LoadVectors, PlateLoadsShareTheElementAreaEquallyAmongItsNodes) {
  struct Case {
    const char* name;
    std::vector<PlatePressure> pressures;
    std::vector<SurfaceLoad> surface_loads;
    Eigen::Vector3d per_node;  // at each of nodes 3 and 4, the quadrilateral's own
  };
  SurfaceLoad over_rectangle;
  over_rectangle.polygon = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
  over_rectangle.magnitude = 10.0;
  over_rectangle.direction = {0, 0, -2};
  const std::vector<Case> cases{
      {"pressure down", {on_plate(1, 10, {0, 0, -2}, false)}, {}, {0, 0, -5}},
      {"projected down", {on_plate(1, 10, {0, 0, -2}, true)}, {}, {0, 0, -5}},
      {"projected skew", {on_plate(1, 10, {1, 0, -1}, true)}, {}, {2.5, 0, -2.5}},
      {"skew, not projected", {on_plate(1, 10, {1, 0, -1}, false)}, {}, {5 / std::sqrt(2.0), 0, -5 / std::sqrt(2.0)}},
      {"zero direction", {on_plate(1, 10, {0, 0, 0}, false)}, {}, {0, 0, 0}},
      {"surface load, direction not normalised", {}, {over_rectangle}, {0, 0, -10}},
  };
  for (const Case& c : cases) {
    KELD doc = rectangle_plate();
    LoadCase lc = load_case(1);
    lc.plate_pressures = c.pressures;
    lc.surface_loads = c.surface_loads;
    doc.analysis.load_cases.push_back(lc);
    const Eigen::VectorXd f = assemble_load_vector_for_case(doc, 1, {});
    for (const int node : {3, 4}) {
      EXPECT_LT((f.segment<3>(7 * (node - 1)) - c.per_node).norm(), 1e-12) << c.name << " node " << node;
      EXPECT_EQ(f.segment<4>(7 * (node - 1) + 3).norm(), 0.0) << c.name;
    }
    // The triangle beside takes neither the pressure on plate 1 nor the
    // surface load, whose polygon does not cover its centroid.
    EXPECT_EQ(f.segment<7>(7 * 4).norm(), 0.0) << c.name;
  }
}

TEST(LoadVectors, PlateLoadErrorsNameTheirStep) {
  KELD doc = rectangle_plate();
  LoadCase lc = load_case(1);
  SurfaceLoad collinear;
  collinear.id = 3;
  collinear.polygon = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  lc.surface_loads = {collinear};
  doc.analysis.load_cases.push_back(lc);
  try {
    (void)assemble_load_vector_for_case(doc, 1, {});
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to assemble plate surface loads: SurfaceLoad 3: SurfaceLoad polygon is degenerate.");
  }
}

// In a combination each case's plate loads carry its factor.
TEST(LoadVectors, CombinationFactorsScaleThePlateLoads) {
  KELD doc = rectangle_plate();
  LoadCase dead = load_case(1);
  dead.plate_pressures = {on_plate(1, 10, {0, 0, -1}, false)};
  LoadCase live = load_case(2);
  live.plate_pressures = {on_plate(1, 20, {0, 0, -1}, false)};
  doc.analysis.load_cases = {dead, live};
  LoadCombination combination;
  combination.id = 1;
  combination.load_case_factors = {{1, 1.35}, {2, 1.5}};
  doc.analysis.load_combinations = {combination};
  const auto f = assemble_load_vector_for_combination_with_hinges(doc, 1, {});
  ASSERT_TRUE(f.has_value()) << f.error();
  EXPECT_NEAR((*f)[7 * 2 + 2], -(1.35 * 10 + 1.5 * 20) * 2.0 / 4.0, 1e-12);
}

}  // namespace load_vectors_test
}  // namespace keld::loads
