#pragma once
// Scissor hinges: how a member set is joined to the other members at the
// nodes where it crosses or meets them.
//
// At a hinged node the member ends of the set stay joined to one another; for
// each of the six components (translations x, y, z, rotations about x, y, z,
// along and about the axes of `axes`) the release value says whether the set
// shares the node's DOF with the other members (absent: held), is tied to it
// by a spring (a value greater than 0) or moves independently (any other
// value: free). The warping DOF is always shared.
//
// Units of the release values (document units; SI in the working copy):
// force/length for the translations, force·length per radian for the
// rotations. The `User` vectors of `axes` are lengthless and never converted.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "models/members/member_hinge.h"

namespace keld {

struct ScissorHinge {
  std::uint32_t id = 0;
  // `Global`: the global X, Y, Z axes; `User`: the frame of its two vectors.
  // `Local` names no frame (the members of a set need not share local axes).
  ReleaseAxes axes = ReleaseAxes::global();
  std::optional<double> translational_release_x;
  std::optional<double> translational_release_y;
  std::optional<double> translational_release_z;
  std::optional<double> rotational_release_x;
  std::optional<double> rotational_release_y;
  std::optional<double> rotational_release_z;

  bool operator==(const ScissorHinge&) const = default;

  // The release value of component `component`: 0 to 2 for the translations,
  // 3 to 5 for the rotations; none (held) for any other index.
  [[nodiscard]] std::optional<double> release_value(std::size_t component) const;

  // True when any of the six release values is present (free or spring),
  // whatever the axes.
  [[nodiscard]] bool has_release_values() const;

  // What the DOF numbering makes of a component: its release value
  // classified (`classify_release`) when the axes give a frame, and held
  // otherwise (`Local` axes, or `User` axes that give no frame, release
  // nothing).
  [[nodiscard]] Release release(std::size_t component) const;
};

}  // namespace keld
