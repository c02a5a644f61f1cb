#include "analysis/validation/hinge_rules.h"

#include <array>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "base/number_format.h"

namespace keld::validation {

namespace {

struct StiffnessSlot {
  std::string_view dof;
  std::optional<MemberStiffnessCurve> MemberHinge::*curve;
};

constexpr std::array<StiffnessSlot, 6> kStiffnessSlots{{
    {"vx", &MemberHinge::stiffness_curve_vx},
    {"vy", &MemberHinge::stiffness_curve_vy},
    {"vz", &MemberHinge::stiffness_curve_vz},
    {"mx", &MemberHinge::stiffness_curve_mx},
    {"my", &MemberHinge::stiffness_curve_my},
    {"mz", &MemberHinge::stiffness_curve_mz},
}};

struct RotationSlot {
  std::string_view dof;
  std::optional<MomentRotationCurve> MemberHinge::*curve;
  std::optional<MemberStiffnessCurve> MemberHinge::*stiffness;
};

constexpr std::array<RotationSlot, 3> kRotationSlots{{
    {"mx", &MemberHinge::moment_rotation_mx, &MemberHinge::stiffness_curve_mx},
    {"my", &MemberHinge::moment_rotation_my, &MemberHinge::stiffness_curve_my},
    {"mz", &MemberHinge::moment_rotation_mz, &MemberHinge::stiffness_curve_mz},
}};

void check_hinge(const MemberHinge& hinge, std::vector<std::string>& messages) {
  const std::string label = fmt::format("member hinge {}", hinge.id);

  // Local and global axes always exist; only user vectors can fail to span
  // the frame the release components are measured in.
  if (const ReleaseAxes::User* user = hinge.rotation_axes.user_axes();
      user != nullptr && !hinge.rotation_axes.frame().has_value()) {
    messages.push_back(fmt::format(
        "{}: rotation_axes User x {} and y {} name no frame; x must be a finite non-zero vector and y must not be "
        "parallel to it",
        label, base::debug(user->x), base::debug(user->y)));
  }

  for (const StiffnessSlot& slot : kStiffnessSlots) {
    const auto& curve = hinge.*slot.curve;
    if (!curve) continue;
    const std::string field = fmt::format("stiffness_curve_{}", slot.dof);
    if (auto failure = validate_stiffness_curve(label, field, curve->points)) {
      messages.push_back(std::move(*failure));
    }
  }

  for (const RotationSlot& slot : kRotationSlots) {
    const auto& curve = hinge.*slot.curve;
    if (!curve) continue;
    if ((hinge.*slot.stiffness).has_value()) {
      messages.push_back(fmt::format(
          "{} sets both stiffness_curve_{} and moment_rotation_{}; they are two representations of the same "
          "connector, so keep one (moment_rotation_{} is the tested form)",
          label, slot.dof, slot.dof, slot.dof));
    }
    // Checked whether or not it conflicts: the user keeps one of the two and
    // should learn about both problems at once.
    if (auto failure = curve->validate(label, slot.dof)) messages.push_back(std::move(*failure));
  }
}

}  // namespace

void validate_member_hinges(const KELD& doc, std::vector<std::string>& messages) {
  for (const MemberHinge& hinge : doc.model.member_hinges) check_hinge(hinge, messages);
}

}  // namespace keld::validation
