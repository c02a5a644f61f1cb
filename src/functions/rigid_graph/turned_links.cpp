/*
 * Applies the rule that a slave follows its master at a finite rotation to displacements, to the
 * elimination matrix, to the stiffness and to forces. The graph is first flattened into a list of
 * base DOF indices and undeformed levers, and the other functions walk that list. Where a turned
 * arm is needed it comes from one helper, so the parts agree on the same rotation. Vectors are
 * full length; only the columns of the elimination matrix and the `fixed` list count reduced
 * coordinates. The reaction step needs the matrix already turned at the current state.
 */
#include "functions/rigid_graph/turned_links.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include <Eigen/QR>

#include "functions/dof_layout/node_dof_index.h"
#include "functions/geometry/corotational.h"

namespace keld::rigid_graph {

namespace {

// The offset + 3 and the segment lengths 3 and 4 below rely on each node's order: translations,
// rotations, warping.
constexpr Eigen::Index kStride = dof_layout::kNodeDofCount;

// The follower's lever turned by its master's rotation in u.
Eigen::Vector3d turned_arm(const Follower& f, const Eigen::VectorXd& u) {
  const auto master = static_cast<Eigen::Index>(f.master);
  return geometry::rotation_matrix_from_vector(u.segment<3>(master + 3)) * f.r;
}

}  // namespace

// The master is read from the lever, not from the edge, so a node far down a chain points straight
// at its group's master and carries the whole lever.
std::vector<Follower> followers(const RigidGraph& graph, std::uint64_t n_full) {
  const auto levers = graph.master_levers();
  std::vector<Follower> out;
  out.reserve(graph.edges.size());
  for (const RigidEdge& e : graph.edges) {
    const MasterLever& lever = levers.at(e.child);
    out.push_back(Follower{node_base(e.child, n_full), node_base(lever.master, n_full),
                           Eigen::Vector3d(lever.r[0], lever.r[1], lever.r[2])});
  }
  return out;
}

void follow_masters(std::span<const Follower> followers, Eigen::VectorXd& u) {
  for (const Follower& f : followers) {
    const auto slave = static_cast<Eigen::Index>(f.slave);
    const auto master = static_cast<Eigen::Index>(f.master);
    // Subtracting r leaves a displacement instead of a position. With r = (1, 0, 0) and the master
    // turned 90° about z, the arm is (0, 1, 0) and the slave moves by (−1, 1, 0) on top of the
    // master's translation.
    u.segment<3>(slave) = u.segment<3>(master) + turned_arm(f, u) - f.r;
    u.segment<4>(slave + 3) = u.segment<4>(master + 3);
  }
}

RigidElimination turned_elimination(const RigidElimination& elimination, std::span<const Follower> followers,
                                    const Eigen::VectorXd& u) {
  const std::uint64_t n_full = elimination.C.nrows();
  std::vector<std::vector<RigidTransform::Entry>> rows(n_full);
  // Seeded before the slave loop, which reads the masters' rows out of this same table.
  for (const auto& [full, reduced] : elimination.full_to_reduced) rows[full] = {{reduced, 1.0}};
  for (const Follower& f : followers) {
    const Eigen::Vector3d a = turned_arm(f, u);
    const TransferMatrix t = rigid_map_c({a.x(), a.y(), a.z()});
    for (Eigen::Index d = 0; d < kStride; ++d) {
      std::vector<RigidTransform::Entry>& row = rows[f.slave + static_cast<std::uint64_t>(d)];
      // Anything seeded for a slave goes, so that its motion comes from its master alone.
      row.clear();
      for (Eigen::Index k = 0; k < kStride; ++k) {
        const double tk = t(d, k);
        if (tk == 0.0) continue;
        // A dropped master DOF has an empty row, so its term vanishes from the slave's row as
        // well.
        for (const RigidTransform::Entry& p : rows[f.master + static_cast<std::uint64_t>(k)]) {
          row.push_back({p.col, tk * p.value});
        }
      }
    }
  }
  return RigidElimination{RigidTransform::from_rows(elimination.C.ncols(), rows), elimination.full_to_reduced};
}

void assemble_turned_link_stiffness(std::span<const Follower> followers, const Eigen::VectorXd& u,
                                    const Eigen::VectorXd& f, sparse::SparseAssembler& assembler) {
  for (const Follower& follower : followers) {
    const Eigen::Vector3d force = f.segment<3>(static_cast<Eigen::Index>(follower.slave));
    if (force.isZero(0.0)) continue;
    const Eigen::Vector3d a = turned_arm(follower, u);
    const Eigen::Matrix3d outer = a * force.transpose();
    // With a = (2, 0, 0) and F = (3, 0, 0) this gives diag(0, −6, −6): a turn about the link's own
    // axis adds nothing.
    const Eigen::Matrix3d k = 0.5 * (outer + outer.transpose()) - a.dot(force) * Eigen::Matrix3d::Identity();
    const std::uint64_t rotation = follower.master + 3;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) assembler.add(rotation + i, rotation + j, k(i, j));
    }
  }
}

void carry_held_slave_forces(std::span<const Follower> followers, const Eigen::VectorXd& u,
                             std::span<const std::uint64_t> held, Eigen::VectorXd& r) {
  if (held.empty()) return;
  for (const Follower& f : followers) {
    Eigen::Vector3d force = Eigen::Vector3d::Zero();
    bool any = false;
    for (int k = 0; k < 3; ++k) {
      const std::uint64_t dof = f.slave + static_cast<std::uint64_t>(k);
      if (!std::ranges::binary_search(held, dof)) continue;
      force(k) = r(static_cast<Eigen::Index>(dof));
      any = true;
    }
    if (!any) continue;
    const Eigen::Vector3d added = turned_arm(f, u) - f.r;
    // For the lever above and F = (0, 0, 5), the added arm (−1, 1, 0) gives the moment (5, 5, 0).
    r.segment<3>(static_cast<Eigen::Index>(f.master) + 3) += added.cross(force);
  }
}

void take_slave_reactions(std::span<const Follower> followers, const RigidElimination& turned,
                          std::span<const std::uint64_t> reacting, std::span<const std::uint64_t> fixed,
                          Eigen::VectorXd& r) {
  if (reacting.empty()) return;
  // The reacting DOFs of each master's slaves.
  std::map<std::uint64_t, std::vector<std::uint64_t>> by_master;
  for (const Follower& f : followers) {
    const auto first = std::ranges::lower_bound(reacting, f.slave);
    for (auto it = first; it != reacting.end() && *it < f.slave + static_cast<std::uint64_t>(kStride); ++it) {
      by_master[f.master].push_back(*it);
      // Cleared before g is formed, so that g is the imbalance without these forces and the solve
      // yields their full value.
      r(static_cast<Eigen::Index>(*it)) = 0.0;
    }
  }
  if (by_master.empty()) return;
  const Eigen::VectorXd g = turned.C.transpose_times(r);
  for (const auto& [master, dofs] : by_master) {
    // The coordinates the rows reach, those held directly left out.
    std::vector<std::uint64_t> columns;
    for (const std::uint64_t d : dofs) {
      for (const RigidTransform::Entry& e : turned.C.row(d)) {
        if (!std::ranges::binary_search(fixed, e.col)) columns.push_back(e.col);
      }
    }
    std::ranges::sort(columns);
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    // Every coordinate reached is held directly, so there is nothing to balance and the forces
    // stay zero.
    if (columns.empty()) continue;
    Eigen::MatrixXd b = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(columns.size()),
                                              static_cast<Eigen::Index>(dofs.size()));
    Eigen::VectorXd rhs(static_cast<Eigen::Index>(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i) rhs(static_cast<Eigen::Index>(i)) = -g(static_cast<Eigen::Index>(columns[i]));
    for (std::size_t k = 0; k < dofs.size(); ++k) {
      for (const RigidTransform::Entry& e : turned.C.row(dofs[k])) {
        const auto at = std::ranges::lower_bound(columns, e.col);
        if (at == columns.end() || *at != e.col) continue;
        b(at - columns.begin(), static_cast<Eigen::Index>(k)) = e.value;
      }
    }
    // Solves b·λ = −g with the smallest λ: two holds with equal unit rows facing a right side of
    // 10 take 5 each.
    const Eigen::VectorXd lambda = b.completeOrthogonalDecomposition().solve(rhs);
    for (std::size_t k = 0; k < dofs.size(); ++k) r(static_cast<Eigen::Index>(dofs[k])) = lambda(static_cast<Eigen::Index>(k));
  }
}

}  // namespace keld::rigid_graph
