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
#include <tuple>
#include <vector>

#include "json/record.h"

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

namespace keld::json {

template <>
struct Record<WorkAxis> {
  static constexpr std::string_view name = "WorkAxis";
  static constexpr auto fields = std::make_tuple(
      required("id", &WorkAxis::id),
      defaulted("name", &WorkAxis::name),
      required("origin_x", &WorkAxis::origin_x),
      required("origin_y", &WorkAxis::origin_y),
      required("origin_z", &WorkAxis::origin_z),
      required("direction_x", &WorkAxis::direction_x),
      required("direction_y", &WorkAxis::direction_y),
      required("direction_z", &WorkAxis::direction_z));
};

template <>
struct Record<WorkPlane> {
  static constexpr std::string_view name = "WorkPlane";
  static constexpr auto fields = std::make_tuple(
      required("id", &WorkPlane::id),
      defaulted("name", &WorkPlane::name),
      required("origin_x", &WorkPlane::origin_x),
      required("origin_y", &WorkPlane::origin_y),
      required("origin_z", &WorkPlane::origin_z),
      required("normal_x", &WorkPlane::normal_x),
      required("normal_y", &WorkPlane::normal_y),
      required("normal_z", &WorkPlane::normal_z));
};

template <>
struct Record<EntityGroup> {
  static constexpr std::string_view name = "EntityGroup";
  static constexpr auto fields = std::make_tuple(
      required("id", &EntityGroup::id),
      defaulted("name", &EntityGroup::name),
      defaulted("node_ids", &EntityGroup::node_ids),
      defaulted("member_ids", &EntityGroup::member_ids),
      defaulted("member_set_ids", &EntityGroup::member_set_ids),
      defaulted("support_ids", &EntityGroup::support_ids),
      defaulted("plate_surface_ids", &EntityGroup::plate_surface_ids),
      defaulted("plate_element_ids", &EntityGroup::plate_element_ids),
      defaulted("work_plane_ids", &EntityGroup::work_plane_ids),
      defaulted("work_axis_ids", &EntityGroup::work_axis_ids));
};

template <>
struct Record<Workspace> {
  static constexpr std::string_view name = "Workspace";
  static constexpr auto fields = std::make_tuple(
      defaulted("work_axes", &Workspace::work_axes),
      defaulted("work_planes", &Workspace::work_planes),
      defaulted("entity_groups", &Workspace::entity_groups));
};

KELD_JSON_EXTERN_RECORD(WorkAxis);
KELD_JSON_EXTERN_RECORD(WorkPlane);
KELD_JSON_EXTERN_RECORD(EntityGroup);
KELD_JSON_EXTERN_RECORD(Workspace);

}  // namespace keld::json
