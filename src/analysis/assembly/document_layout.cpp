/*
 * Supplies what a solve needs from the document besides its loads: the DOF numbering, the lookup
 * maps, and checks that node ids and member axes can carry an assembly. The DOF functions go
 * through cached_layout, so they agree on one numbering while the model's layout key is unchanged.
 * Extra DOFs lie behind the node blocks in a displacement vector; released_dofs_of reads that tail
 * together with the layout's fingerprint, and restore_released_dofs writes it back only where
 * fingerprint and length match.
 */
#include "analysis/assembly/document_layout.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "analysis/assembly/rigid_stand_in.h"
#include "functions/geometry/member_geometry.h"

namespace keld::assembly {

using dof_layout::DofLayout;

std::shared_ptr<const DofLayout> cached_layout(const KELD& doc) {
  return dof_layout::cached_layout(doc.runtime.dof_layout_cache, doc.model);
}

std::uint64_t number_of_dofs(const KELD& doc) { return cached_layout(doc)->number_of_dofs(); }

bool has_scissor_hinges(const KELD& doc) { return !cached_layout(doc)->released().empty(); }

ReleasedDofValues released_dofs_of(const KELD& doc, const Eigen::Ref<const Eigen::VectorXd>& u) {
  const std::shared_ptr<const DofLayout> layout = cached_layout(doc);
  ReleasedDofValues out;
  out.fingerprint = layout->fingerprint();
  const auto base = static_cast<Eigen::Index>(layout->node_dofs());
  // With 4 nodes of 7 DOFs the node blocks fill entries 0 to 27, so a u of 30 entries yields
  // entries 28 and 29. A u that ends with the node blocks yields no values, but still the
  // fingerprint.
  for (Eigen::Index i = base; i < u.size(); ++i) out.values.push_back(u(i));
  return out;
}

void restore_released_dofs(const KELD& doc, const Results& results, Eigen::Ref<Eigen::VectorXd> u) {
  const std::shared_ptr<const DofLayout> layout = cached_layout(doc);
  const std::vector<double>& saved = results.released_dof_values;
  const std::uint64_t base = layout->node_dofs();
  // The length test keeps the loop below inside u: 28 node DOFs and 2 saved values need exactly 30
  // entries.
  if (saved.empty() || results.released_dof_fingerprint != layout->fingerprint() ||
      base + saved.size() != static_cast<std::uint64_t>(u.size())) {
    return;
  }
  for (std::size_t i = 0; i < saved.size(); ++i) u(static_cast<Eigen::Index>(base + i)) = saved[i];
}


dof_layout::LookupMaps build_lookup_maps(const KELD& doc) { return dof_layout::lookup_maps(doc.model); }

dof_layout::RecordMap<Node> node_map(const KELD& doc) { return dof_layout::nodes_by_id(doc.model); }

dof_layout::AssemblyContext assembly_context(const KELD& doc) {
  return dof_layout::AssemblyContext(doc.model, cached_layout(doc));
}

namespace {

std::vector<std::uint32_t> sorted_node_ids(const Model& model) {
  std::vector<std::uint32_t> ids;
  ids.reserve(model.nodes.size());
  for (const Node& n : model.nodes) ids.push_back(n.id);
  std::sort(ids.begin(), ids.end());
  // Duplicates must go before first_gap counts along: 1, 2, 2, 3 would otherwise report 3 as
  // missing. It also lets validate_node_ids take the number of ids as the largest id.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// A walk over the sorted ids, so that a huge largest id costs nothing.
std::optional<std::uint32_t> first_gap(const std::vector<std::uint32_t>& sorted_ids) {
  std::uint32_t expected = 1;
  for (const std::uint32_t id : sorted_ids) {
    if (id == 0) continue;
    // Ids 1, 2, 4 reach 4 while 3 is expected, so 3 is returned.
    if (id != expected) return expected;
    ++expected;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> first_missing_node_id(const Model& model) { return first_gap(sorted_node_ids(model)); }

std::expected<void, std::string> validate_node_ids(const KELD& doc) {
  const Model& model = doc.model;
  const std::vector<std::uint32_t> ids = sorted_node_ids(model);

  // Tested before the gap search, which steps over 0 and would let it pass. The ids are sorted, so
  // a 0 can only be in front.
  if (!ids.empty() && ids.front() == 0) {
    return std::unexpected(std::string("Node ID 0 is invalid. Node IDs must be consecutive starting from 1."));
  }
  if (const std::optional<std::uint32_t> missing = first_gap(ids)) {
    return std::unexpected(fmt::format(kMissingNodeIdText, *missing));
  }

  // The ids are now exactly 1 ... largest.
  const std::uint64_t largest = ids.size();
  // With no gaps left, a range test replaces a lookup per node; in a model without nodes largest
  // is 0 and every reference fails.
  const auto present = [largest](std::uint32_t node) { return node >= 1 && node <= largest; };
  for (const Member& m : model.members) {
    for (const std::uint32_t node : {m.start_node_id, m.end_node_id}) {
      if (!present(node)) {
        return std::unexpected(fmt::format("Member {} references missing node ID {}.", m.id, node));
      }
    }
  }
  for (const PlateElement& p : model.plate_elements) {
    for (const std::uint32_t node : p.node_ids) {
      if (!present(node)) {
        return std::unexpected(fmt::format("Plate {} references missing node ID {}.", p.id, node));
      }
    }
  }
  return {};
}

std::expected<void, std::string> check_member_axes(const KELD& doc) {
  const dof_layout::RecordMap<Node> nodes = node_map(doc);
  const dof_layout::LookupMaps maps = dof_layout::lookup_maps(doc.model);
  for (const Member& m : doc.model.members) {
    // An eliminated link has no axes to build.
    if (m.member_type == MemberType::Cable ||
        (m.member_type == MemberType::Rigid && !solved_as_stand_in(doc, m, maps.hinges_by_id))) {
      continue;
    }
    const Vec3 start = m.work_point_start(nodes);
    const Vec3 end = m.work_point_end(nodes);
    // Comes before local_axes_error so that a bar without a usable chord is left to its stiffness,
    // which reports it in its own words.
    if (m.is_axial_only() && geometry::distance(start, end) < geometry::kMinimumChord) continue;
    if (std::optional<std::string> error = geometry::local_axes_error(m, start, end)) {
      return std::unexpected(std::move(*error));
    }
  }
  return {};
}

}  // namespace keld::assembly
