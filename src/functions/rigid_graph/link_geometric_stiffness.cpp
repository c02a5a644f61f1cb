#include "functions/rigid_graph/link_geometric_stiffness.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>

#include "base/hashing.h"
#include "functions/dof_layout/node_dof_index.h"

namespace keld::rigid_graph {

namespace {

// What one node knows: its group, the resultant of the forces applied to
// the body at the nodes of its subtree, and whether a support lies there.
struct NodeSums {
  std::size_t group = 0;
  Eigen::Vector3d force = Eigen::Vector3d::Zero();
  bool supported = false;
};

std::uint64_t first_dof(std::uint32_t node, const Eigen::VectorXd& v) {
  if (const std::optional<std::uint64_t> base = dof_layout::node_dofs_within(node, static_cast<std::uint64_t>(v.size()))) {
    return *base;
  }
  throw std::out_of_range(fmt::format("Node {} lies outside a vector of {} entries.", node, v.size()));
}

}  // namespace

std::vector<LinkGeometricStiffness> link_geometric_stiffness(const RigidGraph& graph, const Eigen::VectorXd& imbalance,
                                                             double cut_off, const std::array<bool, 3>& suppressed) {
  std::vector<LinkGeometricStiffness> out;
  if (graph.edges.empty()) return out;

  std::unordered_map<std::uint32_t, NodeSums, base::SeededHash<std::uint32_t>> sums;
  sums.reserve(2 * graph.edges.size());
  const auto own = [&](std::uint32_t node, std::size_t group) {
    NodeSums s;
    s.group = group;
    s.force = imbalance.segment<3>(static_cast<Eigen::Index>(first_dof(node, imbalance)));
    return s;
  };
  for (std::size_t g = 0; g < graph.masters.size(); ++g) sums.emplace(graph.masters[g], own(graph.masters[g], g));
  for (const RigidEdge& e : graph.edges) sums.emplace(e.child, own(e.child, sums.at(e.parent).group));
  std::vector<std::size_t> group_supports(graph.masters.size(), 0);
  for (std::size_t g = 0; g < graph.group_supports.size(); ++g) {
    for (const std::uint32_t node : graph.group_supports[g]) {
      if (const auto it = sums.find(node); it != sums.end()) it->second.supported = true;
    }
    group_supports[g] = graph.group_supports[g].size();
  }
  // Subtree counts of supports, and subtree resultants, child before parent.
  std::unordered_map<std::uint32_t, std::size_t, base::SeededHash<std::uint32_t>> supports_below;
  supports_below.reserve(sums.size());
  for (const auto& [node, s] : sums) supports_below[node] = s.supported ? 1 : 0;
  for (auto it = graph.edges.rbegin(); it != graph.edges.rend(); ++it) {
    NodeSums& parent = sums.at(it->parent);
    parent.force += sums.at(it->child).force;
    supports_below[it->parent] += supports_below[it->child];
  }

  out.reserve(graph.edges.size());
  for (const RigidEdge& e : graph.edges) {
    const NodeSums& child = sums.at(e.child);
    const Eigen::Vector3d r{e.r[0], e.r[1], e.r[2]};
    const double length = r.norm();
    const Eigen::Vector3d axis = r / length;
    // The side of the link without a support is in balance with the link's
    // force alone: beyond it the forces of the subtree, on the master's side
    // the rest of the group's.
    double n = 0.0;
    const std::size_t below = supports_below.at(e.child);
    if (below == 0) {
      n = child.force.dot(axis);
    } else if (below == group_supports[child.group]) {
      const Eigen::Vector3d rest = sums.at(graph.masters[child.group]).force - child.force;
      n = -rest.dot(axis);
    } else {
      continue;
    }
    // A NaN force passes, so that it shows in the residual.
    if (std::abs(n) < cut_off) continue;

    Eigen::Matrix3d q = (n / length) * (Eigen::Matrix3d::Identity() - axis * axis.transpose());
    for (int k = 0; k < 3; ++k) {
      if (!suppressed[static_cast<std::size_t>(k)]) continue;
      q.row(k).setZero();
      q.col(k).setZero();
    }
    LinkGeometricStiffness link;
    link.parent_dof = first_dof(e.parent, imbalance);
    link.child_dof = first_dof(e.child, imbalance);
    link.axial_force = n;
    link.kg.topLeftCorner<3, 3>() = q;
    link.kg.bottomRightCorner<3, 3>() = q;
    link.kg.topRightCorner<3, 3>() = -q;
    link.kg.bottomLeftCorner<3, 3>() = -q;
    out.push_back(link);
  }
  return out;
}

void add_link_forces(const std::vector<LinkGeometricStiffness>& links, const Eigen::VectorXd& u, Eigen::VectorXd& f) {
  for (const LinkGeometricStiffness& link : links) {
    Eigen::Matrix<double, 6, 1> u_e;
    u_e.head<3>() = u.segment<3>(static_cast<Eigen::Index>(link.parent_dof));
    u_e.tail<3>() = u.segment<3>(static_cast<Eigen::Index>(link.child_dof));
    const Eigen::Matrix<double, 6, 1> f_e = link.kg * u_e;
    f.segment<3>(static_cast<Eigen::Index>(link.parent_dof)) += f_e.head<3>();
    f.segment<3>(static_cast<Eigen::Index>(link.child_dof)) += f_e.tail<3>();
  }
}

void assemble_links(const std::vector<LinkGeometricStiffness>& links, sparse::SparseAssembler& assembler) {
  for (const LinkGeometricStiffness& link : links) {
    for (int i = 0; i < 6; ++i) {
      const std::uint64_t row = (i < 3 ? link.parent_dof : link.child_dof) + static_cast<std::uint64_t>(i % 3);
      for (int j = 0; j < 6; ++j) {
        const std::uint64_t col = (j < 3 ? link.parent_dof : link.child_dof) + static_cast<std::uint64_t>(j % 3);
        assembler.add(row, col, link.kg(i, j));
      }
    }
  }
}

}  // namespace keld::rigid_graph
