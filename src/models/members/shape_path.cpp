/*
 * Scales outline lengths in place and instantiates the outline's JSON codecs. Nothing records that
 * a conversion took place, so a second call scales again.
 */
#include "models/members/shape_path_json.h"

namespace keld {

void ShapeCommand::normalize_units(double length_factor) {
  // With factor 0.001, `r` = 250 becomes 0.25.
  for (std::optional<double>* length : {&y, &z, &r, &center_y, &center_z}) {
    if (length->has_value()) **length *= length_factor;
  }
}

void ShapePath::normalize_units(double length_factor) {
  for (ShapeCommand& command : shape_commands) command.normalize_units(length_factor);
}

}  // namespace keld

namespace keld::json {

KELD_JSON_INSTANTIATE_RECORD(ShapeCommand);
KELD_JSON_INSTANTIATE_RECORD(ShapePath);

}  // namespace keld::json
