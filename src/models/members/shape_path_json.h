#pragma once
// The JSON form of the declarations in shape_path.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/members/shape_path.h"
#include "json/record.h"

namespace keld::json {

template <>
struct Enum<PathCommand> {
  static constexpr std::array<std::string_view, 4> names{"moveTo", "lineTo", "arcTo", "closePath"};
};

// In the array form all eight places are required; a number may be null.
template <>
struct Record<ShapeCommand> {
  static constexpr std::string_view name = "ShapeCommand";
  static constexpr auto fields = std::make_tuple(
      required("command", &ShapeCommand::command),
      optional("y", &ShapeCommand::y),
      optional("z", &ShapeCommand::z),
      optional("r", &ShapeCommand::r),
      optional("center_y", &ShapeCommand::center_y),
      optional("center_z", &ShapeCommand::center_z),
      optional("theta0", &ShapeCommand::theta0),
      optional("theta1", &ShapeCommand::theta1));
};

template <>
struct Record<ShapePath> {
  static constexpr std::string_view name = "ShapePath";
  static constexpr auto fields = std::make_tuple(
      required("id", &ShapePath::id),
      required("name", &ShapePath::name),
      required("shape_commands", &ShapePath::shape_commands));
};

KELD_JSON_EXTERN_RECORD(ShapeCommand);
KELD_JSON_EXTERN_RECORD(ShapePath);

}  // namespace keld::json
