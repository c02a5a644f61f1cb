/*
 * Shares the total wrench of a rigid group, taken about its master, among the supports of the
 * group. The components the master does not hold form the equations, and the held components of
 * the other supports are the unknowns. Held moments are tried first, then forces and moments
 * together take up what is left. The master finally receives, in the components it holds, the
 * total less what the others carry.
 */
#include "functions/rigid_graph/group_reactions.h"

#include <algorithm>
#include <cstddef>

#include <Eigen/Geometry>
#include <Eigen/QR>

namespace keld::rigid_graph {

namespace {

// One held component of a non-master support, as a column of the group's
// balance: the wrench about the master of a unit reaction there.
struct HeldColumn {
  // Index into `others`; components 0 to 2 are forces and 3 to 5 moments.
  std::size_t support = 0;
  unsigned component = 0;
  Wrench wrench = Wrench::Zero();
};

// Minimum-norm least-squares y with a·y ≈ b.
Eigen::VectorXd min_norm_solve(const Eigen::MatrixXd& a, const Eigen::VectorXd& b) {
  if (a.cols() == 0 || a.rows() == 0) return Eigen::VectorXd::Zero(a.cols());
  return Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd>(a).solve(b);
}

}  // namespace

std::optional<GroupReactionShare> share_group_reaction(const Wrench& total, const HeldMask& master_holds,
                                                       std::span<const GroupSupport> others,
                                                       SharedComponents components) {
  std::vector<Eigen::Index> rows;
  for (unsigned c = 0; c < 6; ++c) {
    // With EveryFree a zero total is an equation as well, so the shares must cancel out there.
    // Otherwise a free component with a total of exactly zero is left out and does not constrain
    // them.
    if (!master_holds[c] && (components == SharedComponents::EveryFree || total(c) != 0.0)) rows.push_back(c);
  }
  if (rows.empty()) return std::nullopt;

  double size = 0.0;
  std::vector<HeldColumn> columns;
  for (std::size_t i = 0; i < others.size(); ++i) {
    const Eigen::Vector3d arm{others[i].arm[0], others[i].arm[1], others[i].arm[2]};
    size = std::max(size, arm.norm());
    for (unsigned c = 0; c < 6; ++c) {
      if (!others[i].holds[c]) continue;
      HeldColumn column{i, c, Wrench::Zero()};
      column.wrench(c) = 1.0;
      if (c < 3) {
        // A unit force also turns about the master: with the arm (2, 0, 0), a force along y gives
        // the moment (0, 0, 2).
        column.wrench.tail<3>() = arm.cross(Eigen::Vector3d::Unit(c));
        const std::optional<std::array<double, 3>>& undeformed = others[i].undeformed_arm;
        if (undeformed && master_holds[c]) {
          const Eigen::Vector3d lever =
              Eigen::Vector3d((*undeformed)[0], (*undeformed)[1], (*undeformed)[2]).cross(Eigen::Vector3d::Unit(c));
          for (int k = 0; k < 3; ++k) {
            // Drops a lever that exists only in the displaced position, when the master holds this
            // force component. With the arm (2, 0, 0.01) and undeformed (2, 0, 0), a force along y
            // keeps its moment 2 about z and loses the -0.01 about x.
            if (lever(k) == 0.0) column.wrench(3 + k) = 0.0;
          }
        }
      }
      columns.push_back(column);
    }
  }
  const auto on_rows = [&](const Wrench& full) {
    Eigen::VectorXd out(static_cast<Eigen::Index>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) out(static_cast<Eigen::Index>(i)) = full(rows[i]);
    return out;
  };
  const auto n_cols = static_cast<Eigen::Index>(columns.size());
  Eigen::MatrixXd a(static_cast<Eigen::Index>(rows.size()), n_cols);
  for (Eigen::Index j = 0; j < n_cols; ++j) a.col(j) = on_rows(columns[static_cast<std::size_t>(j)].wrench);
  const Eigen::VectorXd target = on_rows(total);

  // First the held moments about the axes the master lets go.
  Eigen::MatrixXd moments_only = a;
  for (Eigen::Index j = 0; j < n_cols; ++j) {
    // Zeroed rather than removed, so that column indices still match `columns`; the minimum-norm
    // solution gives such columns 0. Two supports holding the same free moment of 10 get 5 each.
    if (columns[static_cast<std::size_t>(j)].component < 3) moments_only.col(j).setZero();
  }
  Eigen::VectorXd y = min_norm_solve(moments_only, target);
  // Then whatever they cannot carry, by forces and moments together (the
  // first step's even split leaves only rounding, which is not spread).
  const Eigen::VectorXd rest = target - a * y;
  // A zero target leaves a zero rest, so the strict comparison skips this step.
  if (rest.norm() > 1e-12 * target.norm()) {
    // Forces and moments differ by a length, so a plain minimum norm would depend on the units.
    // Moment unknowns are therefore solved as moment divided by the largest arm and multiplied
    // back below: with an arm of 2, a solved 3 means a moment of 6.
    const double scale = size > 0.0 ? size : 1.0;
    Eigen::MatrixXd scaled = a;
    for (Eigen::Index j = 0; j < n_cols; ++j) {
      if (columns[static_cast<std::size_t>(j)].component >= 3) scaled.col(j) *= scale;
    }
    Eigen::VectorXd z = min_norm_solve(scaled, rest);
    for (Eigen::Index j = 0; j < n_cols; ++j) {
      if (columns[static_cast<std::size_t>(j)].component >= 3) z(j) *= scale;
    }
    y += z;
  }

  GroupReactionShare share;
  share.others.assign(others.size(), Wrench::Zero());
  Wrench carried = Wrench::Zero();
  for (Eigen::Index j = 0; j < n_cols; ++j) {
    const HeldColumn& column = columns[static_cast<std::size_t>(j)];
    // Summed over all six components, not just the solved rows, because the forces given to the
    // others also change the moments left to the master.
    carried += y(j) * column.wrench;
    share.others[column.support](column.component) = y(j);
  }
  for (unsigned c = 0; c < 6; ++c) {
    if (master_holds[c]) share.master(c) = total(c) - carried(c);
  }
  return share;
}

}  // namespace keld::rigid_graph
