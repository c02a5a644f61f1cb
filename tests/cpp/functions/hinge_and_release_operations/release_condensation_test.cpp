// Static condensation of end releases: closed forms of released beams,
// springs in series, error texts, release frames, and the properties every
// condensed matrix keeps (symmetry, rigid-body modes).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "functions/hinge_and_release_operations/release_condensation.h"
#include "support/matrix_checks.h"
#include "support/textbook_beam.h"

namespace keld::hinge_and_release_operations {
namespace release_condensation_test {

namespace hro = hinge_and_release_operations;
using test::BeamProps;
using test::beam_k;
using test::rel;
using dofs::Matrix14;
using dofs::Vector14;

constexpr AxisMode H = AxisMode::held();
constexpr AxisMode R = AxisMode::released();
AxisMode S(double k) { return AxisMode::spring(k); }

// Modes with the DOFs of `released` (local 0..13) set to `mode`.
EndModes modes_with(std::initializer_list<int> released, AxisMode mode) {
  EndModes m;
  for (const int d : released) {
    AxisMode* slot = nullptr;
    if (d < 3) slot = &m.start_translations[d];
    else if (d < 6) slot = &m.start_rotations[d - 3];
    else if (d == 6) slot = &m.start_warping;
    else if (d < 10) slot = &m.end_translations[d - 7];
    else if (d < 13) slot = &m.end_rotations[d - 10];
    else slot = &m.end_warping;
    *slot = mode;
  }
  return m;
}

std::expected<dofs::Matrix14, std::string> condense(const Eigen::Ref<const Eigen::MatrixXd>& k, const EndModes& m) {
  return hro::apply_end_releases_to_local_beam_k(k, m.start_translations, m.start_rotations, m.end_translations,
                                                 m.end_rotations, m.start_warping, m.end_warping);
}

std::expected<dofs::Vector14, std::string> condense_f(const Eigen::Ref<const Eigen::MatrixXd>& k,
                                                const Eigen::Ref<const Eigen::VectorXd>& f, const EndModes& m) {
  return hro::apply_end_releases_to_local_beam_f(k, f, m.start_translations, m.start_rotations,
                                                 m.end_translations, m.end_rotations, m.start_warping,
                                                 m.end_warping);
}

std::vector<hro::LocalRelease> released_of(const EndModes& m) {
  return hro::released_dofs(m.start_translations, m.start_rotations, m.end_translations, m.end_rotations,
                            m.start_warping, m.end_warping);
}

void expect_zero_row_and_column(const dofs::Matrix14& k, int dof) {
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(k(dof, i), 0.0) << "row " << dof << " col " << i;
    EXPECT_EQ(k(i, dof), 0.0) << "row " << i << " col " << dof;
  }
}

TEST(EndReleaseCondensation, NoReleasesGiveAnExactCopy) {
  const dofs::Matrix14 k = beam_k({});
  const auto kc = condense(k, EndModes{});
  ASSERT_TRUE(kc.has_value());
  EXPECT_TRUE(*kc == k);
  const dofs::Vector14 f = dofs::Vector14::LinSpaced(1.0, 14.0);
  const auto fc = condense_f(k, f, EndModes{});
  ASSERT_TRUE(fc.has_value());
  EXPECT_TRUE(*fc == f);
}

TEST(EndReleaseCondensation, ReleasedDofListOrderAndSpringRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EndModes m;
  m.end_warping = R;
  m.end_rotations = {H, S(5.0), R};
  m.end_translations = {S(-1.0), H, H};
  m.start_warping = S(nan);
  m.start_rotations = {S(inf), H, H};
  m.start_translations = {H, S(0.0), H};
  const std::vector<hro::LocalRelease> want{{1, 0.0}, {3, 0.0}, {7, 0.0}, {11, 5.0}, {12, 0.0}, {6, 0.0}, {13, 0.0}};
  EXPECT_EQ(released_of(m), want);

  EXPECT_EQ(released_of(modes_with({6}, R)), (std::vector<hro::LocalRelease>{{6, 0.0}}));
  EXPECT_THROW((void)released_of(modes_with({4}, AxisMode::no_curve())), std::logic_error);
}

// A beam fixed at the start with the moment about local z released at the
// end (propped cantilever): the end rotation takes nothing, the start keeps
// 3EI/L; shear and the other actions are those of the propped cantilever.
TEST(EndReleaseCondensation, EndMomentReleaseGivesProppedCantilever) {
  const BeamProps p;
  const double ei = p.e * p.iz;
  const double l = p.l;
  const auto kc = condense(beam_k(p), modes_with({12}, R));
  ASSERT_TRUE(kc.has_value()) << kc.error();
  expect_zero_row_and_column(*kc, 12);
  EXPECT_LT(rel((*kc)(5, 5), 3 * ei / l), 1e-12);
  EXPECT_LT(rel((*kc)(1, 1), 3 * ei / (l * l * l)), 1e-12);
  EXPECT_LT(rel((*kc)(1, 5), 3 * ei / (l * l)), 1e-12);
  EXPECT_LT(rel((*kc)(8, 5), -3 * ei / (l * l)), 1e-12);
  // The x-z plane, axial and torsion are untouched.
  const dofs::Matrix14 k = beam_k(p);
  for (const int d : {0, 2, 3, 4, 6, 7, 9, 10, 11, 13}) {
    for (const int e : {0, 2, 3, 4, 6, 7, 9, 10, 11, 13}) EXPECT_EQ((*kc)(d, e), k(d, e));
  }

  // Fixed-end forces of a uniform load w along +y go over to the propped
  // cantilever's: 5wL/8 and wL²/8 at the start, 3wL/8 and no moment at the end.
  const double w = 1200.0;
  dofs::Vector14 f = dofs::Vector14::Zero();
  f(1) = w * l / 2;
  f(5) = w * l * l / 12;
  f(8) = w * l / 2;
  f(12) = -w * l * l / 12;
  const auto fc = condense_f(k, f, modes_with({12}, R));
  ASSERT_TRUE(fc.has_value()) << fc.error();
  EXPECT_LT(rel((*fc)(1), 5 * w * l / 8), 1e-12);
  EXPECT_LT(rel((*fc)(5), w * l * l / 8), 1e-12);
  EXPECT_LT(rel((*fc)(8), 3 * w * l / 8), 1e-12);
  EXPECT_EQ((*fc)(12), 0.0);
}

// Warping released at the start: with GJ = 0 the bimoment-free start leaves
// 3EI_w/L³ on the twists, like a propped cantilever in torsion.
TEST(EndReleaseCondensation, WarpingReleasedAtTheStart) {
  BeamProps p;
  p.g = 0.0;
  const auto kc = condense(beam_k(p), modes_with({6}, R));
  ASSERT_TRUE(kc.has_value()) << kc.error();
  expect_zero_row_and_column(*kc, 6);
  const double want = 3 * p.e * p.iw / (p.l * p.l * p.l);
  EXPECT_LT(rel((*kc)(3, 3), want), 1e-12);
  EXPECT_LT(rel((*kc)(10, 10), want), 1e-12);
  EXPECT_LT(rel((*kc)(13, 13), 3 * p.e * p.iw / p.l), 1e-12);
}

// A cantilever clamped at its end node, joined there through a rotational
// spring k about z, loaded by P along y at the free start: the spring adds
// its flexibility in series, P·L²/k to the deflection and P·L/k to the
// rotation.
TEST(EndReleaseCondensation, HingeSpringAddsFlexibilityInSeries) {
  const BeamProps p;
  const double ei = p.e * p.iz;
  const double l = p.l;
  const double big = beam_k(p).cwiseAbs().maxCoeff();
  for (const double k : {0.5 * ei / l, 3 * ei / l, 40 * ei / l}) {
    const auto kc = condense(beam_k(p), modes_with({12}, S(k)));
    ASSERT_TRUE(kc.has_value()) << kc.error();
    // End node held: solve for the seven start DOFs.
    const Eigen::Matrix<double, 7, 7> kff = kc->topLeftCorner<7, 7>();
    Eigen::Matrix<double, 7, 1> load = Eigen::Matrix<double, 7, 1>::Zero();
    const double force = 10e3;
    load(1) = force;
    const Eigen::Matrix<double, 7, 1> u = kff.partialPivLu().solve(load);
    EXPECT_LT(rel(u(1), force * l * l * l / (3 * ei) + force * l * l / k), 1e-9) << "k=" << k;
    EXPECT_LT(rel(u(5), -(force * l * l / (2 * ei) + force * l / k)), 1e-9) << "k=" << k;
    EXPECT_LT(std::abs(u(0)) + std::abs(u(2)) + std::abs(u(3)) + std::abs(u(4)), 1e-14);
  }
  // A very stiff spring gives back the unreleased matrix; no spring is free.
  const dofs::Matrix14 k = beam_k(p);
  const auto stiff = condense(k, modes_with({12}, S(1e6 * big)));
  ASSERT_TRUE(stiff.has_value());
  EXPECT_LT((*stiff - k).cwiseAbs().maxCoeff() / big, 1e-5);
  const auto free = condense(k, modes_with({12}, R));
  for (const double not_a_spring : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
    const auto kc = condense(k, modes_with({12}, S(not_a_spring)));
    ASSERT_TRUE(kc.has_value());
    EXPECT_TRUE(*kc == *free) << not_a_spring;
  }
}

TEST(EndReleaseCondensation, SingularReleasePatternsAreErrors) {
  BeamProps p;
  p.iw = 0.0;
  p.g = 80e9;
  p.j = 1e-6;
  p.l = 2.0;  // GJ/L = 4e4
  const dofs::Matrix14 k = beam_k(p);
  const EndModes twist_free = modes_with({3, 10}, R);
  const auto kc = condense(k, twist_free);
  ASSERT_FALSE(kc.has_value());
  EXPECT_EQ(kc.error(),
            "apply_end_releases_to_local_beam_k: interface block is singular (check release pattern). n_rel=2, "
            "rels=[dof3(k=0), dof10(k=0)], k_rr diag=[4.0000e4, 4.0000e4]");
  const auto fc = condense_f(k, dofs::Vector14::Ones(), twist_free);
  ASSERT_FALSE(fc.has_value());
  EXPECT_EQ(fc.error(), "apply_end_releases_to_local_beam_f: interface block is singular");

  // Releasing a DOF the element has no stiffness in (warping without I_w),
  // next to a spring; the diagonal in exponent form with a negative exponent.
  dofs::Matrix14 k2 = k;
  k2(1, 1) = -1.23456e-4 - 2.5;
  const auto kw = condense(k2, [] {
    EndModes m = modes_with({6}, R);
    m.start_translations[1] = S(2.5);
    return m;
  }());
  ASSERT_FALSE(kw.has_value());
  EXPECT_EQ(kw.error(),
            "apply_end_releases_to_local_beam_k: interface block is singular (check release pattern). n_rel=2, "
            "rels=[dof1(k=2.5), dof6(k=0)], k_rr diag=[-1.2346e-4, 0.0000e0]");
}

TEST(EndReleaseCondensation, WrongSizesAreErrors) {
  const Eigen::MatrixXd k12 = Eigen::MatrixXd::Identity(12, 12);
  const EndModes m = modes_with({12}, R);
  const auto kc = condense(k12, m);
  ASSERT_FALSE(kc.has_value());
  EXPECT_EQ(kc.error(), "apply_end_releases_to_local_beam_k: matrix must be 14x14");
  const auto fc = condense_f(k12, Eigen::VectorXd::Ones(14), m);
  ASSERT_FALSE(fc.has_value());
  EXPECT_EQ(fc.error(), "apply_end_releases_to_local_beam_f: K must be 14x14");
  const auto fc13 = condense_f(beam_k({}), Eigen::VectorXd::Ones(13), m);
  ASSERT_FALSE(fc13.has_value());
  EXPECT_EQ(fc13.error(), "apply_end_releases_to_local_beam_f: f must have 14 rows");
  // Also through the frame-aware entry, which must not multiply first.
  const hro::ReleaseFrames global{ReleaseFrame{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, std::nullopt};
  const auto kr = hro::condense_local_beam_k(k12, m, global, Eigen::Matrix3d::Identity());
  ASSERT_FALSE(kr.has_value());
  EXPECT_EQ(kr.error(), "apply_end_releases_to_local_beam_k: matrix must be 14x14");
}

TEST(EndReleaseCondensation, SubmatrixByIndices) {
  Eigen::MatrixXd m(3, 4);
  m << 0, 1, 2, 3,  //
      10, 11, 12, 13,  //
      20, 21, 22, 23;
  const std::vector<std::size_t> rows{2, 0};
  const std::vector<std::size_t> cols{3, 1, 1};
  Eigen::MatrixXd want(2, 3);
  want << 23, 21, 21,  //
      3, 1, 1;
  EXPECT_EQ(hro::submatrix_by_indices(m, rows, cols), want);
  const std::vector<std::size_t> bad_row{3};
  const std::vector<std::size_t> bad_col{4};
  try {
    (void)hro::submatrix_by_indices(m, bad_row, cols);
    ADD_FAILURE() << "no throw";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Matrix index out of bounds.");
  }
  EXPECT_THROW((void)hro::submatrix_by_indices(m, rows, bad_col), std::logic_error);
}

// Member along global Y: local x = Y, y = Z, z = X. A release about the
// global Z axis is a release about local y; a translational release stays
// along the local axes whatever the frame.
TEST(EndReleaseCondensation, GlobalFrameRotatesOnlyTheRotations) {
  Eigen::Matrix3d lambda;
  lambda << 0, 1, 0,  //
      0, 0, 1,  //
      1, 0, 0;
  const hro::ReleaseFrames frames{std::nullopt, ReleaseFrame{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const dofs::Matrix14 k = beam_k({});

  EndModes about_global_z = modes_with({7}, R);
  about_global_z.end_rotations[2] = R;
  const auto kc = hro::condense_local_beam_k(k, about_global_z, frames, lambda);
  ASSERT_TRUE(kc.has_value()) << kc.error();
  const auto want = condense(k, modes_with({7, 11}, R));
  ASSERT_TRUE(want.has_value());
  EXPECT_LT((*kc - *want).cwiseAbs().maxCoeff() / k.cwiseAbs().maxCoeff(), 1e-14);

  // The same for an end-force vector.
  const dofs::Vector14 f = dofs::Vector14::LinSpaced(-7.0, 6.0) * 1e3;
  const auto fc = hro::condense_local_beam_f(k, f, about_global_z, frames, lambda);
  const auto fwant = condense_f(k, f, modes_with({7, 11}, R));
  ASSERT_TRUE(fc.has_value() && fwant.has_value());
  EXPECT_LT((*fc - *fwant).cwiseAbs().maxCoeff() / fwant->cwiseAbs().maxCoeff(), 1e-13);

  // No frames: no basis, and the plain condensation.
  EXPECT_FALSE(hro::release_basis({}, lambda).has_value());
  const auto plain = hro::condense_local_beam_k(k, about_global_z, {}, lambda);
  const auto plain_want = condense(k, about_global_z);
  ASSERT_TRUE(plain.has_value() && plain_want.has_value());
  EXPECT_TRUE(*plain == *plain_want);
}

TEST(EndReleaseCondensation, ReleaseBasisColumnsAreTheAxesInLocalComponents) {
  std::mt19937 rng(7);
  const Eigen::Matrix3d lambda = test::random_rotation(rng);
  const auto frame = ReleaseAxes::user({1, 2, -1}, {0, 1, 3}).frame();
  ASSERT_TRUE(frame.has_value());
  const auto r = hro::release_basis({frame, std::nullopt}, lambda);
  ASSERT_TRUE(r.has_value());
  const Eigen::Vector3d e_y(frame->e_y[0], frame->e_y[1], frame->e_y[2]);
  EXPECT_LT((r->block<3, 1>(3, 4) - lambda * e_y).norm(), 1e-15);
  dofs::Matrix14 rest = *r;
  rest.block<3, 3>(3, 3).setIdentity();
  EXPECT_TRUE(rest == dofs::Matrix14::Identity());
  EXPECT_LT((r->transpose() * *r - dofs::Matrix14::Identity()).cwiseAbs().maxCoeff(), 1e-15);
}

// Every non-singular release pattern, with or without rotated release axes,
// keeps the matrix symmetric and leaves the six rigid-body motions
// stress-free. Patterns: anything at the start, springs or held at the end
// (always a non-singular interface block).
TEST(EndReleaseCondensation, RandomPatternsStaySymmetricAndKeepRigidModes) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> pick(0, 2);
  std::uniform_real_distribution<double> log_k(2.0, 9.0);
  const BeamProps p;
  const dofs::Matrix14 k = beam_k(p);
  const double scale = k.cwiseAbs().maxCoeff();
  const auto rigid = test::rigid_modes(p.l);
  for (int trial = 0; trial < 200; ++trial) {
    const auto start_mode = [&] {
      const int c = pick(rng);
      return c == 0 ? H : (c == 1 ? R : S(std::pow(10.0, log_k(rng))));
    };
    const auto end_mode = [&] { return pick(rng) == 0 ? H : S(std::pow(10.0, log_k(rng))); };
    EndModes m;
    for (auto& a : m.start_translations) a = start_mode();
    for (auto& a : m.start_rotations) a = start_mode();
    m.start_warping = start_mode();
    for (auto& a : m.end_translations) a = end_mode();
    for (auto& a : m.end_rotations) a = end_mode();
    m.end_warping = end_mode();

    hro::ReleaseFrames frames;
    if (trial % 2 == 1) {
      const Eigen::Matrix3d f0 = test::random_rotation(rng);
      const Eigen::Matrix3d f1 = test::random_rotation(rng);
      const auto as_frame = [](const Eigen::Matrix3d& f) {
        return ReleaseFrame{{f(0, 0), f(1, 0), f(2, 0)}, {f(0, 1), f(1, 1), f(2, 1)}, {f(0, 2), f(1, 2), f(2, 2)}};
      };
      frames = {as_frame(f0), trial % 4 == 1 ? std::optional<ReleaseFrame>{} : as_frame(f1)};
    }
    const Eigen::Matrix3d lambda = test::random_rotation(rng);
    const auto kc = hro::condense_local_beam_k(k, m, frames, lambda);
    ASSERT_TRUE(kc.has_value()) << "trial " << trial << ": " << kc.error();
    EXPECT_LT((*kc - kc->transpose()).cwiseAbs().maxCoeff() / scale, 1e-12) << "trial " << trial;
    EXPECT_LT((*kc * rigid).cwiseAbs().maxCoeff() / scale, 1e-9) << "trial " << trial;
    // Condensation only removes stiffness: K − K_c is positive semidefinite.
    const Eigen::SelfAdjointEigenSolver<dofs::Matrix14> eig((k - *kc) / scale);
    EXPECT_GT(eig.eigenvalues().minCoeff(), -1e-9) << "trial " << trial;
  }
}

}  // namespace release_condensation_test
}  // namespace keld::hinge_and_release_operations
