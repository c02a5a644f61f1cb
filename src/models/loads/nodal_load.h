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
#include <tuple>

#include "json/record.h"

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

namespace keld::json {

template <>
struct Enum<LoadType> {
  static constexpr std::array<std::string_view, 2> names{"force", "moment"};
};

template <>
struct Record<NodalLoad> {
  static constexpr std::string_view name = "NodalLoad";
  static constexpr auto fields = std::make_tuple(
      required("id", &NodalLoad::id),
      required("node", &NodalLoad::node),
      required("magnitude", &NodalLoad::magnitude),
      required<Tuple3Codec>("direction", &NodalLoad::direction),
      required("load_type", &NodalLoad::load_type));
};

template <>
struct Record<NodalMoment> {
  static constexpr std::string_view name = "NodalMoment";
  static constexpr auto fields = std::make_tuple(
      required("id", &NodalMoment::id),
      required("node", &NodalMoment::node),
      required("magnitude", &NodalMoment::magnitude),
      required<Tuple3Codec>("direction", &NodalMoment::direction),
      required("load_type", &NodalMoment::load_type));
};

KELD_JSON_EXTERN_RECORD(NodalLoad);
KELD_JSON_EXTERN_RECORD(NodalMoment);

}  // namespace keld::json
