// The seismic mass matrix (structural mass, mass sources read off load
// cases along gravity, their refusals) and the mass-normalised modes, also
// where the eigen solver had to shift a structure that floats free.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "analysis/constraints/constrained_dofs.h"
#include "analysis/modal/mass_matrix.h"
#include "analysis/modal/modal_analysis.h"
#include "analysis/seismic_analysis/seismic_modes.h"
#include "analysis/validation/scissor_fixtures.h"
#include "functions/eigen/eigen_solver.h"
#include "functions/sparse/sparse_matrix.h"
#include "support/builders.h"

namespace keld::seismic_analysis {
namespace seismic_modes_test {

using test::document;
using test::force;
using test::member;
using test::node;

// Two nodes 4 m apart along X, one member, no supports; load case 1 holds
// the given nodal loads.
KELD free_bar(std::vector<NodalLoad> loads = {}) {
  KELD doc = document({node(1), node(2, 4.0)}, {member(1, 1, 2)});
  LoadCase c = test::load_case(1, "G");
  c.nodal_loads = std::move(loads);
  doc.analysis.load_cases = {c};
  return doc;
}

SeismicAnalysisSettings sources_only(double psi) {
  SeismicAnalysisSettings s;
  s.include_structural_mass = false;
  s.mass_sources = {{1, psi}};
  return s;
}

sparse::SparseMatrix mass_of(const KELD& doc, const SeismicAnalysisSettings& s) {
  auto m = assemble_seismic_mass_matrix_sparse(doc, s);
  if (!m) throw std::runtime_error(m.error());
  return std::move(*m);
}

// -10 kN along gravity (−Y, g 9.81) with ψ 0.3 is 10000·0.3/9.81 ≈ 305.81 kg
// on each translation of the loaded node and nothing on its rotations; the
// load's sign does not matter, a load across gravity adds nothing, and a
// zero gravity direction takes no mass from sources.
TEST(SeismicMass, SourcesAlongGravity) {
  struct Case {
    const char* label;
    std::array<double, 3> load_direction;
    std::array<double, 3> gravity;
    double expected;  // kg on each translation of node 2
  };
  const double full = 10000.0 * 0.3 / 9.81;
  const std::vector<Case> cases = {
      {"down", {0.0, 1.0, 0.0}, {0.0, -1.0, 0.0}, full},
      {"up", {0.0, -1.0, 0.0}, {0.0, -1.0, 0.0}, full},
      {"across", {1.0, 0.0, 0.0}, {0.0, -1.0, 0.0}, 0.0},
      {"oblique gravity", {0.0, 1.0, 0.0}, {0.0, -2.0, 0.0}, full},
      {"no gravity", {0.0, 1.0, 0.0}, {0.0, 0.0, 0.0}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KELD doc = free_bar({force(1, 2, -10000.0, c.load_direction)});
    doc.analysis.options.gravity_direction = c.gravity;
    doc.analysis.options.gravity_factor = -9.81;
    const Eigen::MatrixXd m = sparse::sparse_to_dense_symmetric(mass_of(doc, sources_only(0.3)));
    ASSERT_EQ(m.rows(), 14);
    for (int c3 = 0; c3 < 3; ++c3) EXPECT_NEAR(m(7 + c3, 7 + c3), c.expected, 1e-9);
    if (c.expected != 0.0) {
      EXPECT_NEAR(m(8, 8), 305.81, 5e-3);
    }
    // Nothing else: rotations, warping and the unloaded node stay massless.
    EXPECT_NEAR(m.sum(), 3.0 * c.expected, 1e-9);
  }
}

// Structural mass on: the modal mass matrix plus the sources on the
// diagonal; off: the sources alone.
TEST(SeismicMass, StructuralMassOnAndOff) {
  KELD doc = free_bar({force(1, 1, -10000.0, {0.0, 1.0, 0.0})});
  doc.model.nodal_masses = {NodalMass{2, 50.0, std::nullopt, std::nullopt, std::nullopt}};
  const double source = 10000.0 * 0.5 / 9.81;
  auto structural = modal::assemble_global_mass_matrix_sparse(doc, MassFormulation::Lumped);
  ASSERT_TRUE(structural.has_value());
  const Eigen::MatrixXd expected_structure = sparse::sparse_to_dense_symmetric(*structural);

  SeismicAnalysisSettings s = sources_only(0.5);
  s.mass_formulation = MassFormulation::Lumped;
  s.include_structural_mass = true;
  Eigen::MatrixXd with = sparse::sparse_to_dense_symmetric(mass_of(doc, s));
  Eigen::MatrixXd added = with - expected_structure;
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(added(c, c), source, 1e-9);
  EXPECT_NEAR(added.cwiseAbs().sum(), 3.0 * source, 1e-9);
  // The structure itself: the bar's 4 m of 7850·A plus the nodal 50 kg on X.
  EXPECT_NEAR(expected_structure(0, 0) + expected_structure(7, 7), 4.0 * 7850.0 * test::kA + 50.0, 1e-9);

  s.include_structural_mass = false;
  const Eigen::MatrixXd without = sparse::sparse_to_dense_symmetric(mass_of(doc, s));
  EXPECT_NEAR(without.cwiseAbs().sum(), 3.0 * source, 1e-9);
}

TEST(SeismicMass, Refusals) {
  SeismicAnalysisSettings unknown = sources_only(0.3);
  unknown.mass_sources = {{1, 0.3}, {7, 0.3}};
  EXPECT_EQ(assemble_seismic_mass_matrix_sparse(free_bar(), unknown).error(),
            "Seismic mass source references unknown load case 7.");

  test::Releases sliding;
  sliding.tx = 0.0;
  KELD scissor = test::crossing(test::scissor_hinge(1, sliding));
  scissor.analysis.load_cases = {test::load_case(1, "G")};
  EXPECT_EQ(assemble_seismic_mass_matrix_sparse(scissor, sources_only(0.3)).error(),
            "seismic mass_sources are read off each node's assembled load, which cannot tell a member set a scissor "
            "hinge releases along a translation from the members it crosses; give that set's mass as structural mass "
            "(its section's density, or Member.weight) or as nodal masses instead");
  // Without sources the same model has its structural mass.
  SeismicAnalysisSettings plain;
  EXPECT_TRUE(assemble_seismic_mass_matrix_sparse(scissor, plain).has_value());
}

// A bar floating free has six rigid-body modes: its stiffness is singular,
// so the solver factorises K + σM and normalises against that. The modes
// must still be mass-normalised and satisfy K φ = ω² M φ; scaling the
// solver's vectors by ω (right only for vᵀKv = 1) would not give φᵀMφ = 1.
TEST(SeismicModes, MassNormalisedAfterASpectralShift) {
  KELD doc = free_bar();
  doc.model.nodal_masses = {NodalMass{1, 300.0, 5.0, 5.0, 5.0}, NodalMass{2, 700.0, 5.0, 5.0, 5.0}};
  auto op = modal::eigen_operator_for_dynamic_analysis(doc, std::nullopt, false, "Seismic analysis");
  ASSERT_TRUE(op.has_value());
  const sparse::SparseMatrix mass = mass_of(doc, SeismicAnalysisSettings{});
  auto constrained = constraints::collect_constrained_dofs_full(doc, support_utils::ReleasedDofs{});
  ASSERT_TRUE(constrained.has_value());
  auto solution = eigen::smallest_eigenpairs(op->op, mass, *constrained, 8, 1e-12, 500);
  ASSERT_TRUE(solution.has_value());

  const std::vector<SeismicMode> modes = seismic_modes(mass, solution->pairs);
  ASSERT_EQ(modes.size(), 8U);
  const Eigen::MatrixXd k = sparse::sparse_to_dense_symmetric(op->op);
  const Eigen::MatrixXd m = sparse::sparse_to_dense_symmetric(mass);
  bool omega_scaling_fails = false;
  for (std::size_t i = 0; i < modes.size(); ++i) {
    SCOPED_TRACE(i);
    const SeismicMode& mode = modes[i];
    EXPECT_NEAR(mode.mode_vector.dot(m * mode.mode_vector), 1.0, 1e-9);
    EXPECT_LT((m * mode.mode_vector - mode.mass_times_mode).norm(), 1e-9 * mode.mass_times_mode.norm() + 1e-12);
    const double lambda = mode.omega * mode.omega;
    EXPECT_LT((k * mode.mode_vector - lambda * mode.mass_times_mode).norm(),
              1e-6 * (k * mode.mode_vector).norm() + 1e-6);
    const Eigen::VectorXd by_omega = mode.omega * solution->pairs[i].vector;
    if (std::abs(by_omega.dot(m * by_omega) - 1.0) > 1e-3) omega_scaling_fails = true;
    if (mode.omega > 1e-12) {
      EXPECT_DOUBLE_EQ(mode.period, 2.0 * std::numbers::pi / mode.omega);
    } else {
      EXPECT_EQ(mode.period, std::numeric_limits<double>::infinity());
    }
  }
  EXPECT_TRUE(omega_scaling_fails);
}

// A negative or NaN eigenvalue gives ω = 0 and an infinite period; a vector
// without a mass norm (massless, or not finite) gives a zero mode.
TEST(SeismicModes, DegeneratePairs) {
  sparse::SparseAssembler a(2);
  a.add(0, 0, 4.0);
  a.add(1, 1, 1.0);
  const sparse::SparseMatrix mass = a.to_csc();
  std::vector<eigen::EigenPair> pairs(4);
  pairs[0] = {Eigen::Vector2d(3.0, 0.0), -2.0};
  pairs[1] = {Eigen::Vector2d(0.0, 5.0), std::numeric_limits<double>::quiet_NaN()};
  pairs[2] = {Eigen::Vector2d(0.0, 0.0), 9.0};
  pairs[3] = {Eigen::Vector2d(std::numeric_limits<double>::quiet_NaN(), 1.0), 16.0};
  const std::vector<SeismicMode> modes = seismic_modes(mass, pairs);
  ASSERT_EQ(modes.size(), 4U);
  EXPECT_EQ(modes[0].omega, 0.0);
  EXPECT_EQ(modes[0].period, std::numeric_limits<double>::infinity());
  EXPECT_NEAR(modes[0].mode_vector[0], 0.5, 1e-15);  // 3 / √(4·9)
  EXPECT_NEAR(modes[0].mass_times_mode[0], 2.0, 1e-15);
  EXPECT_EQ(modes[1].omega, 0.0);
  EXPECT_NEAR(modes[1].mode_vector[1], 1.0, 1e-15);
  EXPECT_EQ(modes[2].omega, 3.0);
  EXPECT_DOUBLE_EQ(modes[2].period, 2.0 * std::numbers::pi / 3.0);
  EXPECT_TRUE(modes[2].mode_vector.isZero());
  EXPECT_TRUE(modes[3].mode_vector.isZero());
  EXPECT_TRUE(modes[3].mass_times_mode.isZero());
}

}  // namespace seismic_modes_test
}  // namespace keld::seismic_analysis
