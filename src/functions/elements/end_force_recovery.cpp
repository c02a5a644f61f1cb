/*
 * Recovers end forces by finding the displacement on the member's side of each hinge before
 * multiplying by the stiffness. recover_member_end_forces_local turns the problem into release
 * axes where a basis exists, then calls recover_in_release_axes. That lists the released DOFs,
 * sets up one equation for each, solves them with lu_solve and forms the forces from the full K.
 * The list and the block have a fixed capacity of fourteen, so neither needs the heap.
 */
#include "functions/elements/end_force_recovery.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include <spdlog/spdlog.h>

namespace keld::elements {

namespace hro = hinge_and_release_operations;

namespace {

// One DOF that can move apart from its node: its element index (0 to 13) and the spring joining
// the two sides, 0 for a free release.
struct Release {
  int dof = 0;
  double stiffness = 0.0;
};

// At most the fourteen DOFs of a member.
struct ReleaseList {
  std::array<Release, dofs::kElementDofs> items{};
  int size = 0;
};

// Must be called at most once per DOF: items has no bounds check, and a free DOF listed twice
// would give the block two equal rows. Held modes leave no entry.
void add_release(ReleaseList& list, int dof, const hro::AxisMode& mode) {
  switch (mode.kind) {
    case hro::AxisMode::Kind::Held:
      return;
    case hro::AxisMode::Kind::Released:
      list.items[static_cast<std::size_t>(list.size++)] = {dof, 0.0};
      return;
    case hro::AxisMode::Kind::Spring: {
      // NaN, negative and infinite springs carry nothing (an infinite one
      // would make the block non-finite; the global condensation frees it).
      const double k = std::isfinite(mode.stiffness) && mode.stiffness > 0.0 ? mode.stiffness : 0.0;
      // A spring reduced to 0 is still listed, so its DOF acts as free and not as held.
      list.items[static_cast<std::size_t>(list.size++)] = {dof, k};
      return;
    }
    case hro::AxisMode::Kind::NoCurve:
      break;
  }
  throw std::logic_error("an end mode of member recovery is NoCurve, which only a hinge curve answers");
}

// Component by component: start translation, start rotation, end
// translation, end rotation; then the two warping DOFs.
ReleaseList released(const hro::EndModes& modes) {
  // Component 1, for example, visits DOFs 1, 4, 8 and 11. The list order fixes only the row order
  // of the block, as results return through the stored dof.
  ReleaseList list;
  for (int c = 0; c < 3; ++c) {
    const auto i = static_cast<std::size_t>(c);
    add_release(list, c, modes.start_translations[i]);
    add_release(list, 3 + c, modes.start_rotations[i]);
    add_release(list, 7 + c, modes.end_translations[i]);
    add_release(list, 10 + c, modes.end_rotations[i]);
  }
  add_release(list, 6, modes.start_warping);
  add_release(list, 13, modes.end_warping);
  return list;
}

using Block = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, dofs::kElementDofs, dofs::kElementDofs>;
using BlockVector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, dofs::kElementDofs, 1>;

// Solves a x = b in place by LU with row pivoting; false (b unspecified) on
// an exactly zero pivot.
bool lu_solve(Block& a, BlockVector& b) {
  // Overwrites a while solving. With rows [4 2], [2 3] and b = (8, 8), the factor 0.5 leaves the
  // second row as [0 2] with 4, so x1 = 2 and x0 = (8 − 2·2) / 4 = 1.
  const Eigen::Index n = a.rows();
  for (Eigen::Index col = 0; col < n; ++col) {
    Eigen::Index pivot = col;
    for (Eigen::Index r = col + 1; r < n; ++r) {
      if (std::abs(a(r, col)) > std::abs(a(pivot, col))) pivot = r;
    }
    // The pivot is the largest entry left in the column, so zero here means that the whole
    // remaining column is zero.
    if (a(pivot, col) == 0.0) return false;
    if (pivot != col) {
      a.row(pivot).swap(a.row(col));
      std::swap(b(pivot), b(col));
    }
    for (Eigen::Index r = col + 1; r < n; ++r) {
      const double factor = a(r, col) / a(col, col);
      if (factor == 0.0) continue;
      a.row(r).tail(n - col) -= factor * a.row(col).tail(n - col);
      b(r) -= factor * b(col);
    }
  }
  // Runs upwards because row r needs the solved values already stored in b below it.
  for (Eigen::Index r = n - 1; r >= 0; --r) {
    double sum = b(r);
    for (Eigen::Index c = r + 1; c < n; ++c) sum -= a(r, c) * b(c);
    b(r) = sum / a(r, r);
  }
  return true;
}

void warn_singular() {
  if (const std::shared_ptr<spdlog::logger> logger = spdlog::get(std::string(kRecoveryLogTarget))) {
    logger->warn("Semi-rigid recovery: (K_rr + diag(k)) is singular. Falling back to r = 0.");
  }
}

}  // namespace

dofs::Vector14 recover_in_release_axes(const dofs::Matrix14& k, const dofs::Vector14& u, const dofs::Vector14& f0,
                                       const hro::EndModes& modes, bool include_span_load) {
  const ReleaseList list = released(modes);
  if (list.size == 0) return k * u - f0;

  // With the released entries at 0, k_um holds only what the held DOFs' displacements cause;
  // keeping the node values there would count them as member displacements.
  dofs::Vector14 u_m = u;
  for (int i = 0; i < list.size; ++i) u_m(list.items[static_cast<std::size_t>(i)].dof) = 0.0;
  const dofs::Vector14 k_um = k * u_m;

  Block a(list.size, list.size);
  BlockVector b(list.size);
  // Row i states that member force equals spring force. With K_rr = 300, a spring of 100 and a
  // node displacement of 0.004 alone, a = 400 and b = 0.4 give x = 0.001; the member force
  // 300·0.001 = 0.3 matches the spring's 100·(0.004 − 0.001).
  for (int i = 0; i < list.size; ++i) {
    const Release& ri = list.items[static_cast<std::size_t>(i)];
    for (int j = 0; j < list.size; ++j) a(i, j) = k(ri.dof, list.items[static_cast<std::size_t>(j)].dof);
    a(i, i) += ri.stiffness;
    b(i) = ri.stiffness * u(ri.dof) - k_um(ri.dof);
    // With f0 included, a free release ends with zero force, since its row of K u_m equals f0.
    // Left out, that row of K u_m is 0 and the subtraction at the end leaves −f0 there.
    if (include_span_load) b(i) += f0(ri.dof);
  }
  if (lu_solve(a, b)) {
    for (int i = 0; i < list.size; ++i) u_m(list.items[static_cast<std::size_t>(i)].dof) = b(i);
  } else {
    warn_singular();  // the released entries of u_m stay 0
  }
  return k * u_m - f0;
}

dofs::Vector14 recover_member_end_forces_local(const dofs::Matrix14& k, const dofs::Vector14& u,
                                               const dofs::Vector14& f0, const hro::EndModes& modes,
                                               bool include_span_load, const hro::ReleaseFrames& frames,
                                               const Eigen::Matrix3d& rotation) {
  const std::optional<dofs::Matrix14> basis = hro::release_basis(frames, rotation);
  if (!basis) return recover_in_release_axes(k, u, f0, modes, include_span_load);
  const dofs::Matrix14& r = *basis;
  // The modes refer to release axes, so K, u and f0 must all be turned before the solve; turning
  // only some of them would mix two sets of axes.
  const dofs::Matrix14 k_r = r.transpose() * k * r;
  const dofs::Vector14 u_r = r.transpose() * u;
  const dofs::Vector14 f0_r = r.transpose() * f0;
  return r * recover_in_release_axes(k_r, u_r, f0_r, modes, include_span_load);
}

}  // namespace keld::elements
