#pragma once
// Concentrated forces and moments at nodes.
//
// Neither is normalised: the force (moment) vector is `magnitude` times
// `direction`, so a direction of length 2 doubles the load. Directions are in
// global axes and never converted; magnitudes are in the document's force
// unit (NodalLoad) or force unit times length unit (NodalMoment).

#include <array>
#include <cstdint>
#include <string_view>

namespace keld {

// Carried with the record only: a NodalLoad always acts on the node's
// translations and a NodalMoment on its rotations, whatever this says.
enum class LoadType : std::uint8_t { Force, Moment };

struct NodalLoad {
  std::uint32_t id = 0;    // names the load in messages; need not be unique
  std::uint32_t node = 0;  // id of the loaded Node
  double magnitude = 0.0;
  std::array<double, 3> direction{};
  LoadType load_type = LoadType::Force;

  bool operator==(const NodalLoad&) const = default;
};

// `direction` is the moment axis.
struct NodalMoment {
  std::uint32_t id = 0;
  std::uint32_t node = 0;
  double magnitude = 0.0;
  std::array<double, 3> direction{};
  LoadType load_type = LoadType::Moment;

  bool operator==(const NodalMoment&) const = default;
};

}  // namespace keld
