#include "analysis/second_order/slack_ties.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include <Eigen/Eigenvalues>

#include "functions/dof_layout/node_dof_index.h"
#include "functions/sparse/linear_solvers.h"
#include "functions/sparse/sparse_cholesky.h"

namespace keld::second_order {
namespace {

// One slack member: its column of B and whether it engages when stretched
// (a tie, +1) or when shortened (a strut, -1).
struct SlackMember {
  Eigen::Index start = 0;  // first translation DOF of each end
  Eigen::Index end = 0;
  Eigen::Vector3d scaled_axis;  // √(EA/L) times the unit axis, start to end
  double engages_on = 1.0;
};

std::vector<SlackMember> slack_members(const KELD& model, const dof_layout::AssemblyContext& context,
                                       const assembly::ActiveMap& active, const Eigen::VectorXd& u) {
  std::vector<SlackMember> out;
  const auto n = static_cast<std::uint64_t>(u.size());
  for (const Member& m : model.model.members) {
    if (m.member_type != MemberType::Tension && m.member_type != MemberType::Compression) continue;
    const auto engaged = active.find(m.id);
    if (engaged == active.end() || engaged->second || !m.section) continue;
    const elements::SectionProperties* props = context.section_properties(*m.section, m.mirror);
    const auto a = context.nodes_by_id.find(m.start_node_id);
    const auto b = context.nodes_by_id.find(m.end_node_id);
    const auto start = dof_layout::node_dofs_within(m.start_node_id, n);
    const auto end = dof_layout::node_dofs_within(m.end_node_id, n);
    if (props == nullptr || a == context.nodes_by_id.end() || b == context.nodes_by_id.end() || !start || !end)
      continue;
    const Eigen::Vector3d p0(a->second->x, a->second->y, a->second->z);
    const Eigen::Vector3d p1(b->second->x, b->second->y, b->second->z);
    const double length = (p1 - p0).norm();
    const auto s = static_cast<Eigen::Index>(*start);
    const auto e = static_cast<Eigen::Index>(*end);
    const Eigen::Vector3d chord = p1 + u.segment<3>(e) - p0 - u.segment<3>(s);
    const double k = props->e_mod * props->area / length;
    if (!(length > 0.0) || !(chord.norm() > 0.0) || !(k > 0.0) || !std::isfinite(k)) continue;
    out.push_back({s, e, std::sqrt(k) * chord.normalized(),
                   m.member_type == MemberType::Tension ? 1.0 : -1.0});
  }
  return out;
}

}  // namespace

bool slack_members_hold_every_sway(const KELD& model, const dof_layout::AssemblyContext& context,
                                   const sparse::SparseMatrix& tangent, std::span<const std::uint64_t> constrained,
                                   const assembly::ActiveMap& active, const Eigen::VectorXd& u,
                                   const rigid_graph::RigidTransform* reduction) {
  const std::vector<SlackMember> slack = slack_members(model, context, active, u);
  if (slack.empty()) return false;
  const auto n = static_cast<Eigen::Index>(tangent.nrows());
  const auto r = static_cast<Eigen::Index>(slack.size());
  const std::unordered_set<std::uint64_t> held(constrained.begin(), constrained.end());

  // The columns of B, each a handful of entries: √(EA/L) times the axis at
  // the two ends' free translations (through Cᵀ on the reduced system).
  std::vector<std::vector<std::pair<Eigen::Index, double>>> columns(static_cast<std::size_t>(r));
  for (Eigen::Index t = 0; t < r; ++t) {
    const SlackMember& m = slack[static_cast<std::size_t>(t)];
    std::vector<std::pair<Eigen::Index, double>> full;
    for (Eigen::Index c = 0; c < 3; ++c) {
      full.emplace_back(m.start + c, -m.scaled_axis(c));
      full.emplace_back(m.end + c, m.scaled_axis(c));
    }
    if (reduction != nullptr) {
      std::vector<std::pair<Eigen::Index, double>> reduced;
      for (const auto& [i, bi] : full) {
        if (static_cast<std::uint64_t>(i) >= reduction->nrows()) continue;
        for (const rigid_graph::RigidTransform::Entry& e : reduction->row(static_cast<std::uint64_t>(i))) {
          const auto j = static_cast<Eigen::Index>(e.col);
          const auto same = std::ranges::find_if(reduced, [&](const auto& entry) { return entry.first == j; });
          if (same == reduced.end()) {
            reduced.emplace_back(j, bi * e.value);
          } else {
            same->second += bi * e.value;
          }
        }
      }
      full = std::move(reduced);
    }
    auto& column = columns[static_cast<std::size_t>(t)];
    for (const auto& [i, bi] : full) {
      if (i < n && !held.contains(static_cast<std::uint64_t>(i))) column.emplace_back(i, bi);
    }
  }

  // K_all = K + B Bᵀ, the held DOFs penalised as in the definiteness test.
  sparse::SparseAssembler extra(static_cast<std::size_t>(n));
  for (const auto& column : columns)
    for (const auto& [i, bi] : column)
      for (const auto& [j, bj] : column) extra.add(static_cast<std::size_t>(i), static_cast<std::size_t>(j), bi * bj);
  const sparse::SparseMatrix k_all =
      sparse::apply_penalty_to_k(sparse::sparse_add(tangent, extra.to_csc()), constrained);
  const sparse::SparseCholesky factor = sparse::SparseCholesky::prepare(k_all);
  if (factor.info() != sparse::SolverInfo::Success) return false;

  // G = Bᵀ K_all⁻¹ B, solved a block of columns at a time so that only a
  // block of dense n-vectors is held, however many members are slack.
  constexpr Eigen::Index kBlock = 64;
  Eigen::MatrixXd g(r, r);
  for (Eigen::Index first = 0; first < r; first += kBlock) {
    const Eigen::Index width = std::min(kBlock, r - first);
    Eigen::MatrixXd block = Eigen::MatrixXd::Zero(n, width);
    for (Eigen::Index k = 0; k < width; ++k)
      for (const auto& [i, bi] : columns[static_cast<std::size_t>(first + k)]) block(i, k) = bi;
    const std::optional<Eigen::MatrixXd> x = factor.solve(block);
    if (!x || !x->allFinite()) return false;
    for (Eigen::Index t = 0; t < r; ++t)
      for (Eigen::Index k = 0; k < width; ++k) {
        double sum = 0.0;
        for (const auto& [i, bi] : columns[static_cast<std::size_t>(t)]) sum += bi * (*x)(i, k);
        g(t, first + k) = sum;
      }
  }
  g = 0.5 * (g + g.transpose()).eval();
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(g);
  if (eigen.info() != Eigen::Success) return false;
  const double scale = std::max(eigen.eigenvalues().cwiseAbs().maxCoeff(), 1.0);
  constexpr double kTolerance = 1e-9;

  // The members a direction c leaves slack: those it does not stretch (a
  // tie) or shorten (a strut).
  const auto slack_under = [&](const Eigen::VectorXd& c) {
    const Eigen::VectorXd y = g * c;
    std::vector<bool> out(static_cast<std::size_t>(r));
    for (Eigen::Index t = 0; t < r; ++t)
      out[static_cast<std::size_t>(t)] = slack[static_cast<std::size_t>(t)].engages_on * y(t) <= 0.0;
    return out;
  };
  // With the members in `slack` lifted off, the energy of c is
  // cᵀ (G − G S G) c: its lowest eigenpair.
  const auto lowest = [&](const std::vector<bool>& lifted) {
    Eigen::MatrixXd gs = g;
    for (Eigen::Index t = 0; t < r; ++t)
      if (!lifted[static_cast<std::size_t>(t)]) gs.row(t).setZero();
    Eigen::MatrixXd m = g - g * gs;
    m = 0.5 * (m + m.transpose()).eval();
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> e(m);
    return std::pair{e.eigenvalues()(0), Eigen::VectorXd(e.eigenvectors().col(0))};
  };

  // From each direction of non-positive curvature of the tangent, either
  // way: the pattern of members it engages, then the softest direction of
  // that pattern, until the pattern holds its own softest direction (then
  // its energy decides) or the energy of the pattern is positive.
  for (Eigen::Index i = 0; i < r; ++i) {
    if (eigen.eigenvalues()(i) < 1.0 - kTolerance) continue;
    for (const double way : {1.0, -1.0}) {
      Eigen::VectorXd c = way * eigen.eigenvectors().col(i);
      bool settled = false;
      for (int pass = 0; pass < 32 && !settled; ++pass) {
        const std::vector<bool> lifted = slack_under(c);
        auto [energy, softest] = lowest(lifted);
        if (energy > kTolerance * scale) {
          settled = true;
          break;
        }
        // The sign of the softest direction that keeps the pattern, if any.
        const std::vector<bool> plus = slack_under(softest);
        const std::vector<bool> minus = slack_under(-softest);
        if (plus == lifted || minus == lifted) return false;
        c = softest;
      }
      if (!settled) return false;
    }
  }
  return true;
}

}  // namespace keld::second_order
