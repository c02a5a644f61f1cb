/*
 * Answers questions about a member from its own fields plus the nodes or section the caller passes
 * in: its type's behaviour, pretension, cable length, end points and mirrored section values.
 * Nothing here changes the member. The type names come from the JSON enum table, so messages and
 * documents share one spelling.
 */
#include "models/members/member_json.h"

#include <algorithm>
#include <stdexcept>

#include "models/members/section.h"

namespace keld {

std::string_view to_string(MemberType type) {
  const auto& names = json::Enum<MemberType>::names;
  const auto index = static_cast<std::size_t>(type);
  // A cast can give the enum a number that has no enumerator, so the index is checked before the
  // table is read.
  if (index >= names.size()) throw std::logic_error("to_string: MemberType value out of range");
  return names[index];
}

bool Member::has_offset() const { return start_offset.has_value() || end_offset.has_value(); }

bool Member::is_axial_only() const {
  switch (member_type) {
    case MemberType::Truss:
    case MemberType::Tension:
    case MemberType::Compression:
    case MemberType::Cable:
      return true;
    case MemberType::Normal:
    case MemberType::Rigid:
      return false;
  }
  // Reached only by a value outside the enumerators. Without a default label, compilers can warn
  // when a new type is missing from the switch.
  return false;
}

double Member::tc_pretension() const {
  if (member_type == MemberType::Tension || member_type == MemberType::Compression) {
    return pretension.value_or(0.0);
  }
  return 0.0;
}

double Member::cable_unstretched_length(double chord_length, double ea) const {
  constexpr double kMinLength = 1e-9;
  if (unstretched_length) return std::max(*unstretched_length, kMinLength);
  // A chord of 10 with a pretension of 1000 and an ea of 1e6 gives 10 / 1.001, about 9.990. An ea
  // of zero or less skips the division and returns the chord itself, without the lower bound.
  if (pretension && ea > 0.0) {
    // Elastic strain of the pretension: L = L0 (1 + P/EA).
    return std::max(chord_length / (1.0 + *pretension / ea), kMinLength);
  }
  return chord_length;
}

namespace {

Vec3 plus_offset(const Node& node, const std::optional<MemberEndOffset>& offset) {
  Vec3 p{node.x, node.y, node.z};
  if (offset) {
    p[0] += offset->x;
    p[1] += offset->y;
    p[2] += offset->z;
  }
  return p;
}

}  // namespace

Vec3 Member::work_point_start(const Node& start_node) const { return plus_offset(start_node, start_offset); }

Vec3 Member::work_point_end(const Node& end_node) const { return plus_offset(end_node, end_offset); }

void Member::throw_missing_node(std::uint32_t node_id, std::string_view end) const {
  throw std::logic_error(fmt::format("member {}: {} node {} is not in the node map", id, end, node_id));
}

std::pair<double, double> Member::effective_shear_center(const Section& section) const {
  const double y_s = section.y_s.value_or(0.0);
  const double z_s = section.z_s.value_or(0.0);
  // Mirroring flips local y only: offsets (0.02, 0.05) become (-0.02, 0.05).
  return {mirror ? -y_s : y_s, z_s};
}

double Member::effective_principal_axis_angle(const Section& section) const {
  const double angle = section.resolved_principal_axes().angle_deg;
  return mirror ? -angle : angle;
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(MemberEndOffset);
KELD_JSON_INSTANTIATE_RECORD(Member);

}  // namespace keld::json
