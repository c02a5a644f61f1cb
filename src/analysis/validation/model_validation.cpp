#include "analysis/validation/model_validation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/assembly/document_layout.h"
#include "analysis/validation/check_rules.h"
#include "analysis/validation/hinge_rules.h"
#include "analysis/validation/request_rules.h"
#include "analysis/validation/scissor_hinges.h"
#include "analysis/validation/seismic_rules.h"
#include "analysis/validation/value_rules.h"
#include "base/lookup.h"
#include "base/number_format.h"
#include "functions/dof_layout/assembly_context.h"
#include "functions/dof_layout/node_dof_index.h"
#include "functions/dof_layout/node_id_density.h"
#include "functions/plate_mesh/plane_geometry.h"
#include "functions/rigid_graph/rigid_rings.h"
#include "models/geometry/vec3.h"

namespace keld::validation {

namespace {

using base::Shortest;
using Messages = std::vector<std::string>;

// The newest document format this engine reads.
constexpr std::uint32_t kNewestSchema = 3;

// Members shorter than this, in metres, have no usable direction.
constexpr double kMinMemberLength = 1e-9;

template <class Records>
std::vector<std::uint32_t> id_list(const Records& records) {
  std::vector<std::uint32_t> ids;
  ids.reserve(records.size());
  for (const auto& r : records) ids.push_back(r.id);
  return ids;
}

// One message per repeated id, however often it repeats.
void check_duplicates(std::string_view kind, std::span<const std::uint32_t> ids, Messages& messages) {
  IdSet seen;
  IdSet reported;
  seen.reserve(ids.size());
  for (const std::uint32_t id : ids) {
    if (seen.insert(id).second) continue;
    if (reported.insert(id).second) messages.push_back(fmt::format("duplicate {} id {}", kind, id));
  }
}

using validation::check_positive;

// The rule of value_rules.h for a record named by its kind and id.
void check_positive(std::string_view kind, std::uint32_t id, std::string_view field, double value,
                    Messages& messages) {
  check_positive(fmt::format("{} {}", kind, id), field, value, messages);
}

void check_schema(const KELD& doc, Messages& messages) {
  if (doc.schema_version > kNewestSchema) {
    messages.push_back(fmt::format(
        "schema_version {} is newer than this solver supports ({}); solve it with a newer KELD engine",
        doc.schema_version, kNewestSchema));
  }
}

void check_all_duplicates(const KELD& doc, Messages& messages) {
  const Model& m = doc.model;
  const Analysis& a = doc.analysis;
  check_duplicates("node", id_list(m.nodes), messages);
  check_duplicates("member", id_list(m.members), messages);
  check_duplicates("section", id_list(m.sections), messages);
  check_duplicates("material", id_list(m.materials), messages);
  check_duplicates("member hinge", id_list(m.member_hinges), messages);
  check_duplicates("scissor hinge", id_list(m.scissor_hinges), messages);
  check_duplicates("nodal support", id_list(m.nodal_supports), messages);
  check_duplicates("member set", id_list(m.member_sets), messages);
  check_duplicates("plate surface", id_list(m.plate_surfaces), messages);
  check_duplicates("load case", id_list(a.load_cases), messages);
  check_duplicates("load combination", id_list(a.load_combinations), messages);
  // A check's results and report are matched to it by its id.
  std::set<std::string_view> seen;
  std::set<std::string_view> reported;
  for (const UnityCheckDefinition& d : a.unity_checks) {
    if (!seen.insert(d.id).second && reported.insert(d.id).second)
      messages.push_back(fmt::format("duplicate unity check id \"{}\"", d.id));
  }
}

// The DOF layout gives every id up to the largest its seven DOFs, so sparse
// ids cost memory in proportion to the largest id, and it numbers nodes from
// 1, so id 0 has no place in it.
void check_node_ids(const KELD& doc, Messages& messages) {
  const auto& nodes = doc.model.nodes;
  const std::uint64_t n = nodes.size();
  std::uint64_t m = 0;
  bool has_zero = false;
  for (const Node& node : nodes) {
    m = std::max<std::uint64_t>(m, node.id);
    has_zero = has_zero || node.id == 0;
  }
  const bool dense = dof_layout::node_ids_dense_enough(m, n);
  if (!dense) {
    messages.push_back(fmt::format(
        "node ids must be reasonably contiguous: max node id {} with only {} nodes would allocate {} DOFs; "
        "renumber nodes",
        m, n, dof_layout::kNodeDofCount * m));
  }
  if (has_zero) messages.emplace_back("node 0: node ids start at 1; renumber nodes");
  // The solves refuse any gap in 1 ... m; ids too sparse to lay out are
  // reported above already.
  if (dense) {
    if (const std::optional<std::uint32_t> missing = assembly::first_missing_node_id(doc.model)) {
      messages.push_back(fmt::format(assembly::kMissingNodeIdText, *missing));
    }
  }
}

// With self weight on and no case named for it, the engine creates a case
// with the next free id; combinations may already name it.
void check_self_weight_case(const KELD& doc, IdSet& load_case_ids, Messages& messages) {
  const AnalysisOptions& options = doc.analysis.options;
  if (!options.enable_self_weight) return;
  if (options.self_weight_load_case_id.has_value()) {
    if (!load_case_ids.contains(*options.self_weight_load_case_id)) {
      messages.push_back(fmt::format("analysis options reference missing self-weight load case {}",
                                     *options.self_weight_load_case_id));
    }
    return;
  }
  std::uint32_t largest = 0;
  for (const LoadCase& c : doc.analysis.load_cases) largest = std::max(largest, c.id);
  // No next id exists past the largest one; then no combination can name
  // the created case and none is admitted.
  if (doc.analysis.load_cases.empty()) {
    load_case_ids.insert(1);
  } else if (largest < std::numeric_limits<std::uint32_t>::max()) {
    load_case_ids.insert(largest + 1);
  }
}

void check_section_materials(const KELD& doc, const IdSet& material_ids, Messages& messages) {
  for (const Section& s : doc.model.sections) {
    if (!material_ids.contains(s.material)) {
      messages.push_back(fmt::format("section {} references missing material {}", s.id, s.material));
    }
  }
}

void check_materials(const KELD& doc, Messages& messages) {
  for (const Material& mat : doc.model.materials) {
    check_positive("material", mat.id, "e_mod", mat.e_mod, messages);
    check_positive("material", mat.id, "g_mod", mat.g_mod, messages);
    check_non_negative(fmt::format("material {}", mat.id), "density", mat.density, messages);
    if (const auto& plate = mat.orthotropic_plate) {
      check_positive("material", mat.id, "orthotropic_plate.e_x", plate->e_x, messages);
      check_positive("material", mat.id, "orthotropic_plate.e_y", plate->e_y, messages);
      check_positive("material", mat.id, "orthotropic_plate.g_xy", plate->g_xy, messages);
      if (plate->g_xz) check_positive("material", mat.id, "orthotropic_plate.g_xz", *plate->g_xz, messages);
      if (plate->g_yz) check_positive("material", mat.id, "orthotropic_plate.g_yz", *plate->g_yz, messages);
    }
  }
}

// A negative mass or rotary inertia turns the mass matrix indefinite: the
// eigen analyses would report modes of no meaning, without a word. A mass
// at a node that does not exist is no error: the analyses that assemble
// masses leave it out and say so in a warning.
void check_nodal_masses(const KELD& doc, Messages& messages) {
  std::string who;
  const auto check = [&](std::string_view field, double value) { check_non_negative(who, field, value, messages); };
  for (const NodalMass& m : doc.model.nodal_masses) {
    who = fmt::format("nodal mass at node {}", m.node);
    check("mass", m.mass);
    if (m.inertia_x) check("inertia_x", *m.inertia_x);
    if (m.inertia_y) check("inertia_y", *m.inertia_y);
    if (m.inertia_z) check("inertia_z", *m.inertia_z);
  }
}


void check_sections(const KELD& doc, Messages& messages) {
  for (const Section& s : doc.model.sections) {
    check_positive("section", s.id, "area", s.area, messages);
    check_positive("section", s.id, "i_y", s.i_y, messages);
    check_positive("section", s.id, "i_z", s.i_z, messages);
    check_positive("section", s.id, "j", s.j, messages);
    const std::array<std::pair<std::string_view, const std::optional<double>*>, 6> optional_fields{{
        {"a_sy", &s.a_sy},
        {"a_sz", &s.a_sz},
        {"wel_y", &s.wel_y},
        {"wel_z", &s.wel_z},
        {"wpl_y", &s.wpl_y},
        {"wpl_z", &s.wpl_z},
    }};
    for (const auto& [field, value] : optional_fields) {
      if (value->has_value()) check_positive("section", s.id, field, **value, messages);
    }
    // Bad inertias already have their message, and the principal axes of
    // such a section mean nothing.
    if (!positive_finite(s.i_y) || !positive_finite(s.i_z)) continue;
    if (auto axes = s.principal_axes(); !axes) {
      messages.push_back(fmt::format("section {} ('{}'): {}", s.id, s.name, axes.error()));
    }
  }
}

void check_node_supports(const KELD& doc, const IdSet& support_ids, Messages& messages) {
  for (const Node& node : doc.model.nodes) {
    if (node.nodal_support && !support_ids.contains(*node.nodal_support)) {
      messages.push_back(fmt::format("node {} references missing nodal support {}", node.id, *node.nodal_support));
    }
  }
}

bool is_one_way(const std::optional<SupportCondition>& c) {
  return c.has_value() && (c->condition_type == SupportConditionType::PositiveOnly ||
                           c->condition_type == SupportConditionType::NegativeOnly);
}

// The contact iteration of one-way supports runs on the rigid-member form
// only.
void check_one_way_supports(const KELD& doc, Messages& messages) {
  if (doc.analysis.options.rigid_strategy != RigidStrategy::LinearMpc) return;
  const bool any_one_way = std::ranges::any_of(doc.model.nodal_supports, [](const NodalSupport& s) {
    return is_one_way(s.x) || is_one_way(s.y) || is_one_way(s.z) || is_one_way(s.rx) || is_one_way(s.ry) ||
           is_one_way(s.rz) || is_one_way(s.warping_condition);
  });
  if (any_one_way) {
    messages.emplace_back(
        "one-way supports (PositiveOnly/NegativeOnly) are only supported with the RigidMember rigid strategy, not "
        "LinearMpc");
  }
}

struct ModelIds {
  IdSet nodes;
  IdSet sections;
  IdSet materials;
  IdSet member_hinges;
  IdSet nodal_supports;
  IdSet members;
  IdSet member_sets;
  IdSet plate_surfaces;
  IdSet load_cases;
};

using MaterialMap = dof_layout::RecordMap<Material>;
using NodeMap = dof_layout::RecordMap<Node>;

// A plate's membrane and bending matrices are positive definite only for
// -1 < ν < 1 (plane stress; ν < 0.5 under plane strain), and an orthotropic
// one only for nu_xy² · e_y < e_x (that is 1 − ν_xy·ν_yx > 0 with
// ν_yx = ν_xy·e_y / e_x): outside, the element has a direction of negative
// or infinite strain energy and the solve would fail without naming the
// plate.
std::optional<std::string> indefinite_material(std::string_view kind, std::uint32_t id, PlaneState plane_state,
                                               const Material& material) {
  if (const auto& o = material.orthotropic_plate) {
    if (!positive_finite(o->e_x) || !positive_finite(o->e_y) || !positive_finite(o->g_xy)) return std::nullopt;
    if (std::isfinite(o->nu_xy) && o->nu_xy * o->nu_xy * o->e_y < o->e_x) return std::nullopt;
    return fmt::format(
        "{} {} uses material {} whose orthotropic_plate.nu_xy = {} makes its material matrix indefinite: "
        "nu_xy² · e_y must be less than e_x",
        kind, id, material.id, Shortest{o->nu_xy});
  }
  if (!positive_finite(material.e_mod) || !positive_finite(material.g_mod)) return std::nullopt;
  const double nu = material.e_mod / (2.0 * material.g_mod) - 1.0;
  const bool plane_strain = plane_state == PlaneState::PlaneStrain;
  const double upper = plane_strain ? 0.5 : 1.0;
  if (nu > -1.0 && nu < upper) return std::nullopt;
  return fmt::format(
      "{} {} uses material {} whose Poisson's ratio e_mod / (2 g_mod) - 1 = {} makes its material matrix "
      "indefinite: it must lie between -1 and {} ({})",
      kind, id, material.id, Shortest{nu}, plane_strain ? "0.5" : "1", plane_strain ? "plane strain" : "plane stress");
}

// The rules on what a plate element and a plate surface share: a surface
// hands its values to every element meshed from it, so they must hold for
// it as they do for an element. A negative stiffness factor turns that part
// of the element stiffness negative.
template <class Plate>
void check_plate_properties(std::string_view kind, const Plate& plate, const MaterialMap& materials,
                            Messages& messages) {
  check_positive(kind, plate.id, "thickness", plate.thickness, messages);
  if (const std::optional<PlateStiffnessModifiers>& factors = plate.stiffness_modifiers) {
    const std::string who = fmt::format("{} {}", kind, plate.id);
    check_non_negative(who, "stiffness_modifiers.membrane", factors->membrane, messages);
    check_non_negative(who, "stiffness_modifiers.bending", factors->bending, messages);
    check_non_negative(who, "stiffness_modifiers.shear", factors->shear, messages);
  }
  const Material* material = base::find_record(materials, plate.material);
  if (material == nullptr) {
    messages.push_back(fmt::format("{} {} references missing material {}", kind, plate.id, plate.material));
  } else if (std::optional<std::string> indefinite =
                 indefinite_material(kind, plate.id, plate.plane_state, *material)) {
    messages.push_back(std::move(*indefinite));
  }
}

// Whether the quadrilateral p0 p1 p2 p3 crosses itself (a bow-tie): the
// turns at its corners, measured along the largest of them, change sign
// four times around it, against twice for a concave quadrilateral and never
// for a convex one. A turn too small to have a sign (three corners in a
// line) counts as neither. The element's triangles would then overlap.
bool crosses_itself(const std::array<Vec3, 4>& p) {
  std::array<Vec3, 4> turn{};
  for (std::size_t k = 0; k < 4; ++k) {
    const Vec3& a = p[k];
    const Vec3& b = p[(k + 1) % 4];
    const Vec3& c = p[(k + 2) % 4];
    turn[k] = cross(sub(b, a), sub(c, b));
  }
  const Vec3& largest = *std::ranges::max_element(turn, {}, [](const Vec3& t) { return dot(t, t); });
  const double scale = dot(largest, largest);
  if (!(std::isfinite(scale) && scale > 0.0)) return false;
  int positive = 0;
  int negative = 0;
  for (const Vec3& t : turn) {
    const double along = dot(t, largest);
    if (along > 1e-12 * scale) ++positive;
    if (along < -1e-12 * scale) ++negative;
  }
  return positive == 2 && negative == 2;
}

void check_plate_elements(const KELD& doc, const ModelIds& ids, const MaterialMap& materials,
                          const NodeMap& nodes, Messages& messages) {
  for (const PlateElement& plate : doc.model.plate_elements) {
    for (const std::uint32_t node : plate.node_ids) {
      if (!ids.nodes.contains(node)) {
        messages.push_back(fmt::format("plate element {} references missing node {}", plate.id, node));
      }
    }
    check_plate_properties("plate element", plate, materials, messages);
    if (plate.node_ids.size() != 4) continue;
    std::array<Vec3, 4> corners{};
    bool found = true;
    for (std::size_t k = 0; k < 4 && found; ++k) {
      const Node* node = base::find_record(nodes, plate.node_ids[k]);
      found = node != nullptr;
      if (found) corners[k] = {node->x, node->y, node->z};
    }
    if (found && crosses_itself(corners)) {
      messages.push_back(fmt::format(
          "plate element {} has node_ids [{}], which make a self-intersecting (bow-tie) quadrilateral: list the "
          "corners in order around the element",
          plate.id, fmt::join(plate.node_ids, ", ")));
    }
  }
}

// An opening whose edge crosses the boundary cannot be meshed: the loops'
// edges are constraints of one triangulation, which fails where two cross.
// Decided in the surface's own plane, in metres; a surface whose loops
// have no plane or a missing node is left to the mesh refresh, which names
// it. An opening that lies outside the boundary without crossing it cuts
// nothing there, and the meshing warns of it.
void check_openings(const PlateSurface& surface, const NodeMap& nodes, double to_metres, Messages& messages) {
  if (surface.openings.empty()) return;
  const auto loops = plate_mesh::surface_loops(surface, [&](std::uint32_t id) -> std::optional<Vec3> {
    const Node* node = base::find_record(nodes, id);
    if (node == nullptr) return std::nullopt;
    return Vec3{node->x * to_metres, node->y * to_metres, node->z * to_metres};
  });
  if (!loops) return;
  for (std::size_t o = 0; o < surface.openings.size(); ++o) {
    const PlateOpening& opening = surface.openings[o];
    if (const auto edge = plate_mesh::first_crossing_edge(loops->openings[o], loops->boundary)) {
      messages.push_back(fmt::format(
          "plate surface {} opening {} crosses the surface's boundary between nodes {} and {}: an opening must "
          "lie inside boundary_node_ids",
          surface.id, opening.id, opening.boundary_node_ids[edge->first], opening.boundary_node_ids[edge->second]));
    }
  }
}

void check_plate_surfaces(const KELD& doc, const MaterialMap& materials, const NodeMap& nodes, Messages& messages) {
  const double to_metres = doc.settings.unit_settings.length_to_m();
  for (const PlateSurface& surface : doc.model.plate_surfaces) {
    check_plate_properties("plate surface", surface, materials, messages);
    check_openings(surface, nodes, to_metres, messages);
  }
}

void check_members_of_model(const KELD& doc, const ModelIds& ids, Messages& messages) {
  // Where ids repeat the last node wins; the repeat is reported already.
  std::unordered_map<std::uint32_t, const Node*> node_by_id;
  node_by_id.reserve(doc.model.nodes.size());
  for (const Node& node : doc.model.nodes) node_by_id[node.id] = &node;
  const double to_metres = doc.settings.unit_settings.length_to_m();

  for (const Member& m : doc.model.members) {
    for (const auto& [word, node_id] :
         {std::pair<std::string_view, std::uint32_t>{"start", m.start_node_id}, {"end", m.end_node_id}}) {
      if (!ids.nodes.contains(node_id)) {
        messages.push_back(fmt::format("member {} references missing {} node {}", m.id, word, node_id));
      }
    }
    if (m.start_node_id == m.end_node_id) {
      messages.push_back(fmt::format("member {} has identical start and end node {}", m.id, m.start_node_id));
    } else {
      const auto a = node_by_id.find(m.start_node_id);
      const auto b = node_by_id.find(m.end_node_id);
      if (a != node_by_id.end() && b != node_by_id.end()) {
        const double dx = b->second->x - a->second->x;
        const double dy = b->second->y - a->second->y;
        const double dz = b->second->z - a->second->z;
        const double length = std::sqrt(dx * dx + dy * dy + dz * dz) * to_metres;
        // A NaN length compares false and is left to the later stages.
        if (length < kMinMemberLength) {
          messages.push_back(fmt::format("member {} has (near-)zero length: nodes {} and {} coincide", m.id,
                                         m.start_node_id, m.end_node_id));
        }
      }
    }
    if (m.section && !ids.sections.contains(*m.section)) {
      messages.push_back(fmt::format("member {} references missing section {}", m.id, *m.section));
    }
    if (m.pretension.has_value() && m.member_type != MemberType::Tension &&
        m.member_type != MemberType::Compression && m.member_type != MemberType::Cable) {
      messages.push_back(fmt::format(
          "member {} has pretension but is {}: pretension is only supported on Cable, Tension, or Compression "
          "members",
          m.id, m.member_type));
    }
    for (const auto& [word, hinge] : {std::pair<std::string_view, const std::optional<std::uint32_t>*>{
                                          "start", &m.start_hinge},
                                      {"end", &m.end_hinge}}) {
      if (hinge->has_value() && !ids.member_hinges.contains(**hinge)) {
        messages.push_back(fmt::format("member {} references missing {} hinge {}", m.id, word, **hinge));
      }
    }
  }
}

// A ring of links cannot be eliminated through one master, under either
// rigid strategy, and holds nothing that a chain or a star of the same
// links would not. Every ring is named by its links, so that one message
// says which link to take out.
void check_rigid_rings(const KELD& doc, Messages& messages) {
  for (const rigid_graph::RigidRing& ring : rigid_graph::rigid_rings(doc.model)) {
    messages.push_back(fmt::format(
        "rigid members {} close a ring of links through nodes {}: remove one of them (a chain or a star of links "
        "holds the same nodes as one rigid body)",
        fmt::join(ring.members, ", "), fmt::join(ring.nodes, ", ")));
  }
}

void check_member_sets(const KELD& doc, const ModelIds& ids, Messages& messages) {
  // The first member of an id is the one a set's nodes come from; looked up
  // once here rather than by a scan of the member list per listed id.
  std::unordered_map<std::uint32_t, const Member*> first_member;
  first_member.reserve(doc.model.members.size());
  for (const Member& m : doc.model.members) first_member.emplace(m.id, &m);

  IdSet set_nodes;
  for (const MemberSet& set : doc.model.member_sets) {
    for (const std::uint32_t id : set.member_ids) {
      if (!ids.members.contains(id)) {
        messages.push_back(fmt::format("member set {} references missing member {}", set.id, id));
      }
    }
    if (set.buckling_restraints.empty()) continue;
    set_nodes.clear();
    for (const std::uint32_t id : set.member_ids) {
      const auto it = first_member.find(id);
      if (it == first_member.end()) continue;
      set_nodes.insert(it->second->start_node_id);
      set_nodes.insert(it->second->end_node_id);
    }
    for (const BucklingRestraint& r : set.buckling_restraints) {
      if (!set_nodes.contains(r.node_id)) {
        messages.push_back(fmt::format(
            "member set {} buckling restraint references node {} which is not on any of the set's members", set.id,
            r.node_id));
      }
    }
  }
}

void check_distributed_load(const DistributedLoad& load, std::uint32_t case_id, const IdSet& member_ids,
                            Messages& messages) {
  if (!member_ids.contains(load.member)) {
    messages.push_back(
        fmt::format("distributed load {} (case {}) references missing member {}", load.id, case_id, load.member));
  }
  const double s = load.start_frac;
  const double e = load.end_frac;
  // Written so that NaN fails.
  const bool valid = 0.0 <= s && s <= 1.0 && 0.0 <= e && e <= 1.0 && s < e;
  if (!valid) {
    messages.push_back(fmt::format(
        "distributed load {} (case {}) has invalid extent: start_frac {} must be < end_frac {} and both within "
        "[0, 1]",
        load.id, case_id, Shortest{s}, Shortest{e}));
  }
}

// A point load or moment is placed by cutting its member at the position; a
// position that is not a finite number has no place on the member.
template <class PointLoad>
void check_point_load(std::string_view kind, const PointLoad& load, std::uint32_t case_id,
                      const IdSet& member_ids, Messages& messages) {
  if (!member_ids.contains(load.member)) {
    messages.push_back(
        fmt::format("{} {} (case {}) references missing member {}", kind, load.id, case_id, load.member));
  }
  if (!std::isfinite(load.position)) {
    messages.push_back(fmt::format("{} {} (case {}) has position {}: must be a finite fraction of the member length",
                                   kind, load.id, case_id, Shortest{load.position}));
  }
}

void check_loads(const KELD& doc, const ModelIds& ids, Messages& messages) {
  for (const LoadCase& lc : doc.analysis.load_cases) {
    for (const NodalLoad& l : lc.nodal_loads) {
      if (!ids.nodes.contains(l.node)) {
        messages.push_back(fmt::format("nodal load {} (case {}) references missing node {}", l.id, lc.id, l.node));
      }
    }
    for (const NodalMoment& l : lc.nodal_moments) {
      if (!ids.nodes.contains(l.node)) {
        messages.push_back(fmt::format("nodal moment {} (case {}) references missing node {}", l.id, lc.id, l.node));
      }
    }
    for (const DistributedLoad& l : lc.all_distributed_loads()) {
      check_distributed_load(l, lc.id, ids.members, messages);
    }
    for (const MemberPointLoad& l : lc.member_point_loads) {
      check_point_load("member point load", l, lc.id, ids.members, messages);
    }
    for (const MemberPointMoment& l : lc.member_point_moments) {
      check_point_load("member point moment", l, lc.id, ids.members, messages);
    }
    for (const PlatePressure& p : lc.plate_pressures) {
      // An element target may name an element the mesh refresh makes, so
      // it is decided once the surfaces are meshed (a warning then).
      const auto* surface = std::get_if<PlateSurfaceTarget>(&p.target);
      if (surface != nullptr && !ids.plate_surfaces.contains(surface->surface_id)) {
        messages.push_back(fmt::format("plate pressure {} (case {}) references missing plate surface {}", p.id,
                                       lc.id, surface->surface_id));
      }
    }
  }
}

void check_combinations(const KELD& doc, const IdSet& load_case_ids, Messages& messages) {
  IdSet listed;
  for (const LoadCombination& combo : doc.analysis.load_combinations) {
    listed.clear();
    for (const LoadCaseFactor& f : combo.load_case_factors) {
      if (!load_case_ids.contains(f.load_case_id)) {
        messages.push_back(
            fmt::format("load combination {} references missing load case {}", combo.id, f.load_case_id));
      }
      if (!listed.insert(f.load_case_id).second) {
        messages.push_back(fmt::format(
            "load combination {} lists load case {} more than once (its loads would be applied twice)", combo.id,
            f.load_case_id));
      }
    }
  }
}

void check_imperfections(const KELD& doc, const IdSet& member_set_ids, Messages& messages) {
  for (const ImperfectionCase& ic : doc.analysis.imperfection_cases) {
    for (const TranslationImperfection& t : ic.translation_imperfections) {
      for (const std::uint32_t id : t.memberset_ids) {
        if (!member_set_ids.contains(id)) {
          messages.push_back(
              fmt::format("imperfection case {} references missing member set {}", ic.imperfection_case_id, id));
        }
      }
    }
    for (const SwayImperfection& s : ic.sway_imperfections) {
      const auto& a = s.axis;
      const auto& h = s.height_direction;
      const double cx = a[1] * h[2] - a[2] * h[1];
      const double cy = a[2] * h[0] - a[0] * h[2];
      const double cz = a[0] * h[1] - a[1] * h[0];
      // A NaN product compares false and raises nothing.
      if (cx * cx + cy * cy + cz * cz < 1e-18) {
        messages.push_back(fmt::format(
            "imperfection case {}: sway imperfection has axis parallel to height_direction (or a zero vector) — no "
            "sway direction is defined",
            ic.imperfection_case_id));
      }
    }
  }
}

std::string joined(const Messages& messages) {
  std::string text = fmt::format("Model validation failed with {} error(s):", messages.size());
  for (const std::string& m : messages) {
    text += "\n - ";
    text += m;
  }
  return text;
}

}  // namespace

std::expected<void, std::string> validate_model(const KELD& doc) {
  Messages messages;

  check_schema(doc, messages);
  check_all_duplicates(doc, messages);
  check_node_ids(doc, messages);
  validate_member_hinges(doc, messages);

  const Model& model = doc.model;
  ModelIds ids{
      .nodes = ids_of(model.nodes),
      .sections = ids_of(model.sections),
      .materials = ids_of(model.materials),
      .member_hinges = ids_of(model.member_hinges),
      .nodal_supports = ids_of(model.nodal_supports),
      .members = ids_of(model.members),
      .member_sets = ids_of(model.member_sets),
      .plate_surfaces = ids_of(model.plate_surfaces),
      .load_cases = ids_of(doc.analysis.load_cases),
  };
  const MaterialMap materials = dof_layout::lookup_maps(model).materials_by_id;
  const NodeMap nodes = dof_layout::nodes_by_id(model);

  check_self_weight_case(doc, ids.load_cases, messages);
  check_section_materials(doc, ids.materials, messages);
  check_materials(doc, messages);
  check_nodal_masses(doc, messages);
  check_sections(doc, messages);
  check_node_supports(doc, ids.nodal_supports, messages);
  check_one_way_supports(doc, messages);
  check_members_of_model(doc, ids, messages);
  check_rigid_rings(doc, messages);
  check_plate_elements(doc, ids, materials, nodes, messages);
  check_plate_surfaces(doc, materials, nodes, messages);
  check_member_sets(doc, ids, messages);
  validate_scissor_hinges(doc, messages);
  check_loads(doc, ids, messages);
  check_combinations(doc, ids.load_cases, messages);
  check_imperfections(doc, ids.member_sets, messages);
  validate_seismic_settings(doc, messages);
  validate_unity_checks(doc, messages);
  validate_result_requests(doc, messages);

  if (messages.empty()) return {};
  return std::unexpected(joined(messages));
}

}  // namespace keld::validation
