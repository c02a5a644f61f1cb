/*
 * Numbers the model's global DOFs, seven per node id followed by the extra DOFs of scissor hinges,
 * and answers queries on that numbering. scissor_groups finds the nodes where a set's members meet
 * other structure; build turns those groups into extra DOFs, springs and per-end substitutes; the
 * query methods merge the substitutes into a member's fourteen indices or its coefficient map. An
 * extra DOF is recognised by its index alone, at or past node_dof_count_, so that count must be
 * set before the first one is numbered. cached_layout reuses a layout while its key still equals
 * the model's.
 */
#include "functions/dof_layout/dof_layout.h"
#include "functions/dof_layout/node_dof_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include <fmt/format.h>

namespace keld::dof_layout {

namespace {

// Coefficients at or below this size are dropped from rows and spring terms
// (they are rounding noise of the frame's direction cosines).
constexpr double kCoefficientFloor = 1e-14;

}  // namespace


// ---- key ------------------------------------------------------------------

LayoutKey LayoutKey::of(const Model& model) {
  LayoutKey key;
  key.member_count = model.members.size();
  key.plate_element_count = model.plate_elements.size();
  for (const Node& n : model.nodes) key.max_node_id = std::max(key.max_node_id, n.id);

  // The hash depends on the order of sets, hinges and ids as well as on their values, so
  // reordering them in the model also changes the key. That order matters to build, which numbers
  // extra DOFs as it meets the groups.
  base::SipHasher13 h;
  for (const MemberSet& set : model.member_sets) {
    if (!set.scissor_hinge.has_value()) continue;
    h.write_u32(set.id);
    h.write_u32(*set.scissor_hinge);
    // Writing the length first keeps the list's end visible in the hashed stream, so ids cannot
    // pass from one field to the next unnoticed.
    h.write_u64(set.member_ids.size());
    for (const std::uint32_t id : set.member_ids) h.write_u32(id);
    // The leading 1 or 0 separates an empty node list from an absent one. scissor_groups treats
    // them as opposites: an absent list admits every node, an empty one admits none.
    if (set.scissor_hinge_nodes.has_value()) {
      h.write_u64(1);
      h.write_u64(set.scissor_hinge_nodes->size());
      for (const std::uint32_t id : *set.scissor_hinge_nodes) h.write_u32(id);
    } else {
      h.write_u64(0);
    }
  }
  for (const ScissorHinge& hinge : model.scissor_hinges) {
    h.write_u32(hinge.id);
    for (std::size_t c = 0; c < 6; ++c) {
      const std::optional<double> r = hinge.release_value(c);
      // An unreleased component and one released with value 0.0 must hash differently, since the
      // second creates an extra DOF and the first does not. The 1 or 0 before the value sees to
      // that.
      if (r.has_value()) {
        h.write_u64(1);
        h.write_f64(*r);
      } else {
        h.write_u64(0);
      }
    }
    if (const std::optional<ReleaseFrame> f = hinge.axes.frame()) {
      for (const auto* axis : {&f->e_x, &f->e_y, &f->e_z}) {
        h.write_u64(3);
        for (const double v : *axis) h.write_f64(v);
      }
    }
  }
  key.scissor_hash = h.finish();
  return key;
}

// ---- released DOFs ----------------------------------------------------------

double ReleasedDof::along(std::size_t component) const {
  if (component >= block && component < block + 3 && component < 6) return direction[component - block];
  return 0.0;
}

// ---- scissor groups ---------------------------------------------------------


std::vector<ScissorGroup> scissor_groups(const Model& model) {
  std::vector<ScissorGroup> groups;
  if (model.scissor_hinges.empty()) return groups;

  std::unordered_map<std::uint32_t, const ScissorHinge*> hinges;
  // If two hinges share an id, the later one in the model replaces the earlier.
  for (const ScissorHinge& h : model.scissor_hinges) hinges[h.id] = &h;

  // Filled in model member order, start end first, which gives ScissorGroup::ends its order. A
  // member with both ends at one node adds two entries there.
  std::unordered_map<std::uint32_t, std::vector<MemberEndKey>> ends_at_node;
  for (const Member& m : model.members) {
    ends_at_node[m.start_node_id].push_back({m.id, false});
    ends_at_node[m.end_node_id].push_back({m.id, true});
  }

  // A plate counts as the rest of the structure, so a node can need a release even where no member
  // outside the set arrives.
  std::unordered_set<std::uint32_t> plate_nodes;
  for (const PlateElement& p : model.plate_elements) plate_nodes.insert(p.node_ids.begin(), p.node_ids.end());

  for (const MemberSet& set : model.member_sets) {
    if (!set.scissor_hinge.has_value()) continue;
    const auto hinge = hinges.find(*set.scissor_hinge);
    if (hinge == hinges.end()) continue;

    const std::unordered_set<std::uint32_t> in_set(set.member_ids.begin(), set.member_ids.end());
    // Nodes are collected from the model's members, so set ids that match no member add nothing.
    // Sorting and removing repeats gives one group per node, in ascending node order, and with it
    // a repeatable numbering of the extra DOFs.
    std::vector<std::uint32_t> nodes;
    for (const Member& m : model.members) {
      if (!in_set.contains(m.id)) continue;
      nodes.push_back(m.start_node_id);
      nodes.push_back(m.end_node_id);
    }
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());

    for (const std::uint32_t node : nodes) {
      const auto at = ends_at_node.find(node);
      if (at == ends_at_node.end() || at->second.empty()) continue;
      std::vector<MemberEndKey> inside;
      bool has_outside = false;
      for (const MemberEndKey& end : at->second) {
        if (in_set.contains(end.member_id)) {
          inside.push_back(end);
        } else {
          has_outside = true;
        }
      }
      // Where only the set's own members meet, there is nothing to release them from. If members 1
      // and 2 form the set and member 3 joins them at node 5, node 5 passes; without member 3 or a
      // plate it is skipped.
      if (!has_outside && !plate_nodes.contains(node)) continue;
      if (set.scissor_hinge_nodes.has_value() &&
          std::find(set.scissor_hinge_nodes->begin(), set.scissor_hinge_nodes->end(), node) ==
              set.scissor_hinge_nodes->end()) {
        continue;
      }
      // The group points at the hinge inside the model, so it must not outlive the model or a
      // change to its hinge list.
      groups.push_back(ScissorGroup{std::move(inside), hinge->second, node, set.id});
    }
  }
  return groups;
}


// ---- build ------------------------------------------------------------------

DofLayout DofLayout::build(const Model& model) {
  DofLayout layout;
  layout.key_ = LayoutKey::of(model);
  // The 7ULL makes the product 64-bit: 32 bits would overflow for node ids above 613566756.
  layout.node_dof_count_ = 7ULL * layout.key_.max_node_id;

  for (const ScissorGroup& group : dof_layout::scissor_groups(model)) {
    // A node outside 1 .. max_node_id has no DOFs to release from (and
    // 7(n-1) has no value for n = 0); the node-id check refuses such models.
    if (group.node_id == 0 || group.node_id > layout.key_.max_node_id) continue;

    const ScissorHinge& hinge = *group.hinge;
    std::array<std::optional<double>, 6> r;
    bool any = false;
    for (std::size_t c = 0; c < 6; ++c) {
      r[c] = hinge.release_value(c);
      any = any || r[c].has_value();
    }
    if (!any) continue;
    const std::optional<ReleaseFrame> frame = hinge.axes.frame();
    if (!frame.has_value()) continue;
    const std::array<const std::array<double, 3>*, 3> axis{&frame->e_x, &frame->e_y, &frame->e_z};

    const std::uint64_t nb = node_dof_start(group.node_id);

    if (hinge.axes.is_global()) {
      // Starts as the node's own seven DOFs, and released components are then overwritten. With a
      // largest node id of 10 and a hinge at node 3 releasing component 4 first, nb is 14, the
      // extra DOF is 70 and d becomes 14, 15, 16, 17, 70, 19, 20.
      std::array<std::uint64_t, 7> d{};
      for (std::uint64_t c = 0; c < 7; ++c) d[c] = nb + c;
      for (std::size_t c = 0; c < 6; ++c) {
        if (!r[c].has_value()) continue;
        const double k = *r[c];
        // The next free index is the current DOF count, so it has to be read before the push_back
        // that raises the count.
        const std::uint64_t index = layout.number_of_dofs();
        layout.released_.push_back(ReleasedDof{c < 3 ? 0ULL : 3ULL, *axis[c % 3], index, group.node_id});
        // The DOF exists whatever the value; a spring ties it to the node only for a value above
        // zero, otherwise it stays free.
        if (k > 0.0) layout.springs_.push_back(ReleaseSpring{{{nb + c, 1.0}}, index, k});
        d[c] = index;
      }
      // All ends of the group get the same indices and so move together. try_emplace leaves an end
      // alone if an earlier group already gave it an entry.
      for (const MemberEndKey& end : group.ends) layout.end_dofs_.try_emplace(end, d);
      continue;
    }

    // User axes.
    std::array<DofRow, 7> rows;
    // Each component begins as its node DOF with coefficient 1. Row 6, warping, stays that way
    // because the loop below touches only the blocks at 0 and 3.
    for (std::uint64_t c = 0; c < 7; ++c) rows[c] = {{nb + c, 1.0}};
    for (const std::uint64_t b : {0ULL, 3ULL}) {
      std::vector<std::pair<std::size_t, std::uint64_t>> created;  // (axis j, extra DOF)
      for (std::size_t j = 0; j < 3; ++j) {
        const std::optional<double>& rel = r[b + j];
        if (!rel.has_value()) continue;
        const double k = *rel;
        const std::uint64_t index = layout.number_of_dofs();
        layout.released_.push_back(ReleasedDof{b, *axis[j], index, group.node_id});
        if (k > 0.0) {
          // The spring acts along one hinge axis, so its node side is the node's displacement
          // projected on that axis, spread over up to three global components.
          DofRow terms;
          for (std::size_t i = 0; i < 3; ++i) {
            const double c = (*axis[j])[i];
            if (std::abs(c) > kCoefficientFloor) terms.emplace_back(nb + b + i, c);
          }
          layout.springs_.push_back(ReleaseSpring{std::move(terms), index, k});
        }
        created.emplace_back(j, index);
      }
      if (created.empty()) continue;
      // With only the axis (0.6, 0.8, 0) released, the X row becomes 0.64 of node X, -0.48 of node
      // Y and 0.6 of the extra DOF. The Y row becomes -0.48, 0.36 and 0.8, and the Z row keeps
      // node Z alone. This split relies on the axes being orthonormal.
      for (std::size_t i = 0; i < 3; ++i) {
        DofRow row;
        // Node part: the projection onto the held axes, (I - sum e_j e_j^T).
        for (std::size_t l = 0; l < 3; ++l) {
          double released_share = 0.0;
          for (const auto& [j, index] : created) released_share += (*axis[j])[i] * (*axis[j])[l];
          const double v = (i == l ? 1.0 : 0.0) - released_share;
          // With all three axes released the node part cancels down to rounding noise. Dropping it
          // keeps the node's DOFs out of the member's map, where they would otherwise appear as
          // columns.
          if (std::abs(v) > kCoefficientFloor) row.emplace_back(nb + b + l, v);
        }
        // Extra part: the released axes' own DOFs.
        for (const auto& [j, index] : created) {
          const double c = (*axis[j])[i];
          // A global component at right angles to the released axis gets no extra term, so
          // released_components does not report it as released.
          if (std::abs(c) > kCoefficientFloor) row.emplace_back(index, c);
        }
        rows[b + i] = std::move(row);
      }
    }
    for (const MemberEndKey& end : group.ends) layout.end_rows_.try_emplace(end, rows);
  }
  return layout;
}

// ---- queries ----------------------------------------------------------------

std::uint64_t DofLayout::fingerprint() const {
  base::SipHasher13 h;
  h.write_u32(key_.max_node_id);
  h.write_u64(key_.member_count);
  h.write_u64(key_.plate_element_count);
  h.write_u64(key_.scissor_hash);
  return h.finish();
}

// An end has entries in end_rows_ when its hinge uses user axes, where one term on an extra DOF is
// enough to mark a component. An end found in neither table reports all false.
std::array<bool, 7> DofLayout::released_components(std::uint32_t member_id, bool at_end) const {
  std::array<bool, 7> out{};
  const MemberEndKey end{member_id, at_end};
  if (const auto rows = end_rows_.find(end); rows != end_rows_.end()) {
    for (std::size_t c = 0; c < 7; ++c) {
      out[c] = std::any_of(rows->second[c].begin(), rows->second[c].end(),
                           [&](const DofTerm& t) { return t.first >= node_dof_count_; });
    }
    return out;
  }
  if (const auto dofs = end_dofs_.find(end); dofs != end_dofs_.end()) {
    for (std::size_t c = 0; c < 7; ++c) out[c] = dofs->second[c] >= node_dof_count_;
  }
  return out;
}

ElementDofs DofLayout::member_dof_indices(const Member& member) const {
  // Both ids are checked before any index is formed, because 7(n-1) has no value for node 0.
  for (const std::uint32_t node : {member.start_node_id, member.end_node_id}) {
    if (node == 0 || node > key_.max_node_id) {
      throw std::out_of_range(fmt::format("Member {} references node ID {} outside the DOF layout (node IDs 1 to {}).",
                                          member.id, node, key_.max_node_id));
    }
  }
  // An end that has coefficient rows still gets its plain node indices here; member_dofs replaces
  // them with the rows.
  ElementDofs d{};
  const std::uint64_t start = node_dof_start(member.start_node_id);
  const std::uint64_t end = node_dof_start(member.end_node_id);
  for (std::uint64_t e = 0; e < 7; ++e) {
    d[e] = start + e;
    d[e + 7] = end + e;
  }
  if (!end_dofs_.empty()) {
    if (const auto it = end_dofs_.find({member.id, false}); it != end_dofs_.end()) {
      std::copy(it->second.begin(), it->second.end(), d.begin());
    }
    if (const auto it = end_dofs_.find({member.id, true}); it != end_dofs_.end()) {
      std::copy(it->second.begin(), it->second.end(), d.begin() + 7);
    }
  }
  return d;
}

// Expands both ends to rows, collects the global DOFs they use as columns and fills the matrix.
// With one axis released at the start and a plain end at another node, the start uses 8 DOFs and
// the end 7, giving a 14 x 15 matrix.
MemberDofs DofLayout::member_dofs(const Member& member) const {
  const ElementDofs d = member_dof_indices(member);
  if (end_rows_.empty()) return MemberDofs::direct(d);
  const auto start_rows = end_rows_.find({member.id, false});
  const auto end_rows = end_rows_.find({member.id, true});
  if (start_rows == end_rows_.end() && end_rows == end_rows_.end()) return MemberDofs::direct(d);

  std::array<DofRow, 14> rows;
  for (std::size_t e = 0; e < 14; ++e) {
    const auto& entry = e < 7 ? start_rows : end_rows;
    if (entry != end_rows_.end()) {
      rows[e] = entry->second[e % 7];
    } else {
      // The other end may belong to a hinge with global axes; d[e] already holds its substitute
      // index, so a single coefficient of 1 is right for both cases.
      rows[e] = {{d[e], 1.0}};
    }
  }

  DofMap map;
  for (const DofRow& row : rows) {
    for (const DofTerm& t : row) map.globals.push_back(t.first);
  }
  // Sorted and without repeats, as MemberDofs::mapped demands and as the binary search below
  // needs.
  std::sort(map.globals.begin(), map.globals.end());
  map.globals.erase(std::unique(map.globals.begin(), map.globals.end()), map.globals.end());

  map.matrix = Eigen::Matrix<double, 14, Eigen::Dynamic>::Zero(14, static_cast<Eigen::Index>(map.globals.size()));
  for (std::size_t e = 0; e < 14; ++e) {
    for (const auto& [g, c] : rows[e]) {
      const auto pos = std::lower_bound(map.globals.begin(), map.globals.end(), g);
      if (pos == map.globals.end() || *pos != g) throw std::logic_error("collected above");
      map.matrix(static_cast<Eigen::Index>(e), pos - map.globals.begin()) += c;
    }
  }
  return MemberDofs::mapped(std::move(map));
}

// Springs at the same node can produce the same row and column more than once, so the receiver
// must sum repeats. For k = 100 on a single node term with coefficient 1, the entries are 100 on
// both diagonals and -100 on both couplings.
std::vector<StiffnessTriplet> DofLayout::spring_entries() const {
  std::vector<StiffnessTriplet> out;
  for (const ReleaseSpring& s : springs_) {
    const double k = s.stiffness;
    for (const auto& [ni, ci] : s.terms) {
      for (const auto& [nj, cj] : s.terms) out.push_back({ni, nj, (ci * k) * cj});
    }
    out.push_back({s.dof, s.dof, k});
    for (const auto& [ni, ci] : s.terms) out.push_back({ni, s.dof, -k * ci});
    for (const auto& [nj, cj] : s.terms) out.push_back({s.dof, nj, -k * cj});
  }
  return out;
}

void DofLayout::add_spring_forces(const Eigen::Ref<const Eigen::VectorXd>& u, Eigen::Ref<Eigen::VectorXd> f) const {
  if (springs_.empty()) return;
  const auto n = static_cast<Eigen::Index>(number_of_dofs());
  // Checked before the first addition, so a throw leaves f as it was.
  if (u.size() < n || f.size() < n) {
    throw std::out_of_range(fmt::format("release springs: vectors of {} and {} entries for a layout of {} DOFs",
                                        u.size(), f.size(), n));
  }
  for (const ReleaseSpring& s : springs_) {
    double projected = 0.0;
    for (const auto& [nj, cj] : s.terms) projected += cj * u(static_cast<Eigen::Index>(nj));
    // The spring force is stiffness times elongation, computed without forming a matrix. With k =
    // 100, a projected node displacement of 0.03 and 0.01 at the extra DOF, g is 2: the node side
    // receives +2 along the axis and the extra DOF -2.
    const double g = s.stiffness * (projected - u(static_cast<Eigen::Index>(s.dof)));
    for (const auto& [nj, cj] : s.terms) f(static_cast<Eigen::Index>(nj)) += cj * g;
    f(static_cast<Eigen::Index>(s.dof)) -= g;
  }
}

// ---- the document's cache ---------------------------------------------------


std::shared_ptr<const DofLayout> cached_layout(const DofLayoutCache& cache, const Model& model) {
  // The key first, outside any lock; the read lock only to copy the
  // reference (layouts are immutable, so comparing after it is released is
  // the same comparison).
  const LayoutKey key = LayoutKey::of(model);
  // An empty cache yields a null pointer, which goes the same way as a key mismatch.
  if (std::shared_ptr<const DofLayout> current = cache.get(); current && current->key() == key) return current;
  // Built without a lock: two threads that miss together both build equal
  // layouts, each stores its own in turn and returns it.
  auto built = std::make_shared<const DofLayout>(DofLayout::build(model));
  cache.set(built);
  // Returns its own layout rather than reading the cache again, since another thread may have
  // stored one for a different model state in between.
  return built;
}

}  // namespace keld::dof_layout
