/*
 * Ties plate surfaces, their openings and their mesh settings to JSON keys. The records nest: a
 * surface holds openings and optional mesh settings, which in turn hold optional divisions. The
 * plate element JSON header is included because a surface shares its behaviour, theory, plane
 * state and stiffness modifier types.
 */
#pragma once
// The JSON form of the declarations in plate_surface.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/plates/plate_surface.h"
#include "json/record.h"
#include "models/plates/plate_element_json.h"

namespace keld::json {

template <>
struct Enum<PlateElementShape> {
  // Order links each text to its enumerator: Auto, Triangle, Quad as declared in
  // PlateElementShape.
  static constexpr std::array<std::string_view, 3> names{"Auto", "Triangle", "Quad"};
};

template <>
struct Enum<PlateMeshMethod> {
  // Same order as PlateMeshMethod; a new enumerator needs its text at the same position.
  static constexpr std::array<std::string_view, 3> names{"Auto", "Structured", "Unstructured"};
};

template <>
struct Record<PlateMeshDivisions> {
  static constexpr std::string_view name = "PlateMeshDivisions";
  static constexpr bool deny_unknown_fields = true;
  // Divisions may be absent from the mesh settings as a whole, but once given they must name both
  // counts.
  static constexpr auto fields = std::make_tuple(
      required("u", &PlateMeshDivisions::u),
      required("v", &PlateMeshDivisions::v));
};

template <>
struct Record<PlateMeshSettings> {
  static constexpr std::string_view name = "PlateMeshSettings";
  static constexpr bool deny_unknown_fields = true;
  // An empty mesh object is valid and leaves both choices at Auto, with no target size and no
  // divisions.
  static constexpr auto fields = std::make_tuple(
      defaulted("target_size", &PlateMeshSettings::target_size, Write::OmitNone),
      defaulted("element_shape", &PlateMeshSettings::element_shape),
      defaulted("method", &PlateMeshSettings::method),
      defaulted("divisions", &PlateMeshSettings::divisions, Write::OmitNone));
};

template <>
struct Record<PlateOpening> {
  static constexpr std::string_view name = "PlateOpening";
  // The node list must be given even when it is empty.
  static constexpr auto fields = std::make_tuple(
      required("id", &PlateOpening::id),
      required("boundary_node_ids", &PlateOpening::boundary_node_ids));
};

template <>
struct Record<PlateSurface> {
  static constexpr std::string_view name = "PlateSurface";
  // OmitNone goes with the six members that are std::optional. The opening list and the generated
  // element ids are plain vectors, which have no none state, so they carry no such mark; leaving
  // them out of the input leaves them empty.
  static constexpr auto fields = std::make_tuple(
      required("id", &PlateSurface::id),
      defaulted("name", &PlateSurface::name, Write::OmitNone),
      defaulted("classification", &PlateSurface::classification, Write::OmitNone),
      required("boundary_node_ids", &PlateSurface::boundary_node_ids),
      defaulted("openings", &PlateSurface::openings),
      required("material", &PlateSurface::material),
      required("thickness", &PlateSurface::thickness),
      defaulted("behavior", &PlateSurface::behavior),
      defaulted("theory", &PlateSurface::theory),
      defaulted("plane_state", &PlateSurface::plane_state),
      defaulted("local_x_direction", &PlateSurface::local_x_direction, Write::OmitNone),
      defaulted("offset", &PlateSurface::offset),
      defaulted("mesh", &PlateSurface::mesh, Write::OmitNone),
      defaulted("stiffness_modifiers", &PlateSurface::stiffness_modifiers, Write::OmitNone),
      defaulted("mesh_group_id", &PlateSurface::mesh_group_id, Write::OmitNone),
      defaulted("generated_plate_element_ids", &PlateSurface::generated_plate_element_ids));
};

KELD_JSON_EXTERN_RECORD(PlateMeshDivisions);
KELD_JSON_EXTERN_RECORD(PlateMeshSettings);
KELD_JSON_EXTERN_RECORD(PlateOpening);
KELD_JSON_EXTERN_RECORD(PlateSurface);

}  // namespace keld::json
