// End forces of members with released ends, against the closed forms of
// propped and spring-restrained beams (Euler–Bernoulli: the plain section
// has no shear areas).
#include "functions/elements/end_force_recovery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "functions/elements/beam_element.h"
#include "functions/geometry/member_geometry.h"
#include "support/builders.h"
#include "support/matrix_checks.h"

namespace keld::elements {
namespace end_force_recovery_test {

namespace hro = hinge_and_release_operations;

constexpr double kL = 5.0;    // m
constexpr double kQ = 4.0e3;  // N/m along +local y

dofs::Matrix14 beam_k() {
  return beam_stiffness_matrix_local(test::plain_section(), test::steel(), false, kL);
}

// The fixed-end vector of q along +local y over the whole span.
dofs::Vector14 uniform_y_load() {
  dofs::Vector14 f0 = dofs::Vector14::Zero();
  f0(1) = kQ * kL / 2.0;
  f0(5) = kQ * kL * kL / 12.0;
  f0(8) = kQ * kL / 2.0;
  f0(12) = -kQ * kL * kL / 12.0;
  return f0;
}

hro::EndModes start_rz(hro::AxisMode mode) {
  hro::EndModes modes;
  modes.start_rotations[2] = mode;
  return modes;
}

const hro::ReleaseFrames kNoFrames{};
const Eigen::Matrix3d kIdentity = Eigen::Matrix3d::Identity();

// Logs of the recovery's target, captured for one test.
class CapturedLog {
 public:
  CapturedLog() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    sink->set_pattern("%v");
    logger_ = std::make_shared<spdlog::logger>("keld_calculations::functions::results", sink);
    spdlog::register_logger(logger_);
  }
  ~CapturedLog() { spdlog::drop(logger_->name()); }
  [[nodiscard]] std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::logger> logger_;
};

TEST(EndForceRecovery, WithoutReleasesTheResultIsKuMinusF0) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> d(-1e-3, 1e-3);
  dofs::Vector14 u;
  for (int i = 0; i < 14; ++i) u(i) = d(rng);
  const dofs::Matrix14 k = beam_k();
  const dofs::Vector14 f0 = uniform_y_load();
  EXPECT_EQ(recover_in_release_axes(k, u, f0, hro::EndModes{}, true), dofs::Vector14(k * u - f0));
  EXPECT_EQ(recover_member_end_forces_local(k, u, f0, hro::EndModes{}, true, kNoFrames, kIdentity),
            dofs::Vector14(k * u - f0));
}

// Propped cantilever (pinned about z at the start, fixed at the end) under
// q: shears 3qL/8 and 5qL/8 against the load, no start moment, qL²/8 at
// the end.
TEST(EndForceRecovery, APinnedStartCarriesNoMoment) {
  const dofs::Vector14 f = recover_in_release_axes(beam_k(), dofs::Vector14::Zero(), uniform_y_load(),
                                                   start_rz(hro::AxisMode::released()), true);
  const double ql = kQ * kL;
  EXPECT_NEAR(f(5), 0.0, 1e-9 * ql * kL);
  EXPECT_LT(test::rel(f(1), -3.0 * ql / 8.0), 1e-9);
  EXPECT_LT(test::rel(f(8), -5.0 * ql / 8.0), 1e-9);
  EXPECT_LT(test::rel(f(12), ql * kL / 8.0), 1e-9);
  // Equilibrium with the load: shears, and moments about the start.
  EXPECT_NEAR(f(1) + f(8) + ql, 0.0, 1e-9 * ql);
  EXPECT_NEAR(f(5) + f(12) + kL * f(8) + ql * kL / 2.0, 0.0, 1e-9 * ql * kL);
}

// A rotational spring k at the start of a beam fixed at both nodes: the
// fixed-end moment is shared between the spring and the member's own
// rotational stiffness 4EI/L, so the start moment is (qL²/12)·k/(k + 4EI/L)
// and the end moment takes half the released part on top of qL²/12.
TEST(EndForceRecovery, ARotationalSpringSharesTheFixedEndMoment) {
  const double member_stiffness = 4.0 * test::kE * test::kIz / kL;
  const double fem = kQ * kL * kL / 12.0;
  for (const double ratio : {0.1, 1.0, 10.0}) {
    const double k = ratio * member_stiffness;
    const dofs::Vector14 f = recover_in_release_axes(beam_k(), dofs::Vector14::Zero(), uniform_y_load(),
                                                     start_rz(hro::AxisMode::spring(k)), true);
    const double released = member_stiffness / (member_stiffness + k);
    EXPECT_LT(test::rel(f(5), -fem * k / (k + member_stiffness)), 1e-9) << ratio;
    EXPECT_LT(test::rel(f(12), fem + 0.5 * fem * released), 1e-9) << ratio;
  }
}

// The spring force is k times the rotation between node and member side:
// with the node turned by θ and no load, the start moment follows the two
// springs in series (spring k, member 4EI/L with the far end fixed).
TEST(EndForceRecovery, ASpringCarriesItsStiffnessTimesTheRelativeRotation) {
  const double member_stiffness = 4.0 * test::kE * test::kIz / kL;
  const double k = 2.5 * member_stiffness;
  const double theta = 1e-3;
  dofs::Vector14 u = dofs::Vector14::Zero();
  u(5) = theta;
  const dofs::Vector14 f =
      recover_in_release_axes(beam_k(), u, dofs::Vector14::Zero(), start_rz(hro::AxisMode::spring(k)), true);
  const double series = k * member_stiffness / (k + member_stiffness);
  EXPECT_LT(test::rel(f(5), series * theta), 1e-9);
  // The member-side rotation θ_m = θ·k/(k + 4EI/L), and M = k (θ − θ_m).
  const double theta_m = theta * k / (k + member_stiffness);
  EXPECT_LT(test::rel(f(5), k * (theta - theta_m)), 1e-9);
}

TEST(EndForceRecovery, NegativeAndNonFiniteSpringsActAsFreeReleases) {
  const dofs::Vector14 free = recover_in_release_axes(beam_k(), dofs::Vector14::Zero(), uniform_y_load(),
                                                      start_rz(hro::AxisMode::released()), true);
  for (const double k : {-1e6, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    const dofs::Vector14 f = recover_in_release_axes(beam_k(), dofs::Vector14::Zero(), uniform_y_load(),
                                                     start_rz(hro::AxisMode::spring(k)), true);
    EXPECT_EQ(f, free) << k;
  }
}

// A released DOF without any stiffness: the block has an exactly zero
// pivot, the warning is logged once, and the member side is taken as 0.
TEST(EndForceRecovery, AnExactlyZeroPivotFallsBackToZeroMemberSideValues) {
  dofs::Matrix14 k = beam_k();
  k.row(5).setZero();
  k.col(5).setZero();
  dofs::Vector14 u = dofs::Vector14::Zero();
  u(5) = 2e-3;
  u(8) = 1e-3;
  const dofs::Vector14 f0 = uniform_y_load();
  const CapturedLog log;
  const dofs::Vector14 f = recover_in_release_axes(k, u, f0, start_rz(hro::AxisMode::released()), true);
  dofs::Vector14 u_m = u;
  u_m(5) = 0.0;
  EXPECT_EQ(f, dofs::Vector14(k * u_m - f0));
  EXPECT_EQ(log.text(), "Semi-rigid recovery: (K_rr + diag(k)) is singular. Falling back to r = 0.\n");
}

// Release axes. A frame equal to the member's own axes changes nothing; a
// frame turned a quarter about the member axis makes its z release act
// about the member's y axis.
TEST(EndForceRecovery, ReleaseFramesTurnTheReleasedAxes) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> d(-1e-3, 1e-3);
  dofs::Vector14 u;
  for (int i = 0; i < 14; ++i) u(i) = d(rng);
  const dofs::Matrix14 k = beam_k();
  const dofs::Vector14 f0 = uniform_y_load();
  const double spring = 1e6;

  // A member along (1, 2, 2)/3 with a roll: λ is no permutation.
  const Eigen::Matrix3d lambda = geometry::local_rotation_from_positions({0, 0, 0}, {1, 2, 2}, 0.4);
  const ReleaseFrame own{{lambda(0, 0), lambda(0, 1), lambda(0, 2)},
                         {lambda(1, 0), lambda(1, 1), lambda(1, 2)},
                         {lambda(2, 0), lambda(2, 1), lambda(2, 2)}};
  hro::EndModes modes;
  modes.start_rotations[2] = hro::AxisMode::spring(spring);
  modes.end_rotations[1] = hro::AxisMode::released();
  const dofs::Vector14 plain = recover_member_end_forces_local(k, u, f0, modes, true, kNoFrames, lambda);
  const dofs::Vector14 framed =
      recover_member_end_forces_local(k, u, f0, modes, true, hro::ReleaseFrames{own, own}, lambda);
  for (int i = 0; i < 14; ++i) EXPECT_NEAR(framed(i), plain(i), 1e-9 * plain.cwiseAbs().maxCoeff()) << i;

  // Member along X (λ = I); frame x = X, y = Z, so z = X × Z = −Y.
  const ReleaseFrame quarter{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  hro::EndModes about_frame_z;
  about_frame_z.start_rotations[2] = hro::AxisMode::spring(spring);
  hro::EndModes about_local_y;
  about_local_y.start_rotations[1] = hro::AxisMode::spring(spring);
  const dofs::Vector14 turned = recover_member_end_forces_local(
      k, u, f0, about_frame_z, true, hro::ReleaseFrames{quarter, std::nullopt}, kIdentity);
  const dofs::Vector14 local = recover_member_end_forces_local(k, u, f0, about_local_y, true, kNoFrames, kIdentity);
  for (int i = 0; i < 14; ++i) EXPECT_NEAR(turned(i), local(i), 1e-9 * local.cwiseAbs().maxCoeff()) << i;
}

}  // namespace end_force_recovery_test
}  // namespace keld::elements
