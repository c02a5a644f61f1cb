#include "analysis/validation/hinge_rules.h"

#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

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

// Whether `hinge` frees, without a spring, the turn about the unit vector
// `axis`: its free rotational releases span it. Local axes put the member's
// own axis along x.
bool frees_turn_about_member_axis(const MemberHinge& hinge, const std::array<double, 3>& axis) {
  const auto free = [&](std::size_t c) { return classify_release(hinge.release_value(3 + c)).kind == ReleaseKind::Free; };
  const std::optional<ReleaseFrame> frame = hinge.rotation_axes.frame();
  if (!frame) return free(0);
  // The share of the axis along the turns the hinge holds or springs.
  double held = 0.0;
  const std::array<const std::array<double, 3>*, 3> axes{&frame->e_x, &frame->e_y, &frame->e_z};
  for (std::size_t c = 0; c < 3; ++c) {
    if (free(c)) continue;
    const double along = (*axes[c])[0] * axis[0] + (*axes[c])[1] * axis[1] + (*axes[c])[2] * axis[2];
    held += along * along;
  }
  return held < 1e-12;
}

void check_link_hinges(const KELD& doc, std::vector<std::string>& messages) {
  std::unordered_map<std::uint32_t, const MemberHinge*> hinges;
  for (const MemberHinge& h : doc.model.member_hinges) hinges.insert_or_assign(h.id, &h);
  std::unordered_map<std::uint32_t, const Node*> nodes;
  for (const Node& n : doc.model.nodes) nodes.insert_or_assign(n.id, &n);
  const auto hinge_of = [&](const std::optional<std::uint32_t>& id) -> const MemberHinge* {
    if (!id) return nullptr;
    const auto it = hinges.find(*id);
    return it == hinges.end() ? nullptr : it->second;
  };
  for (const Member& m : doc.model.members) {
    if (m.member_type != MemberType::Rigid) continue;
    // Freed at both ends, the turn about the link's own axis is held by
    // nothing: the link would spin about itself.
    const MemberHinge* start = hinge_of(m.start_hinge);
    const MemberHinge* end = hinge_of(m.end_hinge);
    const auto a = nodes.find(m.start_node_id);
    const auto b = nodes.find(m.end_node_id);
    if (start == nullptr || end == nullptr || a == nodes.end() || b == nodes.end()) continue;
    const Vec3 p = m.work_point_start(*a->second);
    const Vec3 q = m.work_point_end(*b->second);
    const double length = std::hypot(q[0] - p[0], q[1] - p[1], q[2] - p[2]);
    if (!(length > 0.0) || !std::isfinite(length)) continue;
    const std::array<double, 3> axis{(q[0] - p[0]) / length, (q[1] - p[1]) / length, (q[2] - p[2]) / length};
    if (frees_turn_about_member_axis(*start, axis) && frees_turn_about_member_axis(*end, axis)) {
      messages.push_back(fmt::format(
          "member {} is Rigid and its start hinge {} and end hinge {} both free its turn about its own axis, so "
          "nothing holds the link's spin about itself; hold that turn at one end (no release there, or a spring)",
          m.id, *m.start_hinge, *m.end_hinge));
    }
  }
}

}  // namespace

void validate_member_hinges(const KELD& doc, std::vector<std::string>& messages) {
  for (const MemberHinge& hinge : doc.model.member_hinges) check_hinge(hinge, messages);
  check_link_hinges(doc, messages);
}

}  // namespace keld::validation
