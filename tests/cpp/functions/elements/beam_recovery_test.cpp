// The P-Delta recovery kernel where the geometric stiffness has to be
// condensed apart from an axial end spring.
#include "functions/elements/beam_recovery.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "functions/elements/beam_element.h"
#include "functions/elements/geometric_stiffness.h"
#include "functions/elements/end_force_recovery.h"
#include "support/builders.h"

namespace keld::elements {
namespace beam_recovery_test {

namespace hro = hinge_and_release_operations;

// Torsion released at both ends leaves the twist without stiffness, so the
// condensation refuses the member: the warning names it and the recovery
// falls back to K + K_g through the member's own modes.
TEST(BeamRecovery, AFailedGeometricCondensationWarnsAndFallsBack) {
  constexpr double kL = 4.0;
  const dofs::Matrix14 k = beam_stiffness_matrix_local(test::plain_section(), test::steel(), false, kL);
  const dofs::Matrix14 kg = consistent_geometric_stiffness_local(1e5, kL, 0.0);
  dofs::Vector14 u = dofs::Vector14::Zero();
  u(7) = 1e-4;
  u(8) = 2e-3;
  hro::EndModes modes;
  modes.start_translations[0] = hro::AxisMode::spring(1e9);
  modes.start_rotations[0] = hro::AxisMode::released();
  modes.end_rotations[0] = hro::AxisMode::released();

  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_pattern("%v");
  auto logger = std::make_shared<spdlog::logger>("keld_calculations::functions::results", sink);
  spdlog::register_logger(logger);
  const dofs::Vector14 f = pdelta_end_forces(k, kg, u, dofs::Vector14::Zero(), modes, true, {},
                                             Eigen::Matrix3d::Identity(), 7);
  spdlog::drop(logger->name());

  const std::string text = out.str();
  const std::string head = "member 7: K_g condensation for recovery failed (";
  const std::string tail = "); recovering K_e + K_g through the member's own modes\n";
  ASSERT_GE(text.size(), head.size());
  EXPECT_EQ(text.substr(0, head.size()), head) << text;
  EXPECT_NE(text.find(tail), std::string::npos) << text;
  EXPECT_EQ(f, recover_member_end_forces_local(k + kg, u, dofs::Vector14::Zero(), modes, true, {},
                                               Eigen::Matrix3d::Identity()));
}

}  // namespace beam_recovery_test
}  // namespace keld::elements
