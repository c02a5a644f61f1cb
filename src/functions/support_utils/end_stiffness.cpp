#include "functions/support_utils/end_stiffness.h"

#include <cmath>
#include <cstddef>

#include <Eigen/Core>

#include "functions/elements/member_element.h"
#include "functions/geometry/lever.h"
#include "functions/geometry/member_geometry.h"
#include "functions/hinge_and_release_operations/release_modes.h"

namespace keld::support_utils {

namespace {

namespace hro = hinge_and_release_operations;

constexpr ComponentFlags kAllFlags{true, true, true, true, true, true, true};
constexpr double kShareTolerance = 1e-9;

EndStiffness all_stiffened() { return EndStiffness{kAllFlags, Eigen::Matrix3d::Identity()}; }

// Adds a stiffened rotation axis (any length above round-off) to the end's
// span and flags the global components it has a share in.
void add_rotation_axis(const Eigen::Vector3d& axis, EndStiffness& end) {
  const double norm = axis.norm();
  const Eigen::Vector3d unit = axis / norm;
  end.rotation_span += unit * unit.transpose();
  for (Eigen::Index g = 0; g < 3; ++g) {
    if (std::fabs(unit[g]) > kShareTolerance) end.components[3 + static_cast<std::size_t>(g)] = true;
  }
}

bool released(const hro::AxisMode& mode) { return mode.kind == hro::AxisMode::Kind::Released; }

}  // namespace

ComponentFlags end_stiffened_global_dofs(const Member& member, bool at_end,
                                         const dof_layout::RecordMap<MemberHinge>& hinges,
                                         const dof_layout::RecordMap<Node>& nodes) {
  return end_stiffness(member, at_end, hinges, nodes).components;
}

EndStiffness end_stiffness(const Member& member, bool at_end, const dof_layout::RecordMap<MemberHinge>& hinges,
                           const dof_layout::RecordMap<Node>& nodes) {
  const MemberHinge* start_hinge = hro::find_hinge(hinges, member.start_hinge);
  const MemberHinge* end_hinge = hro::find_hinge(hinges, member.end_hinge);
  const MemberHinge* hinge = at_end ? end_hinge : start_hinge;
  if (hinge == nullptr) return all_stiffened();
  // A curve hinge may stiffen any component, depending on its forces.
  if (hinge->has_any_curve()) return all_stiffened();

  const hro::EndModes modes = elements::member_end_modes(start_hinge, end_hinge, member.id, elements::MemberState{}, true);
  const hro::AxisModeTriple& translations = at_end ? modes.end_translations : modes.start_translations;
  const hro::AxisModeTriple& rotations = at_end ? modes.end_rotations : modes.start_rotations;
  const hro::AxisMode& warping = at_end ? modes.end_warping : modes.start_warping;

  std::array<bool, 3> translation_released{};
  std::array<bool, 3> rotation_released{};
  bool any_released = released(warping);
  for (std::size_t l = 0; l < 3; ++l) {
    translation_released[l] = released(translations[l]);
    rotation_released[l] = released(rotations[l]);
    any_released = any_released || translation_released[l] || rotation_released[l];
  }
  if (!any_released) return all_stiffened();

  const auto start_node = nodes.find(member.start_node_id);
  const auto end_node = nodes.find(member.end_node_id);
  if (start_node == nodes.end() || end_node == nodes.end() || start_node->second == nullptr ||
      end_node->second == nullptr) {
    return all_stiffened();
  }
  const Vec3 p0 = member.work_point_start(*start_node->second);
  const Vec3 p1 = member.work_point_end(*end_node->second);
  const double length = std::hypot(p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]);
  // No axes to project on: be safe and count everything as stiffened.
  if (length < 1e-9) return all_stiffened();

  const dofs::Matrix14 r = geometry::calculate_transformation_matrix_3d_from_positions(p0, p1, member.rotation_angle);

  EndStiffness stiffness{ComponentFlags{}, Eigen::Matrix3d::Zero()};
  ComponentFlags& flags = stiffness.components;
  for (std::size_t g = 0; g < 3; ++g) {
    for (std::size_t l = 0; l < 3; ++l) {
      if (!translation_released[l] && std::fabs(r(static_cast<Eigen::Index>(l), static_cast<Eigen::Index>(g))) >
                                          kShareTolerance) {
        flags[g] = true;
      }
    }
  }

  // Rotations act about the hinge's release axes when it names a frame, else
  // about the member's local axes.
  const std::optional<ReleaseFrame> frame = hinge->rotation_axes.frame();
  for (std::size_t l = 0; l < 3; ++l) {
    if (rotation_released[l]) continue;
    if (frame) {
      const std::array<double, 3>& e = l == 0 ? frame->e_x : (l == 1 ? frame->e_y : frame->e_z);
      add_rotation_axis(Eigen::Vector3d(e[0], e[1], e[2]), stiffness);
    } else {
      const Eigen::Index row = static_cast<Eigen::Index>(3 + l);
      add_rotation_axis(Eigen::Vector3d(r(row, 3), r(row, 4), r(row, 5)), stiffness);
    }
  }

  // A held translation at a work point offset by r from the node restrains
  // the node's rotation about r × e.
  const std::optional<MemberEndOffset>& offset = at_end ? member.end_offset : member.start_offset;
  if (offset) {
    const Eigen::Vector3d arm(offset->x, offset->y, offset->z);
    const double length = arm.norm();
    for (std::size_t l = 0; l < 3; ++l) {
      if (translation_released[l]) continue;
      const Eigen::Index row = static_cast<Eigen::Index>(l);
      const Eigen::Vector3d e(r(row, 0), r(row, 1), r(row, 2));
      const Eigen::Vector3d c = arm.cross(e);
      bool lever = false;
      for (std::size_t g = 0; g < 3; ++g) {
        // The arm is typed, no difference of coordinates, and the axis e
        // already holds no round-off of them: no reach to allow for.
        if (!geometry::is_round_off(c[static_cast<Eigen::Index>(g)], length, 0.0)) {
          flags[3 + g] = true;
          lever = true;
        }
      }
      if (lever) stiffness.rotation_span += c.normalized() * c.normalized().transpose();
    }
  }

  flags[6] = !released(warping);
  return stiffness;
}

}  // namespace keld::support_utils
