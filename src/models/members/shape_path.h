#pragma once
// Section outlines: the outline of a cross-section as a sequence of drawing
// commands (move, line, arc, close) in the section's own y–z plane.
//
// Nothing is computed from an outline; section properties are inputs of the
// section itself. Every command carries all seven numbers, each present or
// none, whichever the command uses; they are kept and written back as given.
// Coordinates and radii are lengths (document unit); the arc angles are
// degrees and are never converted.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record.h"

namespace keld {

enum class PathCommand : std::uint8_t { MoveTo, LineTo, ArcTo, ClosePath };

struct ShapeCommand {
  PathCommand command = PathCommand::MoveTo;
  std::optional<double> y;         // point, length
  std::optional<double> z;         // point, length
  std::optional<double> r;         // arc radius, length
  std::optional<double> center_y;  // arc centre, length
  std::optional<double> center_z;  // arc centre, length
  std::optional<double> theta0;    // first arc angle, not a length
  std::optional<double> theta1;    // second arc angle, not a length

  // Multiplies the present lengths (y, z, r, center_y, center_z) by
  // `length_factor` (metres per document unit); absent ones stay absent,
  // the angles and the command are untouched.
  void normalize_units(double length_factor);

  bool operator==(const ShapeCommand&) const = default;
};

struct ShapePath {
  std::uint32_t id = 0;
  std::string name;
  std::vector<ShapeCommand> shape_commands;  // in drawing order; may be empty

  // Converts every command's lengths, in order (see ShapeCommand).
  void normalize_units(double length_factor);

  bool operator==(const ShapePath&) const = default;
};

}  // namespace keld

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
