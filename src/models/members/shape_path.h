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
#include <vector>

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
