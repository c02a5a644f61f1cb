#include "analysis/active_set/slack_correction.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>

#include "analysis/assembly/document_layout.h"
#include "functions/dof_layout/assembly_context.h"

namespace keld::active_set {

namespace {

// Eigenvalues of a member's switched-off stiffness kept, relative to its
// largest: the axial term, not the 1e-10 regularisation.
constexpr double kKeptEigenvalue = 1e-6;
// Right-hand sides per solve when the columns are computed.
constexpr Eigen::Index kSolveBlock = 64;
// The fixed point of the remainder stops when a step changes u by at most
// this much of its largest entry, and gives up after kMaxSteps steps or when
// a step is not at most half the one before.
constexpr double kSettled = 1e-12;
constexpr int kMaxSteps = 4;
constexpr std::string_view kContext = "the operator with every tie and strut engaged has no solution";

bool switches(const Member& m) {
  return m.member_type == MemberType::Tension || m.member_type == MemberType::Compression;
}

}  // namespace

std::expected<std::optional<SlackCorrection>, std::string> SlackCorrection::prepare(
    const KELD& doc, const constraints::SupportedSystem& system, const assembly::ActiveMap& engaged,
    std::size_t budget_bytes) {
  const auto n = static_cast<Eigen::Index>(system.number_of_dofs());
  std::vector<const Member*> bars;
  for (const Member& m : doc.model.members) {
    const auto it = engaged.find(m.id);
    if (switches(m) && (it == engaged.end() || it->second)) bars.push_back(&m);
  }
  if (bars.empty()) return std::optional<SlackCorrection>();
  std::ranges::sort(bars, {}, &Member::id);
  // Bars are rank one: the budget is checked on that before any stiffness
  // is built, and again on the columns found.
  const auto bytes = [&](std::size_t columns) { return columns * static_cast<std::size_t>(n) * sizeof(double); };
  if (bytes(bars.size()) > budget_bytes) return std::optional<SlackCorrection>();

  const dof_layout::AssemblyContext context = assembly::assembly_context(doc);
  assembly::ActiveMap off = engaged;
  SlackCorrection out;
  std::vector<std::vector<double>> element_columns;  // 14 values each
  std::vector<std::uint64_t> column_owner;
  for (const Member* m : bars) {
    auto on = assembly::member_element_stiffness(doc, *m, context, {.active = &engaged});
    if (!on) return std::unexpected(std::move(on.error()));
    off.insert_or_assign(m->id, false);
    auto slack = assembly::member_element_stiffness(doc, *m, context, {.active = &off});
    off.insert_or_assign(m->id, true);
    if (!slack) return std::unexpected(std::move(slack.error()));
    out.ids_.push_back(m->id);
    out.first_.push_back(out.b_.size());
    out.remainder_.emplace_back();
    if (!*on) continue;
    const dofs::Matrix14 taken = **on - (*slack ? **slack : dofs::Matrix14::Zero());
    const Eigen::SelfAdjointEigenSolver<dofs::Matrix14> eigen(taken);
    if (eigen.info() != Eigen::Success) return std::unexpected("the stiffness of a tie or strut has no eigenvalues");
    const double largest = eigen.eigenvalues().cwiseAbs().maxCoeff();
    if (!(largest > 0.0) || !std::isfinite(largest)) continue;
    const dof_layout::MemberDofs dofs = context.layout->member_dofs(*m);
    const std::vector<std::uint64_t> globals = dofs.globals();
    dofs::Matrix14 remainder = dofs::Matrix14::Zero();
    for (int i = 0; i < 14; ++i) {
      const double lambda = eigen.eigenvalues()(i);
      if (!(lambda > kKeptEigenvalue * largest)) {
        // Summed from the eigenpairs, not as T_e less the kept part, so that
        // it carries no cancellation of the large terms.
        remainder.noalias() += lambda * eigen.eigenvectors().col(i) * eigen.eigenvectors().col(i).transpose();
        continue;
      }
      const dofs::Vector14 v = std::sqrt(lambda) * eigen.eigenvectors().col(i);
      Eigen::VectorXd column = Eigen::VectorXd::Zero(n);
      dofs.scatter_add(v, column);
      SparseColumn entries;
      for (const std::uint64_t g : globals) {
        const auto row = static_cast<Eigen::Index>(g);
        if (column(row) != 0.0) entries.emplace_back(row, column(row));
        column(row) = 0.0;  // a repeated global index is taken once
      }
      out.b_.push_back(std::move(entries));
    }
    if (!remainder.isZero(0.0)) out.remainder_.back() = Remainder{dofs, remainder};
  }
  out.first_.push_back(out.b_.size());
  const auto r = static_cast<Eigen::Index>(out.b_.size());
  if (r == 0 || bytes(out.b_.size()) > budget_bytes) return std::optional<SlackCorrection>();

  // Z = S B, a block of columns at a time.
  out.z_.resize(n, r);
  for (Eigen::Index first = 0; first < r; first += kSolveBlock) {
    const Eigen::Index width = std::min(kSolveBlock, r - first);
    Eigen::MatrixXd block = Eigen::MatrixXd::Zero(n, width);
    for (Eigen::Index j = 0; j < width; ++j) {
      for (const auto& [row, value] : out.b_[static_cast<std::size_t>(first + j)]) block(row, j) = value;
    }
    auto solved = system.solve(block, kContext);
    if (!solved) return std::unexpected(std::move(solved.error()));
    out.z_.middleCols(first, width) = *solved;
  }
  out.g_.resize(r, r);
  for (Eigen::Index i = 0; i < r; ++i) {
    for (Eigen::Index j = 0; j < r; ++j) {
      double s = 0.0;
      for (const auto& [row, value] : out.b_[static_cast<std::size_t>(i)]) s += value * out.z_(row, j);
      out.g_(i, j) = s;
    }
  }
  // Bᵀ S B is symmetric; its two halves differ only by round-off.
  out.g_ = (0.5 * (out.g_ + out.g_.transpose())).eval();
  return std::optional<SlackCorrection>(std::move(out));
}

std::optional<Eigen::VectorXd> SlackCorrection::solve(const constraints::SupportedSystem& system,
                                                      const assembly::ActiveMap& active,
                                                      const Eigen::VectorXd& u_engaged) const {
  // The slack members, in id order whatever the map's order.
  std::vector<std::uint32_t> slack;
  for (const auto& [id, on] : active) {
    if (!on) slack.push_back(id);
  }
  if (slack.empty()) return u_engaged;
  std::ranges::sort(slack);
  std::vector<Eigen::Index> columns;
  std::vector<const Remainder*> remainders;
  for (const std::uint32_t id : slack) {
    const auto it = std::ranges::lower_bound(ids_, id);
    if (it == ids_.end() || *it != id) return std::nullopt;
    const auto i = static_cast<std::size_t>(it - ids_.begin());
    for (std::size_t c = first_[i]; c < first_[i + 1]; ++c) columns.push_back(static_cast<Eigen::Index>(c));
    if (remainder_[i]) remainders.push_back(&*remainder_[i]);
  }

  const auto m = static_cast<Eigen::Index>(columns.size());
  Eigen::MatrixXd c(m, m);
  Eigen::MatrixXd z_a(z_.rows(), m);
  for (Eigen::Index j = 0; j < m; ++j) {
    for (Eigen::Index i = 0; i < m; ++i) c(i, j) = -g_(columns[i], columns[j]);
    z_a.col(j) = z_.col(columns[j]);
  }
  const double scale = std::max(1.0, c.cwiseAbs().rowwise().sum().maxCoeff());
  c.diagonal().array() += 1.0;
  // C is symmetric positive definite exactly when M_A is. Its inverse,
  // measured against the size of the terms that formed it, bounds how much
  // of their round-off reaches u; a 1 × 1 C of a cancellation is caught
  // here too, where a condition number would be 1.
  const Eigen::LDLT<Eigen::MatrixXd> ldlt(c);
  if (ldlt.info() != Eigen::Success || !ldlt.isPositive()) return std::nullopt;
  const Eigen::MatrixXd c_inverse = ldlt.solve(Eigen::MatrixXd::Identity(m, m));
  const double amplification = c_inverse.cwiseAbs().rowwise().sum().maxCoeff() * scale;
  if (!(amplification <= kSlackCorrectionMaxAmplification)) return std::nullopt;

  // M_A⁻¹·x from s = S·x.
  const auto corrected = [&](const Eigen::VectorXd& s) {
    Eigen::VectorXd bs(m);
    for (Eigen::Index i = 0; i < m; ++i) {
      double sum = 0.0;
      for (const auto& [row, value] : b_[static_cast<std::size_t>(columns[i])]) sum += value * s(row);
      bs(i) = sum;
    }
    Eigen::VectorXd out = s;
    out.noalias() += z_a * (c_inverse * bs);
    return out;
  };
  const Eigen::VectorXd u0 = corrected(u_engaged);
  if (!u0.allFinite()) return std::nullopt;
  if (remainders.empty()) return u0;

  Eigen::VectorXd u = u0;
  double last_step = std::numeric_limits<double>::infinity();
  for (int step = 0; step < kMaxSteps; ++step) {
    Eigen::VectorXd eu = Eigen::VectorXd::Zero(u.size());
    for (const Remainder* r : remainders) r->dofs.scatter_add(r->e * r->dofs.gather(u), eu);
    auto s = system.solve(eu, "the slack correction's refinement has no solution");
    if (!s) return std::nullopt;
    Eigen::VectorXd next = u0 + corrected(s->col(0));
    if (!next.allFinite()) return std::nullopt;
    const double change = (next - u).cwiseAbs().maxCoeff();
    u = std::move(next);
    if (change <= kSettled * u.cwiseAbs().maxCoeff()) return u;
    if (!(change <= 0.5 * last_step)) return std::nullopt;
    last_step = change;
  }
  return std::nullopt;
}

}  // namespace keld::active_set
