/*
 * Maps Model to and from JSON through a table that pairs each key with the field it fills. The
 * element types bring their own JSON forms through the included headers, so a new list in Model
 * needs both its header and a row here.
 */
#pragma once
// The JSON form of the declarations in model.h, apart from them so that code
// that only uses the records does not compile the JSON machinery.

#include "models/keld/model.h"
#include "json/record.h"
#include "models/geometry/workspace_json.h"
#include "models/members/material_json.h"
#include "models/members/member_json.h"
#include "models/members/member_hinge_json.h"
#include "models/members/member_set_json.h"
#include "models/members/scissor_hinge_json.h"
#include "models/members/section_json.h"
#include "models/members/shape_path_json.h"
#include "models/nodes/node_json.h"
#include "models/plates/plate_element_json.h"
#include "models/plates/plate_surface_json.h"
#include "models/supports/nodal_support_json.h"

namespace keld::json {

template <>
struct Record<Model> {
  static constexpr std::string_view name = "Model";
  // The six keys up to `nodal_supports` must be present, even for a model without supports; the
  // seven after them may be absent, which leaves the list empty or the workspace at its default.
  static constexpr auto fields = std::make_tuple(
      required("nodes", &Model::nodes),
      required("members", &Model::members),
      required("member_sets", &Model::member_sets),
      required("materials", &Model::materials),
      required("sections", &Model::sections),
      required("nodal_supports", &Model::nodal_supports),
      defaulted("nodal_masses", &Model::nodal_masses),
      defaulted("member_hinges", &Model::member_hinges),
      defaulted("scissor_hinges", &Model::scissor_hinges),
      defaulted("shape_paths", &Model::shape_paths),
      defaulted("plate_surfaces", &Model::plate_surfaces),
      defaulted("plate_elements", &Model::plate_elements),
      defaulted("workspace", &Model::workspace));
};

// Pairs with the instantiation in model.cpp, so the two must be kept together.
KELD_JSON_EXTERN_RECORD(Model);

}  // namespace keld::json
