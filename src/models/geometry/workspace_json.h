/*
 * Ties the JSON keys of the four workspace records to their members, with one Record
 * specialisation for each. A fields tuple pairs each key with a member pointer and marks it
 * required or defaulted. Workspace holds the other three records in vectors, so its JSON form
 * builds on their tables. The extern lines at the end pair with the instantiations in
 * workspace.cpp, so the two lists must stay in step.
 */
#pragma once
// The JSON form of the declarations in workspace.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/geometry/workspace.h"
#include "json/record.h"

namespace keld::json {

template <>
struct Record<WorkAxis> {
  static constexpr std::string_view name = "WorkAxis";
  // Only the name is defaulted; the id and all six coordinates are required, whatever initialisers
  // the struct has.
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
  // The coordinates are all doubles, so a key paired with the wrong one still compiles.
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
  // Only the id is required: {"id": 7} gives a group with an empty name and eight empty lists.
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
  // Nothing is required here, so {} reads as an empty workspace.
  static constexpr auto fields = std::make_tuple(
      defaulted("work_axes", &Workspace::work_axes),
      defaulted("work_planes", &Workspace::work_planes),
      defaulted("entity_groups", &Workspace::entity_groups));
};

// These follow the specialisations, which must be declared before anything instantiates Record for
// the same type.
KELD_JSON_EXTERN_RECORD(WorkAxis);
KELD_JSON_EXTERN_RECORD(WorkPlane);
KELD_JSON_EXTERN_RECORD(EntityGroup);
KELD_JSON_EXTERN_RECORD(Workspace);

}  // namespace keld::json
