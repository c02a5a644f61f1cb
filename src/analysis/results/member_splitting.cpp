/*
 * Cuts members at the interior positions of their point loads and rewrites those loads as nodal
 * ones, changing the document in place. A first pass over the load cases checks each member point
 * load and moment and gathers the cut positions per member; id ranges are checked next, so each
 * error return comes before the first change. New nodes and pieces are then built beside the model
 * and swapped in, after which member sets and distributed loads are pointed at the pieces. The
 * last pass turns point loads into nodal ones, and relies on copies of the parent members and
 * original nodes taken at the start, because a cut parent is by then gone from the model.
 */
#include "analysis/results/member_splitting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/hashing.h"
#include "base/number_format.h"
#include "functions/geometry/member_geometry.h"

namespace keld::results {

namespace {

using MemberCopies = std::unordered_map<std::uint32_t, Member, base::SeededHash<std::uint32_t>>;
using NodeTable = std::unordered_map<std::uint32_t, Node, base::SeededHash<std::uint32_t>>;

// Held in 64 bits so that the sums compared with it below cannot wrap before the comparison.
constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint32_t>::max();

// Checks one point load or moment before anything is changed, and lists its
// position as a cut when it lies inside the span. `kind` is the record's name
// in messages.
template <class PointLoad>
std::expected<void, std::string> gather_cut(const PointLoad& load, const char* kind, const MemberCopies& members,
                                            const NodeTable& nodes, CutPositions& positions, SeenPositions& seen) {
  const auto member = members.find(load.member);
  if (member == members.end()) {
    return std::unexpected(fmt::format("{} {} references missing member {}", kind, load.id, load.member));
  }
  // A load in local axes is turned by its member's axes; a member may have
  // none (end offsets that bring its ends together) where its own element
  // does not need them.
  if (load.axes == LoadAxes::Local) {
    const Member& m = member->second;
    if (std::optional<std::string> error =
            geometry::local_axes_error(m, m.work_point_start(nodes), m.work_point_end(nodes))) {
      return std::unexpected(
          fmt::format("{} {} is given in the local axes of member {}, which has none. {}", kind, load.id, m.id,
                      *error));
    }
  }
  // A load at an end needs no cut, since a node already stands there; it passes this check without
  // adding a position and is still converted in the last pass.
  if (is_interior_position(load.position)) {
    push_unique_position(positions, seen, load.member, load.position);
  } else if (std::isnan(load.position)) {
    // Neither interior nor at an end: no node will stand there.
    return std::unexpected(fmt::format("No split node available for {} {} on member {} at position {}", kind,
                                       load.id, load.member, base::shortest(load.position)));
  }
  return {};
}

// The node and global direction of one member point load or moment.
template <class PointLoad>
std::pair<std::uint32_t, std::array<double, 3>> nodal_equivalent(const PointLoad& load, const char* kind,
                                                                  const MemberCopies& members,
                                                                  const NodeTable& nodes,
                                                                  const SplitNodes& split_nodes) {
  // The lookup goes to the copied parents, as the model's own list may already hold pieces under
  // other ids. `gather_cut` has refused unknown members against this same table, so a miss here is
  // a broken internal assumption and throws instead of returning an error.
  const auto parent = members.find(load.member);
  if (parent == members.end()) {
    throw std::logic_error(fmt::format("{} {} references missing member {}", kind, load.id, load.member));
  }
  const std::optional<std::uint32_t> node = target_node_for_position(parent->second, load.position, split_nodes);
  if (!node) {
    throw std::logic_error(fmt::format("No split node available for {} {} on member {} at position {}", kind,
                                       load.id, load.member, base::shortest(load.position)));
  }
  // Local directions are turned with the parent's axes, from its original end nodes. Only the
  // direction changes; the caller passes the magnitude on as it is.
  const std::array<double, 3> direction = load.axes == LoadAxes::Local
                                              ? local_direction_to_global(parent->second, load.direction, nodes)
                                              : load.direction;
  return {*node, direction};
}

}  // namespace

std::expected<SplitMap, std::string> split_members_for_point_loads(KELD& doc) {
  Model& model = doc.model;
  if (model.members.empty()) return SplitMap{};

  // Full copies, not pointers: the rebuild further down moves members out of `model.members` and
  // replaces the vector, while the load conversion after it still needs the parents.
  MemberCopies members;
  members.reserve(model.members.size());
  for (const Member& m : model.members) members.insert_or_assign(m.id, m);

  // Cuts, gathered over every case: the same position in several cases is
  // one cut. Every reference is checked here, so that a failure leaves the
  // model untouched.
  NodeTable nodes;
  nodes.reserve(model.nodes.size());
  for (const Node& n : model.nodes) nodes.insert_or_assign(n.id, n);

  CutPositions positions;
  SeenPositions seen;
  for (const LoadCase& lc : doc.analysis.load_cases) {
    for (const MemberPointLoad& p : lc.member_point_loads) {
      if (auto ok = gather_cut(p, "MemberPointLoad", members, nodes, positions, seen); !ok) {
        return std::unexpected(ok.error());
      }
    }
    for (const MemberPointMoment& p : lc.member_point_moments) {
      if (auto ok = gather_cut(p, "MemberPointMoment", members, nodes, positions, seen); !ok) {
        return std::unexpected(ok.error());
      }
    }
  }

  // New ids continue above the largest ones in use; both must stay within
  // the 32-bit range (a node id also fixes the node's place in the DOF
  // numbering, so a wrapped id would land on another node's DOFs).
  std::uint64_t max_node_id = 0;
  for (const Node& n : model.nodes) max_node_id = std::max<std::uint64_t>(max_node_id, n.id);
  std::uint64_t max_member_id = 0;
  for (const Member& m : model.members) max_member_id = std::max<std::uint64_t>(max_member_id, m.id);
  std::uint64_t new_nodes_needed = 0;
  std::uint64_t pieces_needed = 0;
  // Sorting makes the chain of nodes built below run from start to end, so that each piece covers
  // a positive share of the span. A member with n cuts needs n nodes and n + 1 pieces: cuts at
  // 0.25 and 0.5 count as two nodes and three pieces.
  for (auto& [member_id, list] : positions) {
    std::ranges::sort(list);
    new_nodes_needed += list.size();
    pieces_needed += list.size() + 1;
  }
  if (new_nodes_needed > 0 && max_node_id + new_nodes_needed > kMaxId) {
    return std::unexpected(fmt::format(
        "Cannot split members at point loads: {} new node(s) would need ids above the largest node id {}",
        new_nodes_needed, max_node_id));
  }
  // Pieces take fresh ids and the parent's id is not reused, so all n + 1 of them count. With
  // nothing to cut, a model already using the largest id still passes.
  if (pieces_needed > 0 && max_member_id + pieces_needed > kMaxId) {
    return std::unexpected(fmt::format(
        "Cannot split members at point loads: {} member piece(s) would need ids above the largest member id {}",
        pieces_needed, max_member_id));
  }

  // If the largest id in use is 4294967295 this cast wraps to 0, which does no harm: the checks
  // above let that through only when no new id is handed out.
  auto next_node_id = static_cast<std::uint32_t>(max_node_id + 1);
  auto next_member_id = static_cast<std::uint32_t>(max_member_id + 1);
  SplitMap split;
  SplitNodes split_nodes;
  std::unordered_map<std::uint32_t, std::vector<Member>, base::SeededHash<std::uint32_t>> pieces_of;
  std::vector<Node> new_nodes;
  new_nodes.reserve(static_cast<std::size_t>(new_nodes_needed));

  for (const Member& m : model.members) {
    const auto cut = positions.find(m.id);
    // Cuts are kept per id, so a repeated id must be cut once only; a second round would use more
    // ids than were counted and checked above.
    if (cut == positions.end() || pieces_of.contains(m.id)) continue;
    const std::vector<double>& ts = cut->second;
    const Vec3 ws = m.work_point_start(nodes);
    const Vec3 we = m.work_point_end(nodes);

    std::vector<std::uint32_t> chain{m.start_node_id};
    std::vector<double> fractions{0.0};
    auto& nodes_here = split_nodes[m.id];
    for (const double t : ts) {
      Node n;
      n.id = next_node_id++;
      // The node is placed on the line between the work points, not between the end nodes, so end
      // offsets are already included. With work points at x = 2 and x = 6, a cut at 0.25 lands at
      // x = 3.
      n.x = ws[0] + t * (we[0] - ws[0]);
      n.y = ws[1] + t * (we[1] - ws[1]);
      n.z = ws[2] + t * (we[2] - ws[2]);
      // The last pass finds the node again through this table, by parent id and load position.
      nodes_here.emplace(position_bits(t), n.id);
      chain.push_back(n.id);
      fractions.push_back(t);
      new_nodes.push_back(n);
    }
    chain.push_back(m.end_node_id);
    fractions.push_back(1.0);

    const std::size_t count = chain.size() - 1;
    std::vector<Member> pieces;
    std::vector<SplitPiece> entries;
    pieces.reserve(count);
    entries.reserve(count);
    // Piece k runs from chain[k] to chain[k + 1]. Cuts at 0.25 and 0.5 give fractions 0, 0.25,
    // 0.5, 1 and so three pieces; an unstressed length of 8 is shared out as 2, 2 and 4.
    for (std::size_t k = 0; k < count; ++k) {
      Member piece = m;
      piece.id = next_member_id + static_cast<std::uint32_t>(k);
      piece.start_node_id = chain[k];
      piece.end_node_id = chain[k + 1];
      // A hinge kept at a cut would release the member where it is continuous, and an offset would
      // shift a node that already lies on the line between the work points.
      if (k != 0) {
        piece.start_hinge.reset();
        piece.start_offset.reset();
      }
      if (k + 1 != count) {
        piece.end_hinge.reset();
        piece.end_offset.reset();
      }
      // The unstressed length belongs to the whole member; each piece takes
      // the share of the span it covers.
      if (piece.unstretched_length) *piece.unstretched_length *= fractions[k + 1] - fractions[k];
      entries.push_back({piece.id, fractions[k], fractions[k + 1]});
      pieces.push_back(std::move(piece));
    }
    next_member_id += static_cast<std::uint32_t>(count);
    pieces_of.emplace(m.id, std::move(pieces));
    split.emplace(m.id, std::move(entries));
  }

  model.nodes.insert(model.nodes.end(), new_nodes.begin(), new_nodes.end());
  for (const Node& n : new_nodes) doc.runtime.generated_split_node_ids.insert(n.id);

  // Without interior cuts the member list, sets and distributed loads stay as they are, but point
  // loads at member ends are still converted below.
  if (!split.empty()) {
    std::vector<Member> rebuilt;
    rebuilt.reserve(model.members.size() + static_cast<std::size_t>(pieces_needed));
    for (Member& m : model.members) {
      const auto pieces = pieces_of.find(m.id);
      if (pieces == pieces_of.end()) {
        rebuilt.push_back(std::move(m));
      } else {
        rebuilt.insert(rebuilt.end(), pieces->second.begin(), pieces->second.end());
      }
    }
    model.members = std::move(rebuilt);

    for (MemberSet& set : model.member_sets) {
      std::vector<std::uint32_t> ids;
      ids.reserve(set.member_ids.size());
      for (const std::uint32_t id : set.member_ids) {
        const auto entries = split.find(id);
        if (entries == split.end()) {
          ids.push_back(id);
        } else {
          // The pieces go in where the parent stood, in order along the span, so the order of the
          // set is kept.
          for (const SplitPiece& piece : entries->second) ids.push_back(piece.member_id);
        }
      }
      set.member_ids = std::move(ids);
    }

    // Both lists refer to members by id, and a cut parent's id is no longer in the model.
    for (LoadCase& lc : doc.analysis.load_cases) {
      split_distributed_loads(lc.distributed_loads, split);
      split_distributed_loads(lc.expanded_distributed_loads, split);
    }
  }

  for (LoadCase& lc : doc.analysis.load_cases) {
    // Taking the list out leaves it empty in the case, so a load is not present both on the member
    // and at the node.
    const std::vector<MemberPointLoad> point_loads = std::exchange(lc.member_point_loads, {});
    for (const MemberPointLoad& p : point_loads) {
      const auto [node, direction] = nodal_equivalent(p, "MemberPointLoad", members, nodes, split_nodes);
      lc.nodal_loads.push_back(NodalLoad{0, node, p.magnitude, direction, LoadType::Force});
    }
    const std::vector<MemberPointMoment> point_moments = std::exchange(lc.member_point_moments, {});
    for (const MemberPointMoment& p : point_moments) {
      const auto [node, direction] = nodal_equivalent(p, "MemberPointMoment", members, nodes, split_nodes);
      lc.nodal_moments.push_back(NodalMoment{0, node, p.magnitude, direction, LoadType::Moment});
    }
  }

  return split;
}

}  // namespace keld::results
