#pragma once
// The structure: twelve lists of structure records and the workspace. A plain
// container; lookups by id, references and counts are the users' business
// (the model validation checks them after reading).

#include <string_view>
#include <tuple>
#include <vector>

#include "json/record.h"
#include "models/geometry/workspace.h"
#include "models/members/material.h"
#include "models/members/member.h"
#include "models/members/member_hinge.h"
#include "models/members/member_set.h"
#include "models/members/scissor_hinge.h"
#include "models/members/section.h"
#include "models/members/shape_path.h"
#include "models/nodes/node.h"
#include "models/plates/plate_element.h"
#include "models/plates/plate_surface.h"
#include "models/supports/nodal_support.h"

namespace keld {

struct Model {
  std::vector<Node> nodes;
  std::vector<Member> members;
  std::vector<MemberSet> member_sets;
  std::vector<Material> materials;
  std::vector<Section> sections;
  std::vector<NodalSupport> nodal_supports;
  std::vector<NodalMass> nodal_masses;
  std::vector<MemberHinge> member_hinges;
  std::vector<ScissorHinge> scissor_hinges;
  std::vector<ShapePath> shape_paths;
  std::vector<PlateSurface> plate_surfaces;
  std::vector<PlateElement> plate_elements;
  Workspace workspace;

  bool operator==(const Model&) const = default;
};

}  // namespace keld

namespace keld::json {

template <>
struct Record<Model> {
  static constexpr std::string_view name = "Model";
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

KELD_JSON_EXTERN_RECORD(Model);

}  // namespace keld::json
