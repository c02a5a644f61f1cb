/*
 * Finds motions that scissor hinges leave free, by turning whatever holds a body into restraint
 * rows and counting the independent ones. ScissorTables::of indexes the model, and
 * add_connectivity has to run on the result before either check, because both read the groups and
 * the members and plates at each node. One check treats a hinged member set as a single rigid body
 * and asks for rank six; the other takes one node at a time and asks for rank three, first in
 * translation and then in rotation. Both append to the caller's messages.
 */
#include "analysis/validation/mechanism_checks.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace keld::validation {

namespace {

// Compared with entries of rows scaled to unit length, so it is a pure number that does not depend
// on the model's units.
constexpr double kPivotFloor = 1e-9;
// Lower bound of the length that positions are divided by; without it a set whose nodes all
// coincide would divide zero by zero.
constexpr double kMinLengthScale = 1e-9;

constexpr std::array<Vec3, 3> kGlobalAxes{Vec3{1.0, 0.0, 0.0}, Vec3{0.0, 1.0, 0.0}, Vec3{0.0, 0.0, 1.0}};

Vec3 position_of(const Node& n) { return {n.x, n.y, n.z}; }

// Puts a single direction in the first three columns so that rigid_motion_rank can count
// directions in space. The other columns are zero, so the rank of such rows is at most 3, whether
// they stand for translations or rotations.
RestraintRow padded(const Vec3& v) { return {v[0], v[1], v[2], 0.0, 0.0, 0.0}; }

// The support's translation (base 0) or rotation (base 3) conditions along
// and about global X, Y, Z.
std::array<const std::optional<SupportCondition>*, 3> support_conditions(const NodalSupport& s, std::size_t base) {
  if (base == 0) return {&s.x, &s.y, &s.z};
  return {&s.rx, &s.ry, &s.rz};
}

}  // namespace

std::size_t rigid_motion_rank(std::vector<RestraintRow>& rows) {
  for (RestraintRow& row : rows) {
    double squares = 0.0;
    for (const double v : row) squares += v * v;
    // A row of zeros, or one with a NaN, fails this test and stays unscaled, which avoids a
    // division by zero.
    if (squares > 0.0) {
      const double norm = std::sqrt(squares);
      for (double& v : row) v /= norm;
    }
  }

  // r is both the number of pivots found so far and the row the next pivot goes to. Rows
  // (2,0,0,0,0,0) and (1,0,0,0,0,0) both scale to (1,0,0,0,0,0); the first column gives a pivot
  // and clears the other row, so the rank is 1.
  std::size_t r = 0;
  for (std::size_t c = 0; c < 6 && r < rows.size(); ++c) {
    std::size_t pick = r;
    double best = std::fabs(rows[r][c]);
    for (std::size_t i = r + 1; i < rows.size(); ++i) {
      const double a = std::fabs(rows[i][c]);
      if (a >= best) {  // on ties the later row wins
        best = a;
        pick = i;
      }
    }
    // Negated so that a NaN also skips the column. r does not advance, so the same row is tried
    // again in the next column.
    if (!(best > kPivotFloor)) continue;
    std::swap(rows[r], rows[pick]);
    const double pivot = rows[r][c];
    for (std::size_t i = r + 1; i < rows.size(); ++i) {
      const double factor = rows[i][c] / pivot;
      for (std::size_t j = c; j < 6; ++j) rows[i][j] -= factor * rows[r][j];
    }
    ++r;
  }
  return r;
}

// The last three entries are r × e, because e · (θ × r) equals θ · (r × e). With e = (1,0,0) and r
// = (0,2,0) the row is (1,0,0,0,0,-2): a small turn θ about Z moves that point by -2θ along X.
RestraintRow translation_restraint_row(const Vec3& e, const Vec3& r) {
  return {e[0], e[1], e[2], r[1] * e[2] - r[2] * e[1], r[2] * e[0] - r[0] * e[2], r[0] * e[1] - r[1] * e[0]};
}

RestraintRow rotation_restraint_row(const Vec3& e) { return {0.0, 0.0, 0.0, e[0], e[1], e[2]}; }

bool hinge_restrains(const ScissorHinge& hinge, std::size_t component) {
  const std::optional<double> v = hinge.release_value(component);
  return !v.has_value() || *v > 0.0;
}

// Not the exact opposite of hinge_restrains: a negative or NaN value satisfies neither, so it adds
// no restraint row and is not named as freed either.
bool hinge_frees(const ScissorHinge& hinge, std::size_t component) {
  const std::optional<double> v = hinge.release_value(component);
  return v.has_value() && *v == 0.0;
}

bool support_component_restrains(const std::optional<SupportCondition>& condition) {
  if (!condition.has_value()) return true;
  // Tested before the condition type, so a curve counts as holding even where the type says Free
  // or the spring has no stiffness.
  if (condition->has_curve()) return true;
  switch (condition->condition_type) {
    case SupportConditionType::Free:
      return false;
    case SupportConditionType::Spring:
      return condition->stiffness.has_value() && *condition->stiffness > 0.0;
    case SupportConditionType::Fixed:
    // One-way supports count as holding in full, although they act in one direction.
    case SupportConditionType::PositiveOnly:
    case SupportConditionType::NegativeOnly:
      return true;
  }
  // Reached for a type the switch does not list; counting it as held means it cannot raise a
  // mechanism message by itself.
  return true;
}

std::array<Vec3, 3> frame_axes(const ReleaseFrame& frame) { return {frame.e_x, frame.e_y, frame.e_z}; }

// ---- tables -------------------------------------------------------------------

ScissorTables ScissorTables::of(const Model& model) {
  ScissorTables t;
  t.model = &model;
  t.hinges.reserve(model.scissor_hinges.size());
  // The tables keep addresses of the model's own records, so adding to or reordering those vectors
  // afterwards would invalidate them.
  for (const ScissorHinge& h : model.scissor_hinges) t.hinges[h.id] = &h;
  t.nodes = dof_layout::nodes_by_id(model);
  t.supports.reserve(model.nodal_supports.size());
  for (const NodalSupport& s : model.nodal_supports) t.supports[s.id] = &s;
  t.members_by_id.reserve(model.members.size());
  for (const Member& m : model.members) t.members_by_id[m.id].push_back(&m);
  return t;
}

// Needs the model pointer set by `of`, and should run once: the lists are appended to, so a second
// call would enter every member and group index twice.
void ScissorTables::add_connectivity() {
  for (const Member& m : model->members) {
    members_at_node[m.start_node_id].push_back(m.id);
    members_at_node[m.end_node_id].push_back(m.id);
  }
  for (const PlateElement& p : model->plate_elements) plate_nodes.insert(p.node_ids.begin(), p.node_ids.end());
  groups = dof_layout::scissor_groups(*model);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    groups_by_node[groups[g].node_id].push_back(g);
    groups_by_set[groups[g].member_set_id].push_back(g);
  }
}

// Sorting and removing repeats first means a member listed twice is looked up once, and ids
// without a member are skipped. Members 1-2 and 2-3 give nodes 1, 2, 3; the ascending order also
// makes the front entry a reproducible reference node.
std::vector<std::uint32_t> ScissorTables::nodes_of(const std::vector<std::uint32_t>& member_ids) const {
  std::vector<std::uint32_t> ids = member_ids;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<std::uint32_t> nodes;
  for (const std::uint32_t id : ids) {
    const auto it = members_by_id.find(id);
    if (it == members_by_id.end()) continue;
    for (const Member* m : it->second) {
      nodes.push_back(m->start_node_id);
      nodes.push_back(m->end_node_id);
    }
  }
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  return nodes;
}

const Node* ScissorTables::node(std::uint32_t node_id) const {
  const auto it = nodes.find(node_id);
  return it == nodes.end() ? nullptr : it->second;
}

const NodalSupport* ScissorTables::support_of(std::uint32_t node_id) const {
  const Node* n = node(node_id);
  if (n == nullptr || !n->nodal_support.has_value()) return nullptr;
  const auto it = supports.find(*n->nodal_support);
  return it == supports.end() ? nullptr : it->second;
}

// ---- rigid motion of a hinged set -------------------------------------------

void check_hinged_set_rigid_motion(const MemberSet& set, const ScissorHinge& hinge, const ScissorTables& tables,
                                   std::vector<std::string>& messages) {
  const auto own = tables.groups_by_set.find(set.id);
  if (own == tables.groups_by_set.end() || own->second.empty() || !hinge.has_release_values()) return;

  const std::vector<std::uint32_t> set_nodes = tables.nodes_of(set.member_ids);
  if (set_nodes.empty()) return;
  const Node* first = tables.node(set_nodes.front());
  if (first == nullptr) return;
  // The rank does not depend on the reference point, but a node of the set keeps the lever arms
  // small when the structure lies far from the global origin.
  const Vec3 origin = position_of(*first);

  // Positions relative to the set's first node, scaled by the set's extent,
  // so that the rank threshold means the same for any size of structure.
  double scale = 0.0;
  for (const std::uint32_t id : set_nodes) {
    const Node* n = tables.node(id);
    if (n == nullptr) continue;
    const double d = std::hypot(n->x - origin[0], n->y - origin[1], n->z - origin[2]);
    if (!std::isnan(d)) scale = std::max(scale, d);
  }
  scale = std::max(scale, kMinLengthScale);
  // With set nodes at x = 0, 3 and 6 the scale is 6 and the relative positions are 0, 0.5 and 1.
  const auto relative = [&](const Node& n) {
    return Vec3{(n.x - origin[0]) / scale, (n.y - origin[1]) / scale, (n.z - origin[2]) / scale};
  };

  std::vector<RestraintRow> rows;
  std::unordered_set<std::uint32_t> group_nodes;
  const std::optional<ReleaseFrame> frame = hinge.axes.frame();
  for (const std::size_t g : own->second) {
    const dof_layout::ScissorGroup& group = tables.groups[g];
    // Recorded before the test below, so a hinged node is kept out of the later loop even when it
    // gives no rows.
    group_nodes.insert(group.node_id);
    const Node* n = tables.node(group.node_id);
    if (n == nullptr || !frame.has_value()) continue;
    const std::array<Vec3, 3> axes = frame_axes(*frame);
    const Vec3 r = relative(*n);
    for (std::size_t k = 0; k < 3; ++k) {
      if (hinge_restrains(hinge, k)) rows.push_back(translation_restraint_row(axes[k], r));
    }
    for (std::size_t k = 0; k < 3; ++k) {
      if (hinge_restrains(hinge, 3 + k)) rows.push_back(rotation_restraint_row(axes[k]));
    }
  }

  const std::unordered_set<std::uint32_t> in_set(set.member_ids.begin(), set.member_ids.end());
  for (const std::uint32_t id : set_nodes) {
    // At a group's node the set meets the rest through the hinge, so other members or a support
    // there must not count as holding it directly.
    if (group_nodes.contains(id)) continue;
    const Node* n = tables.node(id);
    if (n == nullptr) continue;
    const Vec3 r = relative(*n);

    bool joined = tables.plate_nodes.contains(id);
    if (!joined) {
      const auto at = tables.members_at_node.find(id);
      if (at != tables.members_at_node.end()) {
        joined =
            std::any_of(at->second.begin(), at->second.end(), [&](std::uint32_t m) { return !in_set.contains(m); });
      }
    }
    // A plate or a member outside the set is attached here with no hinge between. The six rows
    // reach rank six on their own, so one such node is enough for the set to pass, and its support
    // need not be read.
    if (joined) {
      for (const Vec3& e : kGlobalAxes) rows.push_back(translation_restraint_row(e, r));
      for (const Vec3& e : kGlobalAxes) rows.push_back(rotation_restraint_row(e));
      continue;
    }
    const NodalSupport* support = tables.support_of(id);
    if (support == nullptr) continue;
    const auto translations = support_conditions(*support, 0);
    for (std::size_t k = 0; k < 3; ++k) {
      if (support_component_restrains(*translations[k])) rows.push_back(translation_restraint_row(kGlobalAxes[k], r));
    }
    const auto rotations = support_conditions(*support, 3);
    for (std::size_t k = 0; k < 3; ++k) {
      if (support_component_restrains(*rotations[k])) rows.push_back(rotation_restraint_row(kGlobalAxes[k]));
    }
  }

  // Six is three translations plus three rotations. In global axes, a hinge freeing only the turn
  // about Y gives rank 5 at one node. A second hinged node offset along X adds a Z row with a
  // lever arm about Y and reaches 6; one offset along Y does not.
  if (rigid_motion_rank(rows) >= 6) return;
  std::vector<std::string_view> freed;
  for (std::size_t k = 0; k < 6; ++k) {
    if (hinge_frees(hinge, k)) freed.push_back(kReleaseFieldNames[k]);
  }
  messages.push_back(fmt::format(
      "member set {} can move as a rigid body: scissor hinge {} frees {} wherever the set is joined, and nothing "
      "else holds that motion. Hold one of those, make it a spring, or support a node of the set",
      set.id, hinge.id, fmt::join(freed, ", ")));
}

// ---- floating nodes -----------------------------------------------------------

void check_floating_scissor_nodes(const ScissorTables& tables, std::vector<std::string>& messages) {
  std::unordered_set<std::uint32_t> visited;
  for (const dof_layout::ScissorGroup& start : tables.groups) {
    // Has to come before the node is marked visited: a node whose first group has Global axes must
    // stay open for a later group with rotated ones.
    if (start.hinge->axes.is_global()) continue;
    const std::uint32_t n = start.node_id;
    if (!visited.insert(n).second) continue;
    if (tables.plate_nodes.contains(n)) continue;

    // The lookup cannot throw, since groups_by_node was filled from the same groups this loop
    // walks.
    const std::vector<std::size_t>& at_node = tables.groups_by_node.at(n);
    std::unordered_set<std::uint32_t> released;
    for (const std::size_t g : at_node) {
      for (const dof_layout::MemberEndKey& end : tables.groups[g].ends) released.insert(end.member_id);
    }
    // A member at the node that no group releases holds the node.
    const auto members = tables.members_at_node.find(n);
    if (members != tables.members_at_node.end() &&
        std::any_of(members->second.begin(), members->second.end(),
                    [&](std::uint32_t m) { return !released.contains(m); })) {
      continue;
    }

    const NodalSupport* support = tables.support_of(n);
    // Translations and rotations are ranked apart, because at a single point there is no lever arm
    // through which one could hold the other. The base selects both the hinge components and the
    // support conditions.
    for (const std::size_t base : {std::size_t{0}, std::size_t{3}}) {
      std::vector<RestraintRow> rows;
      for (const std::size_t g : at_node) {
        const ScissorHinge& hinge = *tables.groups[g].hinge;
        const std::optional<ReleaseFrame> frame = hinge.axes.frame();
        if (!frame.has_value()) continue;
        const std::array<Vec3, 3> axes = frame_axes(*frame);
        for (std::size_t k = 0; k < 3; ++k) {
          if (hinge_restrains(hinge, base + k)) rows.push_back(padded(axes[k]));
        }
      }
      if (support != nullptr) {
        const auto conditions = support_conditions(*support, base);
        for (std::size_t k = 0; k < 3; ++k) {
          if (support_component_restrains(*conditions[k])) rows.push_back(padded(kGlobalAxes[k]));
        }
      }
      // Three independent directions are needed. A hinge turned 45 degrees about Z that holds its
      // own x axis and Z gives rank 2 and a message; a support holding global X adds a direction
      // outside that plane and makes it 3.
      if (rigid_motion_rank(rows) <= 2) {
        messages.push_back(fmt::format(
            "node {}: the scissor hinges there free every member {} a direction nothing else at the node holds, "
            "which is not one of X, Y and Z, so the node would float that way; hold it in one of the hinges, or "
            "support the node",
            n, base == 0 ? "along" : "about"));
      }
    }
  }
}

}  // namespace keld::validation
