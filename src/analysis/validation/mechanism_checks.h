#pragma once
// Mechanism checks of scissor hinges: motions that the releases of scissor
// hinges leave unrestrained and that would make the assembled stiffness
// singular.
//
// A small rigid motion is a 6-vector [t; θ] (translation t, rotation θ about a
// reference point); at relative position r it moves a point by t + θ × r. A
// restraint row c holds the quantity c · [t; θ]. A check collects the rows
// that the hinges, supports and joints provide and compares their numerical
// rank with the number of motions that must be held.
//
// The tables below are built once per validation of the document (see
// validate_scissor_hinges) and shared by its stages; they point into the
// document, which must outlive them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "functions/dof_layout/assembly_context.h"
#include "functions/dof_layout/dof_layout.h"
#include "models/geometry/vec3.h"
#include "models/keld/model.h"

namespace keld::validation {

using RestraintRow = std::array<double, 6>;

// The number of independent rows (0 to 6). Rows are first scaled to unit
// length (rows of zeros stay), then eliminated with partial pivoting, column
// by column; a pivot counts when its magnitude exceeds 1e-9. The rows are
// changed.
[[nodiscard]] std::size_t rigid_motion_rank(std::vector<RestraintRow>& rows);

// Translation along e at relative position r: [e; r × e].
[[nodiscard]] RestraintRow translation_restraint_row(const Vec3& e, const Vec3& r);

// Rotation about e: [0, 0, 0; e].
[[nodiscard]] RestraintRow rotation_restraint_row(const Vec3& e);

// The six release components of a scissor hinge, in index order: 0 to 2 the
// translations along frame axes 0 to 2, 3 to 5 the rotations about them.
inline constexpr std::array<std::string_view, 6> kReleaseFieldNames{
    "translational_release_x", "translational_release_y", "translational_release_z",
    "rotational_release_x",    "rotational_release_y",    "rotational_release_z"};

// A component restrains when it is absent (held) or a spring (> 0.0).
[[nodiscard]] bool hinge_restrains(const ScissorHinge& hinge, std::size_t component);
// A component frees when its value is exactly 0.0.
[[nodiscard]] bool hinge_frees(const ScissorHinge& hinge, std::size_t component);

// A support condition restrains when absent, when it has a stiffness curve,
// when it is Fixed, PositiveOnly or NegativeOnly, or when it is a Spring of
// positive stiffness.
[[nodiscard]] bool support_component_restrains(const std::optional<SupportCondition>& condition);

// The three axes of a release frame, numbered 0, 1, 2.
[[nodiscard]] std::array<Vec3, 3> frame_axes(const ReleaseFrame& frame);

// What the scissor-hinge checks look up, by id. Where ids repeat, the later
// record wins, except `members_by_id`, which keeps every member of an id in
// model order.
struct ScissorTables {
  const Model* model = nullptr;
  std::unordered_map<std::uint32_t, const ScissorHinge*> hinges;
  dof_layout::RecordMap<Node> nodes;
  dof_layout::RecordMap<NodalSupport> supports;
  std::unordered_map<std::uint32_t, std::vector<const Member*>> members_by_id;
  // Member id -> id of the hinged set that listed it last.
  std::unordered_map<std::uint32_t, std::uint32_t> member_set_of;
  // The member sets whose scissor hinge exists, in model order, with it.
  std::vector<std::pair<const MemberSet*, const ScissorHinge*>> hinged_sets;
  // Node id -> ids of the members starting or ending there, in member order
  // (start before end).
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> members_at_node;
  std::unordered_set<std::uint32_t> plate_nodes;
  std::vector<dof_layout::ScissorGroup> groups;
  // Node id (ascending) -> indices into `groups` of the groups at that node.
  std::map<std::uint32_t, std::vector<std::size_t>> groups_by_node;
  // Member set id -> indices into `groups` of the set's groups.
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> groups_by_set;

  // The hinge, node, support, member and member-set tables of the model.
  [[nodiscard]] static ScissorTables of(const Model& model);
  // Adds the members at each node, the plate nodes and the scissor groups,
  // which the checks after the member-set rules need.
  void add_connectivity();

  // The sorted, distinct start and end nodes of the model's members whose id
  // is among `member_ids`.
  [[nodiscard]] std::vector<std::uint32_t> nodes_of(const std::vector<std::uint32_t>& member_ids) const;
  // The support of a node: none when the node is missing, names no support
  // or names a missing one.
  [[nodiscard]] const NodalSupport* support_of(std::uint32_t node_id) const;
  [[nodiscard]] const Node* node(std::uint32_t node_id) const;
};

// Appends a message when `set`, released by `hinge` wherever it is hinged,
// can still move as a rigid body: neither its hinge rows, nor the nodes where
// it is joined rigidly, nor its supports hold all six rigid motions.
void check_hinged_set_rigid_motion(const MemberSet& set, const ScissorHinge& hinge, const ScissorTables& tables,
                                   std::vector<std::string>& messages);

// Appends a message for each node where every member is released by scissor
// hinges, at least one with rotated (non-Global) axes, and the held hinge
// axes together with the node's support leave a direction of translation or
// rotation free.
void check_floating_scissor_nodes(const ScissorTables& tables, std::vector<std::string>& messages);

}  // namespace keld::validation
