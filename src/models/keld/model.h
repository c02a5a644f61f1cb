#pragma once
// The structure: twelve lists of structure records and the workspace. A plain
// container; lookups by id, references and counts are the users' business
// (the model validation checks them after reading).

#include <string_view>
#include <vector>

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
