/*
 * Checks the scissor hinges of a model and the loads next to them, and collects a message for each
 * problem. validate_scissor_hinges runs the checks in a fixed order over one ScissorTables:
 * check_member_sets fills hinged_sets and member_set_of, add_connectivity follows, and the
 * remaining checks read the groups, nodes and members recorded there. Without a hinged set the run
 * ends after the hinge values and the member sets. Invalid hinge values do not stop the later
 * checks, so the two load checks skip a hinge whose axes yield no frame.
 */
#include "analysis/validation/scissor_hinges.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "analysis/validation/mechanism_checks.h"
#include "base/number_format.h"
#include "functions/geometry/member_geometry.h"
#include "models/keld/model_features.h"

namespace keld::validation {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
// A point load this close to a member end acts on the end's DOFs.
constexpr double kStartPosition = 1e-9;
constexpr double kEndPosition = 0.999999999;
// A direction counts as acting along an axis when its share exceeds this
// fraction of its length.
constexpr double kDirectionShare = 1e-9;
// Below this the member's local axes are undefined (see
// geometry::local_rotation_from_positions).
constexpr double kMinChord = 1e-12;

// The threshold scales with the direction's length, so an unnormalised direction gives the same
// answer. For (1000, 0, 1e-7) the limit is 1e-6: it acts along X but not along Z. The sign is
// ignored, and a zero vector acts along nothing because 0 > 0 fails.
bool acts_along(const Vec3& axis, const Vec3& direction) {
  return std::fabs(dot(axis, direction)) > kDirectionShare * norm(direction);
}

// ---- the hinges themselves --------------------------------------------------

void check_hinge_values(const ScissorHinge& hinge, std::vector<std::string>& messages) {
  bool any_given = false;
  for (std::size_t k = 0; k < 6; ++k) {
    const std::optional<double> v = hinge.release_value(k);
    if (!v.has_value()) continue;
    // Set before the value is judged, so a hinge whose one release is negative gets the message
    // about that value but not the one about releasing nothing.
    any_given = true;
    // -0.0 compares equal to 0.0 and passes.
    if (!std::isfinite(*v) || *v < 0.0) {
      messages.push_back(fmt::format(
          "scissor hinge {}: {} is {}; use 0.0 to free it, a positive stiffness for a spring, or leave it out to "
          "hold it",
          hinge.id, kReleaseFieldNames[k], base::shortest(*v)));
    }
  }
  if (!any_given) {
    messages.push_back(fmt::format(
        "scissor hinge {} releases nothing; set a translational_release_ or rotational_release_ (0.0 frees it)",
        hinge.id));
  }
  if (hinge.axes.is_local()) {
    messages.push_back(fmt::format(
        "scissor hinge {}: axes Local names no frame, since the members of a set need not share one; use Global or "
        "a User frame",
        hinge.id));
  } else if (const ReleaseAxes::User* user = hinge.axes.user_axes(); user != nullptr && !hinge.axes.frame()) {
    messages.push_back(fmt::format(
        "scissor hinge {}: User axes x {} and y {} name no frame; x must be a finite non-zero vector and y must not "
        "be parallel to it",
        hinge.id, base::debug(user->x), base::debug(user->y)));
  }
}

// ---- member sets ------------------------------------------------------------

void check_member_sets(const Model& model, ScissorTables& tables, std::vector<std::string>& messages) {
  for (const MemberSet& set : model.member_sets) {
    if (!set.scissor_hinge.has_value()) {
      if (set.scissor_hinge_nodes.has_value()) {
        messages.push_back(fmt::format("member set {} lists scissor_hinge_nodes but carries no scissor_hinge", set.id));
      }
      continue;
    }
    // A set whose hinge is missing stays out of hinged_sets and claims no members, so the later
    // loops over hinged_sets pass it by.
    const auto hinge = tables.hinges.find(*set.scissor_hinge);
    if (hinge == tables.hinges.end()) {
      messages.push_back(fmt::format("member set {} references missing scissor hinge {}", set.id, *set.scissor_hinge));
      continue;
    }
    // Stores the address of the set, so the model's member_sets must not be changed or moved while
    // the tables are in use.
    tables.hinged_sets.emplace_back(&set, hinge->second);
    for (const std::uint32_t member_id : set.member_ids) {
      const auto [entry, inserted] = tables.member_set_of.try_emplace(member_id, set.id);
      if (inserted || entry->second == set.id) continue;
      messages.push_back(fmt::format(
          "member {} is in member sets {} and {}, which both carry a scissor hinge; a member can take its release "
          "from one set only",
          member_id, entry->second, set.id));
      // The later set takes over the entry, so a clash is reported against the set found just
      // before: a member in sets 1, 2 and 3 gives messages for 1 and 2, then for 2 and 3. It also
      // keeps a repeat of the id within set 2 from being reported again.
      entry->second = set.id;
    }
  }
}

// ---- the nodes where each set is hinged -------------------------------------

void check_hinge_nodes(const ScissorTables& tables, std::vector<std::string>& messages) {
  for (const auto& [set, hinge] : tables.hinged_sets) {
    const auto own = tables.groups_by_set.find(set->id);
    const bool has_groups = own != tables.groups_by_set.end() && !own->second.empty();
    // Without a list the set is hinged wherever it meets another member, so it is enough that it
    // has at least one group.
    if (!set->scissor_hinge_nodes.has_value()) {
      if (!has_groups) {
        messages.push_back(fmt::format(
            "member set {} carries scissor hinge {} but meets no member outside the set, so it releases nothing; put "
            "the continuous beam's members in a set of their own",
            set->id, hinge->id));
      }
      continue;
    }
    const std::vector<std::uint32_t>& listed = *set->scissor_hinge_nodes;
    if (listed.empty()) {
      messages.push_back(fmt::format(
          "member set {} lists no scissor_hinge_nodes; omit the list to hinge it wherever it meets another member",
          set->id));
      continue;
    }
    // The binary_search below needs ascending order, so nodes_of must return its nodes sorted.
    const std::vector<std::uint32_t> set_nodes = tables.nodes_of(set->member_ids);
    std::unordered_set<std::uint32_t> group_nodes;
    if (has_groups) {
      for (const std::size_t g : own->second) group_nodes.insert(tables.groups[g].node_id);
    }
    for (const std::uint32_t n : listed) {
      if (!std::binary_search(set_nodes.begin(), set_nodes.end(), n)) {
        messages.push_back(
            fmt::format("member set {} lists scissor_hinge_node {}, which is not a node of its members", set->id, n));
      } else if (!group_nodes.contains(n)) {
        messages.push_back(fmt::format(
            "member set {} lists scissor_hinge_node {}, where it meets no member outside the set, so nothing turns "
            "there",
            set->id, n));
      }
    }
  }
}

// ---- member point loads at released ends ------------------------------------

struct PointLoadEntry {
  std::size_t case_index = 0;
  bool is_moment = false;
  std::uint32_t id = 0;
  double position = 0.0;
  Vec3 direction{};
  double magnitude = 0.0;
  // True when direction is in the member's local axes and has to be turned to global before it is
  // compared with the hinge frame.
  bool local = false;
};

void check_point_loads_at_released_ends(const KELD& doc, const ScissorTables& tables,
                                        std::vector<std::string>& messages) {
  std::unordered_set<std::uint32_t> released_members;
  for (const dof_layout::ScissorGroup& group : tables.groups) {
    for (const dof_layout::MemberEndKey& end : group.ends) released_members.insert(end.member_id);
  }
  if (released_members.empty()) return;

  // Member id -> its point loads and moments, in case order and, within a
  // case, loads before moments: one pass over the loads instead of one per
  // released end.
  const std::vector<LoadCase>& cases = doc.analysis.load_cases;
  std::unordered_map<std::uint32_t, std::vector<PointLoadEntry>> loads_of;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    for (const MemberPointLoad& l : cases[c].member_point_loads) {
      if (!released_members.contains(l.member)) continue;
      loads_of[l.member].push_back({c, false, l.id, l.position, l.direction, l.magnitude, l.axes == LoadAxes::Local});
    }
    for (const MemberPointMoment& l : cases[c].member_point_moments) {
      if (!released_members.contains(l.member)) continue;
      loads_of[l.member].push_back({c, true, l.id, l.position, l.direction, l.magnitude, l.axes == LoadAxes::Local});
    }
  }
  if (loads_of.empty()) return;

  for (const dof_layout::ScissorGroup& group : tables.groups) {
    const ScissorHinge& hinge = *group.hinge;
    const std::optional<ReleaseFrame> frame = hinge.axes.frame();
    // User axes without a frame are already reported by check_hinge_values and give no directions
    // to test against.
    if (!frame.has_value()) continue;
    const std::array<Vec3, 3> axes = frame_axes(*frame);

    for (const dof_layout::MemberEndKey& end : group.ends) {
      const auto members = tables.members_by_id.find(end.member_id);
      if (members == tables.members_by_id.end()) continue;
      const Member& member = *members->second.front();
      const auto loads = loads_of.find(end.member_id);
      if (loads == loads_of.end()) continue;

      for (const PointLoadEntry& load : loads->second) {
        if (load.magnitude == 0.0) continue;
        // The test depends on which end is released: a load at 0.0 matters for a released start,
        // and the same load is passed over for a released end.
        const bool at_end = end.at_end ? load.position >= kEndPosition : load.position <= kStartPosition;
        if (!at_end) continue;
        const std::optional<Vec3> global = load_direction_to_global(tables.nodes, member, load.direction, load.local);
        if (!global.has_value()) continue;
        // Releases 0 to 2 are translations and 3 to 5 rotations, so a moment about the third axis
        // is looked up at 3 + 2 = 5.
        const std::size_t base = load.is_moment ? 3 : 0;
        // A spring counts as well as 0.0, since the test is for a given value. The search stops at
        // the first match, so a load along (1, 0, 1) on a hinge with global axes that releases X
        // and Z is reported once, for X.
        std::optional<std::size_t> axis;
        for (std::size_t i = 0; i < 3 && !axis; ++i) {
          if (hinge.release_value(base + i).has_value() && acts_along(axes[i], *global)) axis = i;
        }
        if (!axis.has_value()) continue;
        const std::string_view word = load.is_moment ? "moment" : "load";
        messages.push_back(fmt::format(
            "member point {} {} in load case '{}' acts at the {} of member {}, which scissor hinge {} releases {} {}: "
            "applied there it would act on node {} and the members the set crosses, not member {}. Put it a little "
            "inside the span, or make it a nodal {} if the crossing members should take it",
            word, load.id, cases[load.case_index].name, end.at_end ? "end" : "start", end.member_id, hinge.id,
            load.is_moment ? "about" : "along", axis_name(hinge.axes, *axis), group.node_id, end.member_id, word));
      }
    }
  }
}

// ---- nodal loads on fully released nodes ------------------------------------

struct NodalEntry {
  std::size_t case_index = 0;
  bool is_moment = false;  // a nodal load of type moment, or a nodal moment
  double magnitude = 0.0;
  Vec3 direction{};
};

void check_nodal_loads_on_released_nodes(const KELD& doc, const ScissorTables& tables,
                                         std::vector<std::string>& messages) {
  // Node id -> its nodal loads and moments, in case order and, within a case,
  // nodal loads before nodal moments; only for nodes that carry groups.
  const std::vector<LoadCase>& cases = doc.analysis.load_cases;
  std::unordered_map<std::uint32_t, std::vector<NodalEntry>> loads_at;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    for (const NodalLoad& l : cases[c].nodal_loads) {
      if (!tables.groups_by_node.contains(l.node)) continue;
      loads_at[l.node].push_back({c, l.load_type == LoadType::Moment, l.magnitude, l.direction});
    }
    for (const NodalMoment& l : cases[c].nodal_moments) {
      if (!tables.groups_by_node.contains(l.node)) continue;
      loads_at[l.node].push_back({c, true, l.magnitude, l.direction});
    }
  }
  if (loads_at.empty()) return;

  for (const auto& [n, group_indices] : tables.groups_by_node) {
    const auto loads = loads_at.find(n);
    if (loads == loads_at.end()) continue;
    // The test below looks at members alone; a plate element at the node may still take the load,
    // so such a node is passed over.
    if (tables.plate_nodes.contains(n)) continue;
    const auto members = tables.members_at_node.find(n);
    if (members == tables.members_at_node.end()) continue;

    std::unordered_set<std::uint32_t> set_ids;
    for (const std::size_t g : group_indices) set_ids.insert(tables.groups[g].member_set_id);
    // One member outside the sets hinged at this node is enough to keep the node from being
    // reported. That includes a member of a set hinged only elsewhere, since set_ids holds just
    // the sets with a group here.
    const bool all_in_sets = std::all_of(members->second.begin(), members->second.end(), [&](std::uint32_t m) {
      const auto entry = tables.member_set_of.find(m);
      return entry != tables.member_set_of.end() && set_ids.contains(entry->second);
    });
    if (!all_in_sets) continue;

    const ReleaseAxes& axes = tables.groups[group_indices.front()].hinge->axes;
    // Release index k means the same direction in each group only if the axes are equal, so nodes
    // where they differ are left out here.
    const bool same_axes = std::all_of(group_indices.begin(), group_indices.end(),
                                       [&](std::size_t g) { return tables.groups[g].hinge->axes == axes; });
    if (!same_axes) continue;
    const std::optional<ReleaseFrame> frame = axes.frame();
    if (!frame.has_value()) continue;
    const std::array<Vec3, 3> frame_axis = frame_axes(*frame);

    // Goes through the six releases: k = 4 is the rotation about axis i = 1, and then only moments
    // are compared.
    for (std::size_t k = 0; k < 6; ++k) {
      // A single group that does not free the axis can still take the load, so each group has to
      // free it.
      const bool freed_by_all = std::all_of(group_indices.begin(), group_indices.end(),
                                            [&](std::size_t g) { return hinge_frees(*tables.groups[g].hinge, k); });
      if (!freed_by_all) continue;
      const std::size_t i = k % 3;
      const bool rotation = k >= 3;
      std::optional<std::size_t> reported_case;
      for (const NodalEntry& load : loads->second) {
        if (load.is_moment != rotation) continue;
        // Gives one message per release and load case however many loads match. This relies on the
        // entries being in case order: with matching loads in cases 0, 0 and 1, the second is
        // skipped and the third is reported. While reported_case is empty it equals no index.
        if (reported_case == load.case_index) continue;
        if (load.magnitude == 0.0 || !acts_along(frame_axis[i], load.direction)) continue;
        reported_case = load.case_index;
        messages.push_back(fmt::format(
            "node {}: every member there is released freely {} {} by a scissor hinge, so the nodal {} in load case "
            "'{}' would act on nothing; apply it to a member, or hold that axis in one of the sets",
            n, rotation ? "about" : "along", axis_name(axes, i), rotation ? "moment" : "load",
            cases[load.case_index].name));
      }
    }
  }
}

}  // namespace

std::optional<std::array<double, 3>> load_direction_to_global(const dof_layout::RecordMap<Node>& nodes,
                                                              const Member& member,
                                                              const std::array<double, 3>& direction, bool local) {
  if (!local) return direction;
  const auto start = nodes.find(member.start_node_id);
  const auto end = nodes.find(member.end_node_id);
  if (start == nodes.end() || end == nodes.end() || start->second == nullptr || end->second == nullptr) {
    return std::nullopt;
  }
  // The axes follow the work points, not the nodes, so two distinct nodes can still give a chord
  // too short for local axes.
  const Vec3 a = member.work_point_start(*start->second);
  const Vec3 b = member.work_point_end(*end->second);
  const double chord = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
  if (!std::isfinite(chord) || chord < kMinChord) return std::nullopt;

  // The document holds the roll in degrees; the transformation takes radians.
  const dofs::Matrix14 t =
      geometry::calculate_transformation_matrix_3d_from_positions(a, b, member.rotation_angle * kDegToRad);
  std::array<double, 3> global{};
  // Multiplies by the transpose: the upper left 3 x 3 block of t holds the local axes as rows.
  // With a first row of (0, 1, 0), the local direction (1, 0, 0) becomes global (0, 1, 0).
  for (int col = 0; col < 3; ++col) {
    for (int row = 0; row < 3; ++row) global[col] += t(row, col) * direction[row];
  }
  return global;
}

// An axis above 2 makes at() throw std::out_of_range instead of naming a wrong axis.
std::string axis_name(const ReleaseAxes& axes, std::size_t axis) {
  if (axes.is_global()) {
    constexpr std::array<std::string_view, 3> names{"global X", "global Y", "global Z"};
    return std::string(names.at(axis));
  }
  constexpr std::array<std::string_view, 3> ordinals{"first", "second", "third"};
  return fmt::format("its {} axis", ordinals.at(axis));
}

void validate_scissor_hinges(const KELD& doc, std::vector<std::string>& messages) {
  const Model& model = doc.model;

  for (const ScissorHinge& hinge : model.scissor_hinges) check_hinge_values(hinge, messages);

  ScissorTables tables = ScissorTables::of(model);
  check_member_sets(model, tables, messages);
  if (tables.hinged_sets.empty()) return;

  // Tested after the return above, so LinearMpc stays allowed in a model whose hinges no set uses.
  if (doc.analysis.options.rigid_strategy == RigidStrategy::LinearMpc && has_rigid_members(model)) {
    messages.emplace_back(
        "scissor hinges need the RigidMember rigid strategy in a model with rigid members: LinearMpc eliminates "
        "rigid links on a path that does not support them");
  }

  // Has to follow check_member_sets, which fills hinged_sets, and precede the checks below, which
  // look up groups, plate nodes and members by node.
  tables.add_connectivity();
  check_hinge_nodes(tables, messages);
  check_point_loads_at_released_ends(doc, tables, messages);
  for (const auto& [set, hinge] : tables.hinged_sets) check_hinged_set_rigid_motion(*set, *hinge, tables, messages);
  check_floating_scissor_nodes(tables, messages);
  check_nodal_loads_on_released_nodes(doc, tables, messages);
}

}  // namespace keld::validation
