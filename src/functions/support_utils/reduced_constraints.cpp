/*
 * Turns rows of the elimination map into constraints on a reduced system and builds the matrix
 * that holds them. A row read by constraint_row can be tested by detect_one_hot_constraint, whose
 * pivot is a reduced index of the kind ReducedConstraints::fixed lists. apply_reduced_constraints
 * and penalty_matrix share the same normalisation and the same row-adding step, so with equal
 * constraints and alpha their penalty terms agree. alpha is passed in, so penalty_alpha has to be
 * read before K_r is overwritten.
 */
#include "functions/support_utils/reduced_constraints.h"

#include <cmath>
#include <stdexcept>

namespace keld::support_utils {

namespace {

constexpr double kPenaltyFactor = 1000.0;

}  // namespace

ConstraintRow constraint_row(const ReductionMatrix& c, std::uint64_t full_dof) {
  if (full_dof >= c.nrows()) throw std::out_of_range("Constraint row outside the reduction matrix.");
  ConstraintRow row;
  for (const rigid_graph::RigidTransform::Entry& e : c.row(full_dof)) {
    if (e.value != 0.0) row.emplace_back(static_cast<std::size_t>(e.col), e.value);
  }
  return row;
}

// With the default share 0.05, the row (2, 1.0), (5, 0.04) gives 0.0016 ≤ 0.0025 and returns index
// 2, while 0.06 in place of 0.04 gives 0.0036 and returns nothing. An empty or all-zero row leaves
// m at 0 and also returns nothing.
std::optional<std::size_t> detect_one_hot_constraint(std::span<const std::pair<std::size_t, double>> row,
                                                     double share) {
  std::size_t pivot_position = 0;
  double m = 0.0;
  for (std::size_t t = 0; t < row.size(); ++t) {
    // The strict comparison keeps the first of equal entries, and a NaN never becomes the pivot
    // because it compares false.
    if (std::fabs(row[t].second) > m) {
      m = std::fabs(row[t].second);
      pivot_position = t;
    }
  }
  if (m == 0.0) return std::nullopt;
  double others = 0.0;
  for (std::size_t t = 0; t < row.size(); ++t) {
    if (t != pivot_position) others += row[t].second * row[t].second;
  }
  // Both sides are squared, so no root is needed. A NaN among the other entries makes the test
  // false, and the row is not taken as one-hot.
  if (others <= m * m * (share * share)) return row[pivot_position].first;
  return std::nullopt;
}

double penalty_alpha(const sparse::SparseMatrix& k_r) {
  if (k_r.nrows() == 0) return kPenaltyFactor;
  const double d_max = sparse::sparse_max_abs_diagonal(k_r);
  // The fallback to 1.0 keeps alpha positive for a matrix with an empty diagonal. A largest
  // diagonal of 2e8 gives 2e11.
  return kPenaltyFactor * (d_max > 0.0 ? d_max : 1.0);
}

namespace {

// Each penalty row on the variables not fixed, normalised (ĉ); rows left
// with no entry dropped.
std::vector<ConstraintRow> normalised_penalty_rows(std::size_t n, const ReducedConstraints& constraints,
                                                   std::vector<char>& fixed) {
  fixed.assign(n, 0);
  for (std::size_t i : constraints.fixed) {
    if (i >= n) throw std::out_of_range("Constrained reduced index outside the system.");
    fixed[i] = 1;
  }
  std::vector<ConstraintRow> scaled;
  scaled.reserve(constraints.penalty_rows.size());
  for (const ConstraintRow& row : constraints.penalty_rows) {
    ConstraintRow kept;
    double norm2 = 0.0;
    for (const auto& [j, v] : row) {
      if (j >= n) throw std::out_of_range("Constraint row index outside the system.");
      // Needs the complete `fixed` mask, which is why the loop above runs first. A NaN coefficient
      // passes this test, since it is not equal to zero.
      if (fixed[j] != 0 || v == 0.0) continue;
      kept.emplace_back(j, v);
      norm2 += v * v;
    }
    // A NaN coefficient is carried into K_r, so that the solve reports a
    // non-finite result instead of silently dropping the constraint.
    if (kept.empty() || !(norm2 > 0.0 || std::isnan(norm2))) continue;
    const double g = 1.0 / std::sqrt(norm2);
    // Unit length makes the penalty independent of how the row was scaled: (3, 4) has norm2 = 25
    // and becomes (0.6, 0.8).
    for (auto& entry : kept) entry.second *= g;
    scaled.push_back(std::move(kept));
  }
  return scaled;
}

void add_penalty_rows(sparse::SparseAssembler& assembler, const std::vector<ConstraintRow>& scaled, double alpha) {
  for (const ConstraintRow& row : scaled) {
    for (const auto& [j, cj] : row) {
      // Running over all ordered pairs adds (j, k) and (k, j) alike, which keeps the matrix
      // symmetric. These positions may already hold stiffness, so the terms have to sum.
      for (const auto& [k, ck] : row) assembler.add(j, k, alpha * cj * ck);
    }
  }
}

std::size_t penalty_entries(const std::vector<ConstraintRow>& scaled) {
  std::size_t extra = 0;
  for (const ConstraintRow& row : scaled) extra += row.size() * row.size();
  return extra;
}

}  // namespace

void apply_reduced_constraints(sparse::SparseMatrix& k_r, Eigen::Ref<Eigen::VectorXd> f_r,
                               const ReducedConstraints& constraints, double alpha) {
  const std::size_t n = k_r.nrows();
  if (static_cast<std::size_t>(f_r.size()) != n) throw std::out_of_range("Reduced load vector size mismatch.");
  std::vector<char> fixed;
  const std::vector<ConstraintRow> scaled = normalised_penalty_rows(n, constraints, fixed);

  sparse::SparseAssembler assembler = sparse::SparseAssembler::with_capacity(n, k_r.nnz() + penalty_entries(scaled) + n);
  for (std::size_t col = 0; col < n; ++col) {
    if (fixed[col] != 0) continue;
    const auto rows = k_r.col_rows(col);
    const auto values = k_r.col_values(col);
    for (std::size_t t = 0; t < rows.size(); ++t) {
      // Dropping the column needs no correction of f_r, because the variable's prescribed value is
      // zero.
      if (fixed[rows[t]] == 0) assembler.add(rows[t], col, values[t]);
    }
  }
  add_penalty_rows(assembler, scaled, alpha);
  for (std::size_t i = 0; i < n; ++i) {
    if (fixed[i] == 0) continue;
    // The unit diagonal is the only entry left in this row and column, since the penalty rows were
    // stripped of fixed variables; without it the matrix would be singular.
    assembler.add(i, i, 1.0);
    f_r[static_cast<Eigen::Index>(i)] = 0.0;
  }
  k_r = assembler.to_csc();
}

std::optional<sparse::SparseMatrix> penalty_matrix(std::size_t n, const ReducedConstraints& constraints, double alpha) {
  std::vector<char> fixed;
  const std::vector<ConstraintRow> scaled = normalised_penalty_rows(n, constraints, fixed);
  if (scaled.empty()) return std::nullopt;
  sparse::SparseAssembler assembler = sparse::SparseAssembler::with_capacity(n, penalty_entries(scaled));
  add_penalty_rows(assembler, scaled, alpha);
  return assembler.to_csc();
}

void constrain_single_dof(sparse::SparseMatrix& k_r, Eigen::Ref<Eigen::VectorXd> f_r, std::size_t i) {
  if (i >= k_r.nrows() || static_cast<Eigen::Index>(i) >= f_r.size()) {
    throw std::out_of_range("Constrained reduced index outside the system.");
  }
  // With no penalty rows the alpha of 0.0 is never used.
  apply_reduced_constraints(k_r, f_r, ReducedConstraints{{i}, {}}, 0.0);
}

}  // namespace keld::support_utils
