// The seismic analysis on models whose response is known in closed form:
// a three-storey shear building (periods, participation, effective masses,
// storey shears by CQC and SRSS, from the 3 × 3 eigenproblem solved in the
// test), one node excited in X and Y combined by SRSS and by 100/30, the
// balance of the modal reactions with the inertia forces where mass sits on
// held and sprung nodes, the directions analysed, the error texts, and that
// no load case or combination (of any id, 0 included) enters the results.
#include "analysis/seismic_analysis/seismic_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <fmt/format.h>

#include "analysis/constraints/constrained_dofs.h"
#include "analysis/loads/load_selection.h"
#include "analysis/modal/mass_matrix.h"
#include "analysis/modal/modal_analysis.h"
#include "analysis/results/member_results.h"
#include "analysis/seismic_analysis/modal_response_spectrum.h"
#include "analysis/seismic_analysis/seismic_modes.h"
#include "functions/eigen/eigen_solver.h"
#include "functions/seismic/combination_rules.h"
#include "functions/sparse/sparse_matrix.h"
#include "support/seismic_models.h"

namespace keld::seismic_analysis {
namespace seismic_analysis_test {

using test::cqc_rho;
using test::held;
using test::released;
using test::spectrum_settings;
using test::support;
using test::test_sd;

constexpr double kXi = 0.05;

SeismicResults solved(const KELD& doc, const SeismicAnalysisSettings& s) {
  auto r = solve_seismic(doc, s);
  if (!r) throw std::runtime_error("seismic analysis failed: " + r.error());
  return std::move(*r);
}

double relative(double value, double expected) { return std::abs(value - expected) / std::abs(expected); }

// One mode of the hand calculation.
struct HandMode {
  double omega;
  double gamma;
  double sd;
  Eigen::VectorXd u;  // the modal displacement Γ·Sd/ω²·φ
};

// The modes of K φ = ω² M φ with M-normalised φ and the influence vector r.
std::vector<HandMode> hand_modes(const Eigen::MatrixXd& k, const Eigen::MatrixXd& m, const Eigen::VectorXd& r) {
  const Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> eig(k, m);
  std::vector<HandMode> out;
  for (Eigen::Index i = 0; i < k.rows(); ++i) {
    const Eigen::VectorXd phi = eig.eigenvectors().col(i);
    const double omega = std::sqrt(eig.eigenvalues()[i]);
    const double gamma = r.dot(m * phi);
    const double sd = test_sd(2.0 * std::numbers::pi / omega);
    out.push_back({omega, gamma, sd, gamma * sd / (omega * omega) * phi});
  }
  return out;
}

// √(Σ_k Σ_l ρ_kl x_k x_l), or SRSS when `cqc` is false.
double combine(const std::vector<HandMode>& modes, const std::vector<double>& x, bool cqc) {
  double s = 0.0;
  for (std::size_t a = 0; a < x.size(); ++a) {
    for (std::size_t b = 0; b < x.size(); ++b) {
      const double rho = a == b ? 1.0 : (cqc ? cqc_rho(modes[a].omega, modes[b].omega, kXi) : 0.0);
      s += rho * x[a] * x[b];
    }
  }
  return std::sqrt(s);
}

// Storey stiffnesses 4, 3, 2 MN/m and floor masses 120, 100, 80 t: every
// mode taken, the effective masses add up to the total mass; the storey
// shears (the bars' axial forces), the base reaction and the base shear are
// the modal values combined by CQC or SRSS. Tolerance 1e-6 relative (the
// eigen solve converges to 1e-12).
TEST(SeismicMrsa, ThreeStoreyShearBuilding) {
  const std::vector<double> k{4e6, 3e6, 2e6};
  const std::vector<double> m{1.2e5, 1.0e5, 0.8e5};
  Eigen::MatrixXd kk = Eigen::MatrixXd::Zero(3, 3);
  for (int i = 0; i < 3; ++i) {
    kk(i, i) += k[i];
    if (i > 0) {
      kk(i - 1, i - 1) += k[i];
      kk(i - 1, i) -= k[i];
      kk(i, i - 1) -= k[i];
    }
  }
  const Eigen::MatrixXd mm = Eigen::Vector3d(m[0], m[1], m[2]).asDiagonal();
  const std::vector<HandMode> modes = hand_modes(kk, mm, Eigen::Vector3d::Ones());

  for (const ModalCombination rule : {ModalCombination::CQC, ModalCombination::SRSS}) {
    const bool cqc = rule == ModalCombination::CQC;
    SCOPED_TRACE(cqc ? "CQC" : "SRSS");
    SeismicAnalysisSettings s = spectrum_settings(3, {SeismicDirection::X});
    s.modal_combination = rule;
    const SeismicResults out = solved(test::shear_chain(k, m), s);
    ASSERT_TRUE(out.modal_response_spectrum);
    const MrsaResults& mrsa = *out.modal_response_spectrum;
    ASSERT_EQ(mrsa.per_direction.size(), 1U);
    const SeismicDirectionResult& x = mrsa.per_direction[0];
    EXPECT_NEAR(x.total_seismic_mass, 3.0e5, 1e-6);
    EXPECT_NEAR(x.participating_mass_ratio, 1.0, 1e-9);
    ASSERT_EQ(x.modes.size(), 3U);
    double effective = 0.0;
    std::vector<double> shears;
    for (std::size_t i = 0; i < 3; ++i) {
      const SeismicModeContribution& row = x.modes[i];
      EXPECT_EQ(row.mode, i + 1);
      ASSERT_TRUE(row.period);
      EXPECT_LT(relative(*row.period, 2.0 * std::numbers::pi / modes[i].omega), 1e-6);
      EXPECT_LT(relative(std::abs(row.participation_factor), std::abs(modes[i].gamma)), 1e-6);
      EXPECT_LT(relative(row.spectral_acceleration, modes[i].sd), 1e-6);
      EXPECT_LT(relative(row.base_shear, modes[i].gamma * modes[i].gamma * modes[i].sd), 1e-6);
      effective += row.effective_mass;
      shears.push_back(modes[i].gamma * modes[i].gamma * modes[i].sd);
    }
    EXPECT_LT(relative(effective, 3.0e5), 1e-9);
    EXPECT_LT(relative(x.base_shear, combine(modes, shears, cqc)), 1e-6);

    // Storey i: bar i carries k_i (u_i − u_(i−1)).
    for (int storey = 0; storey < 3; ++storey) {
      std::vector<double> force;
      for (const HandMode& mode : modes) {
        force.push_back(k[storey] * (mode.u[storey] - (storey > 0 ? mode.u[storey - 1] : 0.0)));
      }
      const double expected = combine(modes, force, cqc);
      const MemberResult& bar = x.combined.member_results.at(static_cast<std::uint32_t>(storey + 1));
      EXPECT_LT(relative(bar.local_start_forces().fx, expected), 1e-6) << "storey " << storey + 1;
      if (storey == 0) {
        EXPECT_LT(relative(x.combined.reaction_nodes.at(1).nodal_forces.fx, expected), 1e-6);
      }
    }
    // Floor displacements, and the directions' combination of one direction
    // is that direction's result.
    for (int floor = 0; floor < 3; ++floor) {
      std::vector<double> u;
      for (const HandMode& mode : modes) u.push_back(mode.u[floor]);
      const auto id = static_cast<std::uint32_t>(floor + 2);
      EXPECT_LT(relative(x.combined.displacement_nodes.at(id).dx, combine(modes, u, cqc)), 1e-6);
      EXPECT_DOUBLE_EQ(mrsa.combined.displacement_nodes.at(id).dx, x.combined.displacement_nodes.at(id).dx);
    }
    EXPECT_EQ(x.combined.name, "Seismic MRSA X");
    EXPECT_EQ(mrsa.combined.name, "Seismic MRSA combined");
  }
}

// One node of 100 t, free along X and Y, held by two massless bars of 1 m
// from node 1 to held nodes: bar 1 of 3 MN/m along X to node 2, bar 2 of
// 1 MN/m at 60° to node 3, of type `second` with `pretension`.
KELD node_on_two_bars(MemberType second = MemberType::Truss, std::optional<double> pretension = std::nullopt) {
  const double c = 0.5;
  const double s60 = std::sqrt(3.0) / 2.0;
  KELD doc = test::document({test::node(1), test::node(2, 1.0), test::node(3, c, s60)},
                            {test::member(1, 1, 2, MemberType::Truss, 1), test::member(2, 1, 3, second, 2)});
  doc.model.members[1].pretension = pretension;
  doc.model.materials = {test::massless(1, test::kSoftE)};
  Section a = test::plain_section(1, 1);
  a.area = 3e6 / test::kSoftE;
  Section b = test::plain_section(2, 1);
  b.area = 1e6 / test::kSoftE;
  doc.model.sections = {a, b};
  doc.model.nodal_masses = {NodalMass{1, 1e5, std::nullopt, std::nullopt, std::nullopt}};
  doc.model.nodal_supports = {support(1, {released(), released(), held(), held(), held(), held()}),
                              support(2, {held(), held(), held(), held(), held(), held()})};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodes[1].nodal_support = 2;
  doc.model.nodes[2].nodal_support = 2;
  return doc;
}

// The node on two bars: its two modes couple X and Y, so each direction
// moves the node both ways. The directions combine per component by SRSS or
// by 100/30.
TEST(SeismicMrsa, DirectionalCombinationOfXAndY) {
  const double c = 0.5;
  const double s60 = std::sqrt(3.0) / 2.0;
  const KELD doc = node_on_two_bars();

  Eigen::Matrix2d kk = 3e6 * Eigen::Vector2d(1.0, 0.0) * Eigen::RowVector2d(1.0, 0.0) +
                       1e6 * Eigen::Vector2d(c, s60) * Eigen::RowVector2d(c, s60);
  const Eigen::MatrixXd mm = 1e5 * Eigen::Matrix2d::Identity();
  // Per direction the combined |dx| and |dy| of the node.
  std::array<std::array<double, 2>, 2> by_direction{};
  for (int d = 0; d < 2; ++d) {
    const std::vector<HandMode> modes = hand_modes(kk, mm, Eigen::Vector2d(d == 0, d == 1));
    for (int comp = 0; comp < 2; ++comp) {
      std::vector<double> u;
      for (const HandMode& mode : modes) u.push_back(mode.u[comp]);
      by_direction[d][comp] = combine(modes, u, true);
    }
  }
  ASSERT_GT(by_direction[0][1], 1e-3 * by_direction[0][0]);  // X moves the node along Y too

  struct Case {
    DirectionalCombination rule;
    std::array<double, 2> expected;
  };
  const auto percent_30 = [&](int comp) {
    const double x = by_direction[0][comp];
    const double y = by_direction[1][comp];
    return std::max(x + 0.3 * y, y + 0.3 * x);
  };
  const std::vector<Case> cases = {
      {DirectionalCombination::SRSS,
       {std::hypot(by_direction[0][0], by_direction[1][0]), std::hypot(by_direction[0][1], by_direction[1][1])}},
      {DirectionalCombination::Percent30, {percent_30(0), percent_30(1)}},
  };
  for (const Case& cs : cases) {
    SeismicAnalysisSettings s = spectrum_settings(2, {SeismicDirection::X, SeismicDirection::Y});
    s.directional_combination = cs.rule;
    const SeismicResults out = solved(doc, s);
    const MrsaResults& mrsa = *out.modal_response_spectrum;
    ASSERT_EQ(mrsa.per_direction.size(), 2U);
    for (int d = 0; d < 2; ++d) {
      const NodeDisplacement& u = mrsa.per_direction[d].combined.displacement_nodes.at(1);
      EXPECT_LT(relative(u.dx, by_direction[d][0]), 1e-6);
      EXPECT_LT(relative(u.dy, by_direction[d][1]), 1e-6);
    }
    const NodeDisplacement& u = mrsa.combined.displacement_nodes.at(1);
    EXPECT_LT(relative(u.dx, cs.expected[0]), 1e-6);
    EXPECT_LT(relative(u.dy, cs.expected[1]), 1e-6);
  }
}

// A bar of 2 m from a held node to a node on a 5 MN/m spring, mass on both
// nodes (300 kg on the held one): one mode. Its reactions are the inertia
// forces' balance, K·u − ω²·M·u at the held node and the spring's −k·u, so
// together they carry the modal base shear Γ²·Sd — with a consistent bar
// mass, the held node also takes the inertia the bar couples into it.
TEST(SeismicMrsa, ModalReactionsBalanceTheInertiaForces) {
  for (const MassFormulation formulation : {MassFormulation::Consistent, MassFormulation::Lumped}) {
    SCOPED_TRACE(formulation == MassFormulation::Consistent ? "consistent" : "lumped");
    KELD doc = test::document({test::node(1), test::node(2, 2.0)}, {test::member(1, 1, 2)});
    doc.model.nodal_masses = {NodalMass{1, 300.0, std::nullopt, std::nullopt, std::nullopt},
                              NodalMass{2, 800.0, std::nullopt, std::nullopt, std::nullopt}};
    doc.model.nodal_supports = {support(1, {held(), held(), held(), held(), held(), held()}),
                                support(2, {test::spring(5e6), held(), held(), held(), held(), held()})};
    doc.model.nodes[0].nodal_support = 1;
    doc.model.nodes[1].nodal_support = 2;
    SeismicAnalysisSettings s = spectrum_settings(1, {SeismicDirection::X});
    s.mass_formulation = formulation;

    auto mass = modal::assemble_global_mass_matrix_sparse(doc, formulation);
    ASSERT_TRUE(mass);
    const Eigen::MatrixXd m = sparse::sparse_to_dense_symmetric(*mass);
    const double m22 = m(7, 7);
    const double m12 = m(0, 7);
    const double axial = test::kE * test::kA / 2.0;
    const double omega2 = (axial + 5e6) / m22;
    const double gamma = (m12 + m22) / std::sqrt(m22);
    const double sd = test_sd(2.0 * std::numbers::pi / std::sqrt(omega2));
    const double u2 = gamma * sd / omega2 / std::sqrt(m22);

    const SeismicResults out = solved(doc, s);
    const SeismicDirectionResult& x = out.modal_response_spectrum->per_direction.at(0);
    EXPECT_LT(relative(x.base_shear, gamma * gamma * sd), 1e-9);
    EXPECT_LT(relative(x.combined.displacement_nodes.at(2).dx, u2), 1e-9);
    const double held_reaction = x.combined.reaction_nodes.at(1).nodal_forces.fx;
    const double spring_reaction = x.combined.reaction_nodes.at(2).nodal_forces.fx;
    EXPECT_LT(relative(held_reaction, (axial + omega2 * m12) * u2), 1e-9);
    EXPECT_LT(relative(spring_reaction, 5e6 * u2), 1e-9);
    EXPECT_LT(relative(held_reaction + spring_reaction, x.base_shear), 1e-9);
    if (formulation == MassFormulation::Consistent) {
      EXPECT_GT(m12, 0.0);
    }
  }
}

// X named twice is analysed once: the combination over directions is the
// X result itself, not X combined with itself (×√2 under SRSS).
TEST(SeismicDirections, ADirectionNamedTwiceIsAnalysedOnce) {
  const KELD doc = test::shear_chain({4e6}, {1e5});
  const SeismicResults once = solved(doc, spectrum_settings(1, {SeismicDirection::X}));
  const SeismicResults twice = solved(doc, spectrum_settings(1, {SeismicDirection::X, SeismicDirection::X}));
  ASSERT_EQ(twice.modal_response_spectrum->per_direction.size(), 1U);
  EXPECT_EQ(twice.modal_response_spectrum->combined.displacement_nodes,
            once.modal_response_spectrum->combined.displacement_nodes);
  // No directions: an empty combination of the expected name.
  const SeismicResults none = solved(doc, spectrum_settings(1, {}));
  EXPECT_TRUE(none.modal_response_spectrum->per_direction.empty());
  EXPECT_EQ(none.modal_response_spectrum->combined.name, "Seismic MRSA combined");
  EXPECT_TRUE(none.modal_response_spectrum->combined.displacement_nodes.empty());
}

TEST(SeismicAnalysis, ErrorTexts) {
  const KELD chain = test::shear_chain({4e6, 3e6}, {1e5, 1e5});
  struct Case {
    const char* label;
    SeismicAnalysisSettings settings;
    std::string expected;
  };
  SeismicAnalysisSettings unknown = spectrum_settings(1, {SeismicDirection::X});
  unknown.mass_sources = {{7, 0.3}};
  SeismicAnalysisSettings kg = spectrum_settings(1, {SeismicDirection::X});
  kg.include_geometric_stiffness = true;
  SeismicAnalysisSettings massless = spectrum_settings(1, {SeismicDirection::X});
  massless.include_structural_mass = false;
  const std::vector<Case> cases = {
      {"unknown case", unknown, "Seismic mass source references unknown load case 7."},
      {"kg without reference", kg,
       "Seismic analysis: include_geometric_stiffness requires a stiffness_reference \u2014 the geometric stiffness "
       "is the stress state of a specific load."},
      {"no mass", massless, fmt::format(kNoMassStructuralOff, kNoMassSourcesGiven)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = solve_seismic(chain, c.settings);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.expected);
  }
}

// No excitation (ag = 0, or a table without points): Sd = 0 for every mode,
// so both methods give exact zeros for every displacement, reaction and
// base shear, with the modes and masses as ever and no warning.
TEST(SeismicAnalysis, NoExcitationGivesExactZeros) {
  const KELD chain = test::shear_chain({4e6, 3e6}, {1e5, 1e5});
  DirectParameters still = test::test_spectrum();
  still.ag = 0.0;
  const ResponseSpectrum spectra[] = {still, EurocodeParametric{0.0, GroundType::C, SpectrumType::Type1, 1.5, 0.2},
                                      CustomPoints{}};
  const auto expect_zero = [](const Results& r) {
    ASSERT_EQ(r.displacement_nodes.size(), 3U);
    for (const auto& [id, u] : r.displacement_nodes) {
      for (const double v : seismic::nd_to_arr(u)) EXPECT_EQ(v, 0.0) << r.name << " node " << id;
    }
    ASSERT_FALSE(r.reaction_nodes.empty());
    for (const auto& [id, reaction] : r.reaction_nodes) {
      for (const double v : seismic::nf_to_arr(reaction.nodal_forces)) EXPECT_EQ(v, 0.0) << r.name << " " << id;
    }
    for (const auto& [id, member] : r.member_results) {
      for (const double v : seismic::nf_to_arr(member.start_node_forces())) EXPECT_EQ(v, 0.0) << r.name << " " << id;
      for (const double v : seismic::nf_to_arr(member.maximums())) EXPECT_EQ(v, 0.0) << r.name << " " << id;
    }
  };
  for (const ResponseSpectrum& spectrum : spectra) {
    SCOPED_TRACE(spectrum.index());
    SeismicAnalysisSettings s = spectrum_settings(2, {SeismicDirection::X});
    s.method = SeismicMethod::Both;
    s.spectrum_x = spectrum;
    const SeismicResults out = solved(chain, s);
    EXPECT_TRUE(out.warnings.empty());
    const SeismicDirectionResult& mrsa = out.modal_response_spectrum->per_direction.at(0);
    const SeismicDirectionResult& lateral = out.lateral_force->per_direction.at(0);
    for (const SeismicDirectionResult* row : {&mrsa, &lateral}) {
      EXPECT_EQ(row->base_shear, 0.0);
      EXPECT_EQ(row->total_seismic_mass, 2e5);
      expect_zero(row->combined);
    }
    ASSERT_EQ(mrsa.modes.size(), 2U);
    for (const SeismicModeContribution& mode : mrsa.modes) {
      EXPECT_EQ(mode.spectral_acceleration, 0.0);
      EXPECT_EQ(mode.base_shear, 0.0);
      EXPECT_TRUE(mode.period && std::isfinite(*mode.period) && *mode.period > 0.0);
    }
    EXPECT_LT(relative(mrsa.participating_mass_ratio, 1.0), 1e-9);
    expect_zero(out.modal_response_spectrum->combined);
    expect_zero(out.lateral_force->combined);
  }
}

// A nodal mass at a node the model does not have adds nothing to either
// method and is named among the warnings; without the structural mass no
// nodal mass is assembled, so none is named.
TEST(SeismicAnalysis, MassesAtMissingNodesAreLeftOutAndNamed) {
  KELD chain = test::shear_chain({4e6, 3e6}, {1e5, 1e5});
  SeismicAnalysisSettings s = spectrum_settings(2, {SeismicDirection::X});
  s.method = SeismicMethod::Both;
  const SeismicResults reference = solved(chain, s);
  chain.model.nodal_masses.push_back(NodalMass{9, 5e5, std::nullopt, std::nullopt, std::nullopt});
  const SeismicResults out = solved(chain, s);
  ASSERT_EQ(out.warnings.size(), 1U);
  EXPECT_EQ(out.warnings[0].code, "nodal_mass_skipped");
  EXPECT_EQ(out.warnings[0].message,
            "Seismic analysis: the nodal mass at node 9 (nodal_masses[2]) names a node the model does not have, so "
            "this analysis leaves it out.");
  EXPECT_EQ(out.modal_response_spectrum->per_direction.at(0).base_shear,
            reference.modal_response_spectrum->per_direction.at(0).base_shear);
  EXPECT_EQ(out.lateral_force->per_direction.at(0).base_shear,
            reference.lateral_force->per_direction.at(0).base_shear);
  EXPECT_EQ(out.lateral_force->per_direction.at(0).total_seismic_mass, 2e5);

  LoadCase weight;
  weight.id = 1;
  weight.name = "G";
  weight.nodal_loads = {NodalLoad{1, 2, 9.81e5, {0.0, -1.0, 0.0}, LoadType::Force},
                        NodalLoad{2, 3, 9.81e5, {0.0, -1.0, 0.0}, LoadType::Force}};
  chain.analysis.load_cases = {weight};
  s.include_structural_mass = false;
  s.mass_sources = {{1, 1.0}};
  EXPECT_TRUE(solved(chain, s).warnings.empty());
}

// A rigid member: eliminated under LinearMpc without a word, a stand-in
// under RigidMember with the warning last; both give the same base shear
// within 1e-4 (the stand-in's flexibility is some 1e-5 of the chain's).
TEST(SeismicAnalysis, RigidMembersHeldByTheStrategyChosen) {
  KELD doc = test::shear_chain({4e6, 3e6}, {1e5, 1e5});
  doc.model.nodes.push_back(test::node(4, 2.0, 1.0));
  doc.model.members.push_back(test::member(3, 3, 4, MemberType::Rigid, std::nullopt));
  const SeismicResults eliminated = solved(doc, spectrum_settings(2, {SeismicDirection::X}));
  EXPECT_TRUE(eliminated.warnings.empty());
  doc.analysis.options.rigid_strategy = RigidStrategy::RigidMember;
  const SeismicResults stand_in = solved(doc, spectrum_settings(2, {SeismicDirection::X}));
  ASSERT_FALSE(stand_in.warnings.empty());
  EXPECT_EQ(stand_in.warnings.back().code, "eigen_rigid_links_as_members");
  const double exact = eliminated.modal_response_spectrum->per_direction.at(0).base_shear;
  EXPECT_NEAR(stand_in.modal_response_spectrum->per_direction.at(0).base_shear, exact, 1e-4 * std::abs(exact));
}

// A cantilever column along Y (against gravity), two beams of 3 m clamped
// at node 1, 10 t on each upper node; with `plate`, also a 2 × 1 m wall
// plate (nodes 4 to 7, clamped along its foot at nodes 4 and 5, 1 t on each
// upper corner), so that the plate results are recovered too.
KELD column(bool plate) {
  KELD doc = test::document({test::node(1), test::node(2, 0.0, 3.0), test::node(3, 0.0, 6.0)},
                            {test::member(1, 1, 2), test::member(2, 2, 3)});
  const std::array<SupportCondition, 6> fixed{held(), held(), held(), held(), held(), held()};
  doc.model.nodal_supports = {support(1, fixed)};
  doc.model.nodes[0].nodal_support = 1;
  doc.model.nodal_masses = {NodalMass{2, 1.0e4, std::nullopt, std::nullopt, std::nullopt},
                            NodalMass{3, 1.0e4, std::nullopt, std::nullopt, std::nullopt}};
  if (plate) {
    for (const Node& n : {test::node(4, 5.0), test::node(5, 7.0), test::node(6, 7.0, 1.0), test::node(7, 5.0, 1.0)})
      doc.model.nodes.push_back(n);
    doc.model.nodes[3].nodal_support = 1;
    doc.model.nodes[4].nodal_support = 1;
    PlateElement wall;
    wall.id = 1;
    wall.node_ids = {4, 5, 6, 7};
    wall.material = 1;
    wall.thickness = 0.1;
    doc.model.plate_elements = {wall};
    for (const std::uint32_t id : {6U, 7U})
      doc.model.nodal_masses.push_back(NodalMass{id, 1.0e3, std::nullopt, std::nullopt, std::nullopt});
  }
  return doc;
}

// The column with load case `case_id` (20 kN/m along X on member 1 and,
// with the plate, 5 kPa along Z on it) and, when given, a combination
// `combination_id` taking that case 1.5 times.
KELD loaded_column(bool plate, std::uint32_t case_id, std::optional<std::uint32_t> combination_id) {
  KELD doc = column(plate);
  LoadCase wind;
  wind.id = case_id;
  wind.name = "Wind";
  DistributedLoad q;
  q.member = 1;
  q.magnitude = 20e3;
  q.end_magnitude = 20e3;
  q.direction = {1.0, 0.0, 0.0};
  q.end_frac = 1.0;
  wind.distributed_loads = {q};
  if (plate) {
    PlatePressure p;
    p.target = PlateElementTarget{1};
    p.magnitude = 5e3;
    p.direction = {0.0, 0.0, 1.0};
    wind.plate_pressures = {p};
  }
  doc.analysis.load_cases = {wind};
  if (combination_id) {
    LoadCombination c;
    c.id = *combination_id;
    c.name = "ULS";
    c.load_case_factors = {{case_id, 1.5}};
    doc.analysis.load_combinations = {c};
  }
  return doc;
}

// The plate results with a shear that is not recovered (NaN, the plate
// having no neighbours) read as 0, so that two of them compare equal.
std::map<std::uint32_t, PlateResult> comparable(std::map<std::uint32_t, PlateResult> plates) {
  for (auto& [id, p] : plates) {
    for (double* q : {&p.resultants.qx, &p.resultants.qy}) {
      if (std::isnan(*q)) *q = 0.0;
    }
  }
  return plates;
}

void expect_same_response(const Results& r, const Results& reference, const std::string& what) {
  EXPECT_TRUE(r.member_results == reference.member_results) << what;
  EXPECT_TRUE(comparable(r.plate_results) == comparable(reference.plate_results)) << what;
  EXPECT_TRUE(r.reaction_nodes == reference.reaction_nodes) << what;
  EXPECT_TRUE(r.displacement_nodes == reference.displacement_nodes) << what;
}

// A seismic result is the response to inertia alone: the loads of no load
// case or combination enter its member forces, plate forces or reactions,
// whatever the ids, 0 included (the id the seismic results are typed with),
// for both methods. The results equal those of the unloaded column
// exactly, and the static lateral result has no span load: every member's
// shear is constant along it and its end shears balance (relative 1e-9).
TEST(SeismicAnalysis, NoLoadCaseOrCombinationEntersTheResults) {
  const struct {
    const char* what;
    std::uint32_t load_case;
    std::optional<std::uint32_t> combination;
  } cases[] = {
      {"combination 0 of load case 5", 5, 0},
      {"load case 0 in combination 0", 0, 0},
      {"load case 0 alone", 0, std::nullopt},
      {"combination 5 of load case 5", 5, 5},
  };
  SeismicAnalysisSettings settings = spectrum_settings(2, {SeismicDirection::X});
  settings.method = SeismicMethod::Both;
  for (const bool plate : {false, true}) {
    const SeismicResults reference = solved(column(plate), settings);
    ASSERT_TRUE(reference.modal_response_spectrum && reference.lateral_force);
    for (const auto& c : cases) {
      const std::string what = std::string(c.what) + (plate ? ", with the plate" : "");
      const SeismicResults out = solved(loaded_column(plate, c.load_case, c.combination), settings);
      ASSERT_TRUE(out.modal_response_spectrum && out.lateral_force) << what;
      const MrsaResults& mrsa = *out.modal_response_spectrum;
      const LateralForceResults& lateral = *out.lateral_force;
      ASSERT_EQ(mrsa.per_direction.size(), 1U) << what;
      ASSERT_EQ(lateral.per_direction.size(), 1U) << what;
      expect_same_response(mrsa.per_direction[0].combined,
                           reference.modal_response_spectrum->per_direction[0].combined, what + ", MRSA X");
      expect_same_response(mrsa.combined, reference.modal_response_spectrum->combined, what + ", MRSA combined");
      expect_same_response(lateral.per_direction[0].combined, reference.lateral_force->per_direction[0].combined,
                           what + ", lateral X");
      expect_same_response(lateral.combined, reference.lateral_force->combined, what + ", lateral combined");

      const Results& static_result = lateral.per_direction[0].combined;
      ASSERT_EQ(static_result.member_results.size(), 2U) << what;
      for (const auto& [id, m] : static_result.member_results) {
        const NodeForces& start = m.local_start_forces();
        const NodeForces& end = m.local_end_forces();
        const double scale = 1e-9 * std::max({std::abs(start.fy), std::abs(start.fz), 1.0});
        EXPECT_NEAR(end.fy, -start.fy, scale) << what << ", member " << id;
        EXPECT_NEAR(end.fz, -start.fz, scale) << what << ", member " << id;
        for (const SectionForce& f : m.section_forces()) {
          EXPECT_NEAR(f.forces.fy, start.fy, scale) << what << ", member " << id << " at " << f.x_frac;
          EXPECT_NEAR(f.forces.fz, start.fz, scale) << what << ", member " << id << " at " << f.x_frac;
        }
      }
    }
  }
}

// A seismic result is measured from the pretensioned state: the pretension
// of a tie is not part of any mode's response, nor of the static lateral
// response. The node on two bars with bar 2 a tie pretensioned to 5 MN
// (engaged throughout, of the stiffness of a truss) gives exactly the
// results of the same node with bar 2 a truss without pretension: member
// forces, reactions and displacements, per direction and combined, for
// both methods, both modal rules.
TEST(SeismicAnalysis, PretensionDoesNotEnterTheResponse) {
  for (const ModalCombination rule : {ModalCombination::CQC, ModalCombination::SRSS}) {
    SeismicAnalysisSettings settings = spectrum_settings(2, {SeismicDirection::X, SeismicDirection::Y});
    settings.method = SeismicMethod::Both;
    settings.modal_combination = rule;
    const std::string what = rule == ModalCombination::CQC ? "CQC" : "SRSS";
    const SeismicResults reference = solved(node_on_two_bars(), settings);
    const SeismicResults out = solved(node_on_two_bars(MemberType::Tension, 5e6), settings);
    ASSERT_TRUE(out.modal_response_spectrum && out.lateral_force && reference.modal_response_spectrum &&
                reference.lateral_force);
    const MrsaResults& mrsa = *out.modal_response_spectrum;
    const LateralForceResults& lateral = *out.lateral_force;
    ASSERT_EQ(mrsa.per_direction.size(), 2U);
    ASSERT_EQ(lateral.per_direction.size(), 2U);
    for (std::size_t d = 0; d < 2; ++d) {
      const std::string direction = what + (d == 0 ? ", X" : ", Y");
      expect_same_response(mrsa.per_direction[d].combined,
                           reference.modal_response_spectrum->per_direction[d].combined, direction + ", MRSA");
      expect_same_response(lateral.per_direction[d].combined, reference.lateral_force->per_direction[d].combined,
                           direction + ", lateral");
      // The tie's seismic force is that of the inertia forces (at most
      // about m·Sd = 400 kN), far below its pretension.
      const double tie = mrsa.per_direction[d].combined.member_results.at(2).local_end_forces().fx;
      EXPECT_GT(std::abs(tie), 1.0) << direction;
      EXPECT_LT(std::abs(tie), 5e5) << direction;
    }
    expect_same_response(mrsa.combined, reference.modal_response_spectrum->combined, what + ", MRSA combined");
    expect_same_response(lateral.combined, reference.lateral_force->combined, what + ", lateral combined");
  }
}

// The sign of a mode is the eigen solver's choice: with the tie of the node
// on two bars pretensioned, each mode's unit response is the recovery of
// φ alone, so the tie's force at φ is EA/L times its elongation −φ₁·e
// (relative 1e-12) and exactly the negative at −φ; and the MRSA results
// are the same, bit for bit, whichever modes are flipped.
TEST(SeismicMrsa, TheSignOfAModeDoesNotChangeTheResponse) {
  const KELD doc = node_on_two_bars(MemberType::Tension, 5e6);
  SeismicAnalysisSettings settings = spectrum_settings(2, {SeismicDirection::X, SeismicDirection::Y});
  auto op = modal::eigen_operator_for_dynamic_analysis(doc, std::nullopt, false, "test");
  ASSERT_TRUE(op) << op.error();
  auto mass = assemble_seismic_mass_matrix_sparse(doc, settings);
  ASSERT_TRUE(mass) << mass.error();
  auto constrained = constraints::collect_constrained_dofs_full(doc, support_utils::ReleasedDofs{});
  ASSERT_TRUE(constrained) << constrained.error();
  auto pairs = eigen::smallest_eigenpairs(op->op, *mass, *constrained, 2, 1e-12, 500);
  ASSERT_TRUE(pairs) << pairs.error();
  const std::vector<SeismicMode> modes = seismic_modes(*mass, pairs->pairs);
  ASSERT_EQ(modes.size(), 2U);

  const Eigen::Vector3d axis(0.5, std::sqrt(3.0) / 2.0, 0.0);  // bar 2, from node 1 to node 3
  const results::SolvedAs alone{.pretension = elements::Pretension::Excluded};
  for (std::size_t k = 0; k < modes.size(); ++k) {
    const Eigen::VectorXd& phi = modes[k].mode_vector;
    const double expected = -1e6 * phi.head<3>().dot(axis);
    const auto at = [&](const Eigen::VectorXd& u) {
      return results::compute_member_results_from_displacement(doc, loads::kNoLoads, u, op->active_map, alone,
                                                               op->hinge_forces, HingeSecantState{}, 1.0)
          .at(2)
          .local_end_forces()
          .fx;
    };
    const double tie = at(phi);
    EXPECT_LT(relative(tie, expected), 1e-12) << "mode " << k + 1;
    EXPECT_EQ(at(-phi), -tie) << "mode " << k + 1;
  }

  const std::expected<MrsaResults, std::string> reference = seismic_mrsa(doc, settings, *mass, modes, *op);
  ASSERT_TRUE(reference) << reference.error();
  for (const std::vector<bool>& flipped : std::vector<std::vector<bool>>{{true, false}, {false, true}, {true, true}}) {
    const std::string what = fmt::format("modes flipped {}, {}", flipped[0], flipped[1]);
    std::vector<SeismicMode> turned = modes;
    for (std::size_t k = 0; k < turned.size(); ++k) {
      if (!flipped[k]) continue;
      turned[k].mode_vector = -turned[k].mode_vector;
      turned[k].mass_times_mode = -turned[k].mass_times_mode;
    }
    const std::expected<MrsaResults, std::string> out = seismic_mrsa(doc, settings, *mass, turned, *op);
    ASSERT_TRUE(out) << out.error();
    for (std::size_t d = 0; d < 2; ++d) {
      expect_same_response(out->per_direction[d].combined, reference->per_direction[d].combined,
                           what + (d == 0 ? ", X" : ", Y"));
    }
    expect_same_response(out->combined, reference->combined, what + ", combined");
  }
}

}  // namespace seismic_analysis_test
}  // namespace keld::seismic_analysis
