#pragma once
// The workspace: work axes, work planes and entity groups.
//
// These records are drawing aids of the modelling front end. The engine reads
// them, copies them with the model and writes them back exactly as read: no
// calculation, validation or unit conversion looks at them, so their
// coordinates stay in the document's units, directions and normals are not
// normalised and ids are not checked against anything.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keld {

// A named line through a point, along a direction.
struct WorkAxis {
  std::uint32_t id = 0;
  std::string name;
  double origin_x = 0.0;
  double origin_y = 0.0;
  double origin_z = 0.0;
  double direction_x = 0.0;
  double direction_y = 0.0;
  double direction_z = 0.0;

  bool operator==(const WorkAxis&) const = default;
};

// A named plane through a point, with its normal.
struct WorkPlane {
  std::uint32_t id = 0;
  std::string name;
  double origin_x = 0.0;
  double origin_y = 0.0;
  double origin_z = 0.0;
  double normal_x = 0.0;
  double normal_y = 0.0;
  double normal_z = 0.0;

  bool operator==(const WorkPlane&) const = default;
};

// A named collection of ids of other records, by kind.
struct EntityGroup {
  std::uint32_t id = 0;
  std::string name;
  std::vector<std::uint32_t> node_ids;
  std::vector<std::uint32_t> member_ids;
  std::vector<std::uint32_t> member_set_ids;
  std::vector<std::uint32_t> support_ids;
  std::vector<std::uint32_t> plate_surface_ids;
  std::vector<std::uint32_t> plate_element_ids;
  std::vector<std::uint32_t> work_plane_ids;
  std::vector<std::uint32_t> work_axis_ids;

  bool operator==(const EntityGroup&) const = default;
};

struct Workspace {
  std::vector<WorkAxis> work_axes;
  std::vector<WorkPlane> work_planes;
  std::vector<EntityGroup> entity_groups;

  bool operator==(const Workspace&) const = default;
};

}  // namespace keld
