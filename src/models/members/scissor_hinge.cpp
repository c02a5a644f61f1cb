#include "models/members/scissor_hinge_json.h"

namespace keld {

std::optional<double> ScissorHinge::release_value(std::size_t component) const {
  switch (component) {
    case 0: return translational_release_x;
    case 1: return translational_release_y;
    case 2: return translational_release_z;
    case 3: return rotational_release_x;
    case 4: return rotational_release_y;
    case 5: return rotational_release_z;
    default: return std::nullopt;
  }
}

bool ScissorHinge::has_release_values() const {
  for (std::size_t c = 0; c < 6; ++c) {
    if (release_value(c).has_value()) return true;
  }
  return false;
}

Release ScissorHinge::release(std::size_t component) const {
  // ReleaseAxes::frame() gives none for `Local` and for degenerate `User`
  // vectors, which is exactly when a scissor hinge has no axes to act along.
  if (!axes.frame().has_value()) return {ReleaseKind::Held, 0.0};
  return classify_release(release_value(component));
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(ScissorHinge);

}  // namespace keld::json
