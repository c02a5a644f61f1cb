// The lateral force method against hand calculations: the base shear
// Sd(T1)·M·λ with λ by storeys and period, the load spread by mass × height
// (by mass alone when every mass is at one height), the reactions balancing
// the load also where it acts on a supported node, the storey count blind to
// generated nodes, the static operator path and its refusal, and the mass a
// load case adds, through the whole seismic analysis.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <numbers>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "analysis/assembly/document_layout.h"
#include "analysis/modal/mass_matrix.h"
#include "analysis/modal/modal_analysis.h"
#include "analysis/results/member_splitting.h"
#include "analysis/seismic_analysis/influence_vector.h"
#include "analysis/seismic_analysis/lateral_force.h"
#include "analysis/seismic_analysis/seismic_analysis.h"
#include "functions/sparse/sparse_matrix.h"
#include "support/builders.h"

namespace keld::seismic_analysis {
namespace lateral_force_test {

using test::condition;
using test::member;
using test::node;

// Ground type B, spectrum Type 1 (S = 1.2, TB = 0.15 s, TC = 0.5 s, TD =
// 2.0 s), ag = 2 m/s², q = 1.5: η = 2.5/1.5, plateau ag·S·η = 4 m/s².
constexpr double kAg = 2.0;
constexpr double kS = 1.2;
constexpr double kTc = 0.5;
constexpr double kEta = 2.5 / 1.5;

ResponseSpectrum ground_b() { return EurocodeParametric{kAg, GroundType::B, SpectrumType::Type1, 1.5, 0.2}; }

// Sd of that spectrum between TB and TD, written out.
double sd_ground_b(double t) { return t <= kTc ? kAg * kS * kEta : std::max(0.2 * kAg, kAg * kS * kEta * kTc / t); }

NodalSupport clamped(std::uint32_t id) {
  const SupportCondition fixed = condition(SupportConditionType::Fixed);
  return NodalSupport{id, std::nullopt, fixed, fixed, fixed, fixed, fixed, fixed, fixed};
}

// A clamped column along Y (against gravity, −Y) with nodes at the given
// heights, node 1 at the foot; members without mass, the masses as nodal
// masses on the nodes listed.
KELD column(const std::vector<double>& heights, const std::vector<NodalMass>& masses) {
  std::vector<Node> nodes;
  std::vector<Member> members;
  for (std::uint32_t i = 0; i < heights.size(); ++i) {
    nodes.push_back(node(i + 1, 0.0, heights[i], 0.0));
    if (i > 0) members.push_back(member(i, i, i + 1));
  }
  KELD doc = test::document(std::move(nodes), std::move(members));
  doc.model.materials[0].density = 0.0;
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodal_supports = {clamped(1)};
  doc.model.nodal_masses = masses;
  return doc;
}

sparse::SparseMatrix mass_of(const KELD& doc) {
  auto m = modal::assemble_global_mass_matrix_sparse(doc, MassFormulation::Lumped);
  if (!m) throw std::runtime_error(m.error());
  return std::move(*m);
}

// A mode of period `period` whose vector is `amplitude` along X at node
// `at` (only Γ and the period are read).
SeismicMode mode_at(const KELD& doc, const sparse::SparseMatrix& mass, std::uint32_t at, double amplitude,
                    double period) {
  SeismicMode mode;
  mode.mode_vector = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(assembly::number_of_dofs(doc)));
  mode.mode_vector(7 * (at - 1)) = amplitude;
  mode.mass_times_mode = sparse::spmm_sparse_dense(mass, mode.mode_vector).col(0);
  mode.omega = 2.0 * std::numbers::pi / period;
  mode.period = period;
  return mode;
}

SeismicAnalysisSettings settings_along(std::vector<SeismicDirection> directions) {
  SeismicAnalysisSettings s;
  s.method = SeismicMethod::LateralForce;
  s.spectrum_x = ground_b();
  s.directions = std::move(directions);
  return s;
}

double reaction_sum(const Results& r, int axis) {
  double sum = 0.0;
  for (const auto& [id, reaction] : r.reaction_nodes) {
    const NodeForces& f = reaction.nodal_forces;
    sum += axis == 0 ? f.fx : axis == 1 ? f.fy : f.fz;
  }
  return sum;
}

LateralForceResults run(const KELD& doc, const SeismicAnalysisSettings& settings, const sparse::SparseMatrix& mass,
                        const std::vector<SeismicMode>& modes, const modal::DynamicOperator* op = nullptr) {
  auto out = seismic_lateral_force(doc, settings, mass, modes, op);
  if (!out) throw std::runtime_error(out.error());
  return std::move(*out);
}

// Three storeys: m = 2000 kg at 3 m, 1000 kg at 6 m and 400 kg at 9 m, and
// 500 kg on a node 1 m below the foot (members run from the top down to it
// and from it up to the 9 m node), which is the lowest node and so the
// ground's level, no storey. The second mode participates more, so its
// period is T1. Per T1: λ = 0.85 up to 2·TC = 1.0 s, 1.0 beyond.
TEST(LateralForce, BaseShearAndLoadByMassTimesHeight) {
  const KELD doc = column({0.0, 3.0, 6.0, -1.0, 9.0}, {{2, 2000.0}, {3, 1000.0}, {4, 500.0}, {5, 400.0}});
  const sparse::SparseMatrix mass = mass_of(doc);
  constexpr double kTotal = 3900.0;
  // Heights above the lowest node (−1 m): 1, 4, 7, 0 and 10 m.
  constexpr double kSumMz = 2000.0 * 4.0 + 1000.0 * 7.0 + 400.0 * 10.0;

  struct Case {
    double t1;
    double lambda;
  };
  for (const Case c : {Case{0.4, 0.85}, Case{1.0, 0.85}, Case{1.2, 1.0}}) {
    SCOPED_TRACE(c.t1);
    const std::vector<SeismicMode> modes{mode_at(doc, mass, 3, 0.01, 2.0), mode_at(doc, mass, 3, 0.02, c.t1),
                                         mode_at(doc, mass, 2, 0.01, 0.1)};
    const LateralForceResults out = run(doc, settings_along({SeismicDirection::X}), mass, modes);
    ASSERT_EQ(out.per_direction.size(), 1U);
    const SeismicDirectionResult& x = out.per_direction[0];
    const double fb = sd_ground_b(c.t1) * kTotal * c.lambda;
    EXPECT_NEAR(x.base_shear, fb, 1e-9 * fb);
    EXPECT_DOUBLE_EQ(x.total_seismic_mass, kTotal);
    EXPECT_EQ(x.participating_mass_ratio, 1.0);
    EXPECT_TRUE(x.modes.empty());
    EXPECT_EQ(x.combined.name, "Seismic lateral X");
    // The supports carry the whole load, against it.
    EXPECT_NEAR(reaction_sum(x.combined, 0), -fb, 1e-8 * fb);
    EXPECT_NEAR(reaction_sum(x.combined, 1), 0.0, 1e-8 * fb);
    EXPECT_EQ(out.combined.name, "Seismic lateral combined");

    // The load itself: by m·z, nothing on the lowest node.
    const Eigen::VectorXd r = influence_vector(doc, SeismicDirection::X);
    const Eigen::VectorXd f =
        lateral_load_vector(r, sparse::spmm_sparse_dense(mass, r).col(0), dof_heights(doc), fb);
    EXPECT_NEAR(f(7), fb * 2000.0 * 4.0 / kSumMz, 1e-12 * fb);
    EXPECT_NEAR(f(14), fb * 1000.0 * 7.0 / kSumMz, 1e-12 * fb);
    EXPECT_NEAR(f(28), fb * 400.0 * 10.0 / kSumMz, 1e-12 * fb);
    EXPECT_EQ(f(21), 0.0);
    EXPECT_EQ(f(0), 0.0);  // the foot has no mass
    EXPECT_NEAR(f.sum(), fb, 1e-12 * fb);
  }
}

// The storeys are the levels above the lowest node that carry a mass of
// their own (nodal masses, mass sources), not the levels of the nodes; λ
// takes 0.85 for more than two of them only, and a table spectrum has no TC.
TEST(LateralForce, CorrectionFactorNeedsMoreThanTwoStoreysAndACornerPeriod) {
  const SeismicAnalysisSettings along_x = settings_along({SeismicDirection::X});
  const auto storeys = [&](const KELD& doc, const SeismicAnalysisSettings& settings) {
    const std::expected<std::size_t, std::string> count = storey_count(doc, settings);
    if (!count) throw std::runtime_error(count.error());
    return *count;
  };
  struct Case {
    const char* what;
    KELD doc;
    std::size_t storeys;
  };
  const Case cases[] = {
      {"one storey", column({0.0, 3.0}, {{2, 1000.0}}), 1},
      {"one storey, its column split twice", column({0.0, 1.0, 2.0, 3.0}, {{4, 1000.0}}), 1},
      {"two storeys", column({0.0, 3.0, 6.0}, {{2, 1000.0}, {3, 1000.0}}), 2},
      {"three storeys", column({0.0, 3.0, 6.0, 9.0}, {{2, 1000.0}, {3, 1000.0}, {4, 1000.0}}), 3},
      {"a mass at the foot is at the ground", column({0.0, 3.0, 6.0}, {{1, 1000.0}, {2, 1000.0}, {3, 1000.0}}), 2},
      // Heights closer than half a millimetre are one level.
      {"0.4 mm apart", column({0.0, 3.0, 3.0004}, {{2, 1000.0}, {3, 1000.0}}), 1},
      {"0.6 mm apart", column({0.0, 3.0, 3.0006}, {{2, 1000.0}, {3, 1000.0}}), 2},
      {"members' own mass only: not told", column({0.0, 3.0, 6.0, 9.0}, {}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(storeys(c.doc, along_x), c.storeys);
  }
  // Nodal masses are structural mass; mass sources mark storeys of their own.
  KELD sourced = column({0.0, 3.0, 6.0, 9.0}, {{2, 1000.0}, {3, 1000.0}, {4, 1000.0}});
  LoadCase floors;
  floors.id = 1;
  floors.name = "floors";
  for (std::uint32_t at : {2U, 3U}) {
    NodalLoad load;
    load.id = at;
    load.node = at;
    load.magnitude = 10.0;
    load.direction = {0.0, -1.0, 0.0};
    floors.nodal_loads.push_back(load);
  }
  sourced.analysis.load_cases = {floors};
  SeismicAnalysisSettings without_structural = along_x;
  without_structural.include_structural_mass = false;
  EXPECT_EQ(storeys(sourced, without_structural), 0U);
  without_structural.mass_sources = {{1, 1.0}};
  EXPECT_EQ(storeys(sourced, without_structural), 2U);
  SeismicAnalysisSettings unknown_source = along_x;
  unknown_source.mass_sources = {{7, 1.0}};
  EXPECT_FALSE(storey_count(sourced, unknown_source).has_value());

  EXPECT_EQ(correction_factor(ground_b(), 0.4, 3), 0.85);
  EXPECT_EQ(correction_factor(ground_b(), 1.0, 3), 0.85);
  EXPECT_EQ(correction_factor(ground_b(), 1.0 + 1e-9, 3), 1.0);
  EXPECT_EQ(correction_factor(ground_b(), 0.4, 2), 1.0);
  EXPECT_EQ(correction_factor(ground_b(), 0.4, 0), 1.0);
  EXPECT_EQ(correction_factor(ground_b(), std::nan(""), 3), 1.0);
  // Type 2, ground D: TC = 0.3 s, limit 0.6 s.
  const ResponseSpectrum d2 = EurocodeParametric{kAg, GroundType::D, SpectrumType::Type2, 1.5, 0.2};
  EXPECT_EQ(correction_factor(d2, 0.6, 3), 0.85);
  EXPECT_EQ(correction_factor(d2, 0.61, 3), 1.0);
  EXPECT_EQ(correction_factor(CustomPoints{{{0.0, 3.0}, {4.0, 1.0}}}, 0.1, 3), 1.0);

  const KELD two_storeys = column({0.0, 3.0, 6.0}, {{2, 1000.0}, {3, 1000.0}});
  const sparse::SparseMatrix mass = mass_of(two_storeys);
  const LateralForceResults out = run(two_storeys, along_x, mass, {mode_at(two_storeys, mass, 3, 0.01, 0.4)});
  EXPECT_NEAR(out.per_direction[0].base_shear, sd_ground_b(0.4) * 2000.0, 1e-9);
}

// Nodes made by cutting a member at a point load, or by meshing plate
// surfaces, add no storey even where a mass source puts mass on them: a
// two-storey column cut at mid-height by a load of its mass source keeps
// λ = 1.
TEST(LateralForce, GeneratedNodesAddNoStorey) {
  KELD doc = column({0.0, 3.0, 6.0}, {{2, 1000.0}, {3, 1000.0}});
  LoadCase lc;
  lc.id = 1;
  lc.name = "cut";
  MemberPointLoad p;
  p.id = 1;
  p.member = 1;
  p.position = 0.5;
  p.direction = {0.0, -1.0, 0.0};
  p.magnitude = 1000.0;
  lc.member_point_loads = {p};
  doc.analysis.load_cases = {lc};
  ASSERT_TRUE(results::split_members_for_point_loads(doc).has_value());
  ASSERT_EQ(doc.model.nodes.size(), 4U);
  SeismicAnalysisSettings settings = settings_along({SeismicDirection::X});
  settings.mass_sources = {{1, 1.0}};
  EXPECT_EQ(storey_count(doc, settings).value(), 2U);

  const sparse::SparseMatrix mass = mass_of(doc);
  const LateralForceResults out = run(doc, settings, mass, {mode_at(doc, mass, 3, 0.01, 0.4)});
  EXPECT_NEAR(out.per_direction[0].base_shear, sd_ground_b(0.4) * 2000.0, 1e-9);

  // The same level written by the user counts.
  KELD written = doc;
  written.runtime.generated_split_node_ids.clear();
  EXPECT_EQ(storey_count(written, settings).value(), 3U);
  written.runtime.generated_plate_node_ids.insert(4);
  EXPECT_EQ(storey_count(written, settings).value(), 2U);
}

// All masses at one height (a beam across gravity, excited along Z): the
// base shear spreads by mass alone, the supported node's share included, and
// the reactions still sum to −F_b. Without mass nothing is loaded.
TEST(LateralForce, OneHeightSpreadsByMassAndLoadsOnSupportsReachTheReactions) {
  KELD doc = test::document({node(1, 0.0), node(2, 4.0)}, {member(1, 1, 2)});
  doc.model.materials[0].density = 0.0;
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodal_supports = {clamped(1)};
  doc.model.nodal_masses = {{1, 3000.0}, {2, 1000.0}};
  const sparse::SparseMatrix mass = mass_of(doc);
  const std::vector<SeismicMode> modes{mode_at(doc, mass, 2, 0.01, 0.3)};
  const LateralForceResults out = run(doc, settings_along({SeismicDirection::Z}), mass, modes);
  const double fb = sd_ground_b(0.3) * 4000.0;  // two levels at most: λ = 1
  ASSERT_EQ(out.per_direction.size(), 1U);
  EXPECT_NEAR(out.per_direction[0].base_shear, fb, 1e-9 * fb);
  const Results& z = out.per_direction[0].combined;
  // Three quarters of the load sit on the clamped node itself.
  EXPECT_NEAR(reaction_sum(z, 2), -fb, 1e-8 * fb);

  const Eigen::VectorXd r = influence_vector(doc, SeismicDirection::Z);
  const Eigen::VectorXd f = lateral_load_vector(r, sparse::spmm_sparse_dense(mass, r).col(0), dof_heights(doc), fb);
  EXPECT_NEAR(f(2), 0.75 * fb, 1e-12 * fb);
  EXPECT_NEAR(f(9), 0.25 * fb, 1e-12 * fb);

  const Eigen::VectorXd none = lateral_load_vector(r, Eigen::VectorXd::Zero(r.size()), dof_heights(doc), fb);
  EXPECT_TRUE(none.isZero(0.0));
}

// With the stiffness operator given, the solve goes through it: the same
// displacements as the first-order path for an elastic model; an operator
// that holds nothing is refused with the method's text.
TEST(LateralForce, StaticOperatorPathAndItsRefusal) {
  const KELD doc = column({0.0, 3.0, 6.0}, {{2, 2000.0}, {3, 1000.0}});
  const sparse::SparseMatrix mass = mass_of(doc);
  const std::vector<SeismicMode> modes{mode_at(doc, mass, 3, 0.01, 0.8)};
  const SeismicAnalysisSettings settings = settings_along({SeismicDirection::X, SeismicDirection::Z});

  auto op = modal::eigen_operator_for_dynamic_analysis(doc, std::nullopt, false, "Seismic analysis");
  ASSERT_TRUE(op.has_value()) << op.error();
  const LateralForceResults with_op = run(doc, settings, mass, modes, &*op);
  const LateralForceResults first_order = run(doc, settings, mass, modes);
  ASSERT_EQ(with_op.per_direction.size(), 2U);
  for (std::size_t d = 0; d < 2; ++d) {
    const double top = first_order.per_direction[d].combined.displacement_nodes.at(3).dx +
                       first_order.per_direction[d].combined.displacement_nodes.at(3).dz;
    const double top_op = with_op.per_direction[d].combined.displacement_nodes.at(3).dx +
                          with_op.per_direction[d].combined.displacement_nodes.at(3).dz;
    EXPECT_GT(std::abs(top), 0.0);
    EXPECT_NEAR(top_op, top, 1e-6 * std::abs(top));
    EXPECT_NEAR(reaction_sum(with_op.per_direction[d].combined, d == 0 ? 0 : 2),
                -with_op.per_direction[d].base_shear, 1e-8 * with_op.per_direction[d].base_shear);
  }
  // Two directions: the combined top displacement is their SRSS.
  const double dx = first_order.per_direction[0].combined.displacement_nodes.at(3).dx;
  const double dz = first_order.per_direction[1].combined.displacement_nodes.at(3).dz;
  EXPECT_NEAR(first_order.combined.displacement_nodes.at(3).dx, std::abs(dx), 1e-12);
  EXPECT_NEAR(first_order.combined.displacement_nodes.at(3).dz, std::abs(dz), 1e-12);

  modal::DynamicOperator empty;
  empty.op = sparse::SparseAssembler::with_capacity(mass.nrows(), 0).to_csc();
  const auto refused = seismic_lateral_force(doc, settings, mass, modes, &empty);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kLateralSingular);
}

// A load case's weight as seismic mass, through the seismic analysis: −10 kN
// along gravity (g 9.81) with ψ 0.3 adds 10000·0.3/9.81 ≈ 305.81 kg to node
// 2 of the column of nodal masses 2000 kg at 3 m and 1000 kg at 6 m. A flat
// table spectrum (Sd 3 m/s² at every period, no TC, so λ = 1) makes the base
// shear 3·M whatever the period; node 2 takes F_b·m_2·z_2/Σ m_j·z_j, which
// is the shear of the lower storey less that of the upper one. Structural
// mass off, the source alone remains and all of F_b acts at node 2.
TEST(LateralForce, MassFromALoadCaseWithStructuralMassOnAndOff) {
  KELD doc = column({0.0, 3.0, 6.0}, {{2, 2000.0}, {3, 1000.0}});
  LoadCase weight;
  weight.id = 1;
  weight.name = "weight";
  weight.nodal_loads = {test::force(1, 2, -10000.0, {0.0, 1.0, 0.0})};
  doc.analysis.load_cases = {weight};

  constexpr double kSd = 3.0;
  SeismicAnalysisSettings settings = settings_along({SeismicDirection::X});
  settings.spectrum_x = CustomPoints{{{0.0, kSd}, {10.0, kSd}}};
  settings.mass_formulation = MassFormulation::Lumped;
  settings.mass_sources = {{1, 0.3}};
  settings.num_modes = 2;
  const double source = 10000.0 * 0.3 / 9.81;

  struct Case {
    bool structural;
    double m2, m3;  // kg at 3 m and 6 m
  };
  for (const Case c : {Case{true, 2000.0 + source, 1000.0}, Case{false, source, 0.0}}) {
    SCOPED_TRACE(c.structural);
    settings.include_structural_mass = c.structural;
    auto solved = solve_seismic(doc, settings);
    ASSERT_TRUE(solved.has_value()) << solved.error();
    ASSERT_TRUE(solved->lateral_force.has_value());
    ASSERT_EQ(solved->lateral_force->per_direction.size(), 1U);
    const SeismicDirectionResult& x = solved->lateral_force->per_direction[0];

    const double total = c.m2 + c.m3;
    const double fb = kSd * total;
    const double f2 = fb * c.m2 * 3.0 / (c.m2 * 3.0 + c.m3 * 6.0);
    EXPECT_NEAR(x.total_seismic_mass, total, 1e-9 * total);
    if (!c.structural) {
      EXPECT_NEAR(x.total_seismic_mass, 305.81, 5e-3);
    }
    EXPECT_NEAR(x.base_shear, fb, 1e-9 * fb);
    EXPECT_NEAR(reaction_sum(x.combined, 0), -fb, 1e-8 * fb);

    const double lower = x.combined.member_results.at(1).start_node_forces().fx;
    const double upper = x.combined.member_results.at(2).start_node_forces().fx;
    EXPECT_NEAR(std::abs(lower), fb, 1e-8 * fb);
    EXPECT_NEAR(std::abs(lower) - std::abs(upper), f2, 1e-8 * fb);
  }
}

}  // namespace lateral_force_test
}  // namespace keld::seismic_analysis
