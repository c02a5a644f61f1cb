#include "functions/dof_layout/node_dof_index.h"
#include "functions/rigid_graph/rigid_elimination.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "functions/parallel/thread_pool.h"

namespace keld::rigid_graph {

namespace {

constexpr const char* kOutOfBounds = "Matrix index out of bounds.";

using Mask = std::array<bool, 7>;

}  // namespace

std::uint64_t node_base(std::uint32_t id, std::uint64_t n_full) {
  if (const std::optional<std::uint64_t> base = dof_layout::node_dofs_within(id, n_full)) return *base;
  throw std::logic_error(kOutOfBounds);
}

TransferMatrix rigid_map_c(const std::array<double, 3>& r) {
  const auto [rx, ry, rz] = r;
  TransferMatrix t = TransferMatrix::Identity();
  // Translation of the child from the parent's rotation: θ × r.
  t(0, 4) = rz;
  t(0, 5) = -ry;
  t(1, 3) = -rz;
  t(1, 5) = rx;
  t(2, 3) = ry;
  t(2, 4) = -rx;
  return t;
}

RigidTransform RigidTransform::identity(std::uint64_t n) {
  RigidTransform c;
  c.nrows_ = n;
  c.ncols_ = n;
  c.identity_ = true;
  c.col_ptr_.resize(n + 1);
  c.row_indices_.resize(n);
  c.values_.assign(n, 1.0);
  c.row_ptr_.resize(n + 1);
  c.row_entries_.resize(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    c.col_ptr_[i + 1] = i + 1;
    c.row_ptr_[i + 1] = i + 1;
    c.row_indices_[i] = i;
    c.row_entries_[i] = {i, 1.0};
  }
  return c;
}

RigidTransform RigidTransform::from_rows(std::uint64_t n_cols, const std::vector<std::vector<Entry>>& rows) {
  RigidTransform c;
  c.nrows_ = rows.size();
  c.ncols_ = n_cols;
  c.row_ptr_.assign(1, 0);
  c.row_ptr_.reserve(rows.size() + 1);
  std::vector<std::uint64_t> per_col(n_cols, 0);
  std::size_t count = 0;
  for (const auto& row : rows) count += row.size();
  c.row_entries_.reserve(count);
  for (const auto& row : rows) {
    const std::size_t first = c.row_entries_.size();
    c.row_entries_.insert(c.row_entries_.end(), row.begin(), row.end());
    const auto sorted = std::span<Entry>(c.row_entries_).subspan(first);
    std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.col < b.col; });
    for (std::size_t p = 0; p < sorted.size(); ++p) {
      if (sorted[p].col >= n_cols || (p > 0 && sorted[p].col == sorted[p - 1].col)) {
        throw std::logic_error(kOutOfBounds);
      }
      ++per_col[sorted[p].col];
    }
    c.row_ptr_.push_back(c.row_entries_.size());
  }
  c.col_ptr_.assign(n_cols + 1, 0);
  for (std::uint64_t j = 0; j < n_cols; ++j) c.col_ptr_[j + 1] = c.col_ptr_[j] + per_col[j];
  c.row_indices_.resize(c.row_entries_.size());
  c.values_.resize(c.row_entries_.size());
  std::vector<std::uint64_t> next(c.col_ptr_.begin(), c.col_ptr_.end() - 1);
  // Rows in ascending order, so each column's rows ascend.
  for (std::uint64_t i = 0; i < c.nrows_; ++i) {
    for (const Entry& e : c.row(i)) {
      const std::uint64_t p = next[e.col]++;
      c.row_indices_[p] = i;
      c.values_[p] = e.value;
    }
  }
  return c;
}

sparse::SparseMatrix RigidTransform::congruence(const sparse::SparseMatrix& k) const {
  if (k.nrows() != nrows_ || k.ncols() != nrows_) {
    throw std::invalid_argument("RigidTransform::congruence: K has " + std::to_string(k.nrows()) + " rows, C " +
                                std::to_string(nrows_));
  }
  if (identity_) return k;

  // Column b of Cᵀ K C sums, over the entries C(j, b) of C's column b and the
  // stored K(i, j) of K's column j, C(i, a) K(i, j) C(j, b) into row a. Each
  // reduced column is an independent task that sums each row's
  // contributions in the order it meets them, so the result does not
  // depend on scheduling. A column that takes a whole floor of links (the
  // floor's centre) meets as many contributions as the floor has entries:
  // they are summed in place, by row, and only the rows are sorted.
  struct Contribution {
    std::uint64_t row;
    double value;
  };
  std::vector<std::vector<Contribution>> columns(ncols_);
  parallel::parallel_for(ncols_, [&](std::size_t b) {
    // Per worker: the sum of each row met so far in this column, and
    // whether it was met (a sum may be zero or NaN), cleared row by row.
    thread_local std::vector<double> sum;
    thread_local std::vector<char> met;
    thread_local std::vector<std::uint64_t> rows_met;
    if (sum.size() < ncols_) {
      sum.assign(ncols_, 0.0);
      met.assign(ncols_, 0);
    }
    rows_met.clear();
    // Cleared however the task ends, so that a later call starts clean.
    struct Unmark {
      ~Unmark() {
        for (const std::uint64_t a : rows_met) met[a] = 0;
      }
    } unmark;
    for (std::uint64_t p = col_ptr_[b]; p < col_ptr_[b + 1]; ++p) {
      const std::uint64_t j = row_indices_[p];
      const double cb = values_[p];
      const auto rows = k.col_rows(j);
      const auto vals = k.col_values(j);
      for (std::size_t q = 0; q < rows.size(); ++q) {
        const double kc = vals[q] * cb;
        for (const Entry& e : row(rows[q])) {
          const double value = e.value * kc;
          if (met[e.col] == 0) {
            rows_met.push_back(e.col);
            met[e.col] = 1;
            sum[e.col] = value;
          } else {
            sum[e.col] += value;
          }
        }
      }
    }
    std::sort(rows_met.begin(), rows_met.end());
    std::vector<Contribution>& out = columns[b];
    out.reserve(rows_met.size());
    for (const std::uint64_t a : rows_met) out.push_back({a, sum[a]});
  });

  std::size_t count = 0;
  for (const auto& col : columns) count += col.size();
  sparse::SparseAssembler assembler = sparse::SparseAssembler::with_capacity(ncols_, count);
  for (std::uint64_t b = 0; b < ncols_; ++b) {
    for (const Contribution& t : columns[b]) assembler.add(t.row, b, t.value);
    std::vector<Contribution>().swap(columns[b]);
  }
  return assembler.to_csc();
}

Eigen::MatrixXd RigidTransform::transpose_times(const Eigen::MatrixXd& f) const {
  if (static_cast<std::uint64_t>(f.rows()) != nrows_) {
    throw std::invalid_argument("RigidTransform::transpose_times: F has " + std::to_string(f.rows()) + " rows, C " +
                                std::to_string(nrows_));
  }
  if (identity_) return f;
  Eigen::MatrixXd out = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(ncols_), f.cols());
  parallel::parallel_for(static_cast<std::size_t>(f.cols()), [&](std::size_t c) {
    const auto col = static_cast<Eigen::Index>(c);
    for (std::uint64_t i = 0; i < nrows_; ++i) {
      const double fi = f(static_cast<Eigen::Index>(i), col);
      for (const Entry& e : row(i)) out(static_cast<Eigen::Index>(e.col), col) += e.value * fi;
    }
  });
  return out;
}

Eigen::MatrixXd RigidTransform::times(const Eigen::MatrixXd& u) const {
  if (static_cast<std::uint64_t>(u.rows()) != ncols_) {
    throw std::invalid_argument("RigidTransform::times: U has " + std::to_string(u.rows()) + " rows, C " +
                                std::to_string(ncols_) + " columns");
  }
  if (identity_) return u;
  Eigen::MatrixXd out = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(nrows_), u.cols());
  parallel::parallel_for(static_cast<std::size_t>(u.cols()), [&](std::size_t c) {
    const auto col = static_cast<Eigen::Index>(c);
    for (std::uint64_t i = 0; i < nrows_; ++i) {
      double sum = 0.0;
      for (const Entry& e : row(i)) sum += e.value * u(static_cast<Eigen::Index>(e.col), col);
      out(static_cast<Eigen::Index>(i), col) = sum;
    }
  });
  return out;
}

RigidElimination identity_elimination(std::uint64_t n_full) {
  RigidElimination e;
  e.C = RigidTransform::identity(n_full);
  e.full_to_reduced.reserve(n_full);
  for (std::uint64_t i = 0; i < n_full; ++i) e.full_to_reduced.emplace(i, i);
  return e;
}

RigidElimination build_elimination(const RigidGraph& graph, std::span<const std::uint32_t> node_ids,
                                   std::uint64_t n_full, std::span<const std::uint64_t> zero_energy,
                                   LinkForcesWork work) {
  std::vector<std::uint8_t> is_zero(n_full, 0);
  for (std::uint64_t z : zero_energy) {
    if (z >= n_full) throw std::logic_error(kOutOfBounds);
    is_zero[z] = 1;
  }

  // Every slave DOF follows its parent.
  std::vector<std::uint8_t> eliminated(n_full, 0);
  for (const RigidEdge& e : graph.edges) {
    const std::uint64_t child = node_base(e.child, n_full);
    // The parent's DOFs are checked to lie inside the vector too.
    static_cast<void>(node_base(e.parent, n_full));
    for (int k = 0; k < 7; ++k) eliminated[child + k] = 1;
  }

  // Active masks: a DOF of a group node is active when it carries
  // stiffness, support or load itself. A slave follows its master through
  // the lever between them (T of that lever), so its active DOFs make active
  // the master DOFs they depend on: the same as passing them parent by
  // parent along the chain, except where levers cancel along it (their sum
  // is round-off, no arm).
  const auto levers = graph.master_levers();
  std::unordered_map<std::uint32_t, Mask, base::SeededHash<std::uint32_t>> masks;
  const auto mask_of = [&](std::uint32_t node) -> Mask& {
    auto [it, fresh] = masks.try_emplace(node);
    if (fresh) {
      const std::uint64_t base = node_base(node, n_full);
      for (int k = 0; k < 7; ++k) it->second[k] = is_zero[base + k] == 0;
    }
    return it->second;
  };
  for (const RigidEdge& e : graph.edges) {
    const MasterLever& lever = levers.at(e.child);
    const Mask child = mask_of(e.child);
    const TransferMatrix t = rigid_map_c(lever.r);
    Mask& master = mask_of(lever.master);
    for (int d = 0; d < 7; ++d) {
      if (!child[d]) continue;
      for (int k = 0; k < 7; ++k) {
        if (t(d, k) != 0.0) master[k] = true;
      }
    }
  }

  // A link carries the forces of the translations beyond it (loaded,
  // stiffened or supported anywhere in its subtree); along it they work on
  // the group's turns across it, which move its far end.
  if (work == LinkForcesWork::OnTurnsAcross) {
    std::unordered_map<std::uint32_t, bool, base::SeededHash<std::uint32_t>> carries;
    for (auto it = graph.edges.rbegin(); it != graph.edges.rend(); ++it) {
      const Mask& child = mask_of(it->child);
      bool& beyond = carries[it->child];
      beyond = beyond || child[0] || child[1] || child[2];
      if (beyond) carries[it->parent] = true;
    }
    for (const RigidEdge& e : graph.edges) {
      if (!carries[e.child]) continue;
      const TransferMatrix t = rigid_map_c(e.r);
      Mask& master = mask_of(levers.at(e.child).master);
      for (int k = 3; k < 6; ++k) {
        if (t(0, k) != 0.0 || t(1, k) != 0.0 || t(2, k) != 0.0) master[k] = true;
      }
    }
  }

  // Zero-energy DOFs that no active DOF needs are dropped: held at zero.
  for (std::uint64_t z : zero_energy) {
    const auto node = static_cast<std::uint32_t>(z / 7 + 1);
    const auto it = masks.find(node);
    if (it == masks.end() || !it->second[z % 7]) eliminated[z] = 1;
  }

  // Retained DOFs, numbered in node list order.
  RigidElimination out;
  std::vector<std::vector<RigidTransform::Entry>> rows(n_full);
  std::uint64_t n_red = 0;
  for (std::uint32_t id : node_ids) {
    const std::uint64_t base = node_base(id, n_full);
    for (std::uint64_t d = base; d < base + 7; ++d) {
      if (eliminated[d] || !rows[d].empty()) continue;
      out.full_to_reduced.emplace(d, n_red);
      rows[d] = {{n_red, 1.0}};
      ++n_red;
    }
  }

  // Slave rows from their master's rows (a unit row, or empty for a
  // dropped DOF) through the lever between them, summed over the master
  // components in ascending order.
  for (const RigidEdge& e : graph.edges) {
    const MasterLever& lever = levers.at(e.child);
    const std::uint64_t child = node_base(e.child, n_full);
    const std::uint64_t master = node_base(lever.master, n_full);
    const TransferMatrix t = rigid_map_c(lever.r);
    for (int d = 0; d < 7; ++d) {
      std::vector<RigidTransform::Entry>& row = rows[child + d];
      for (int k = 0; k < 7; ++k) {
        const double tk = t(d, k);
        if (tk == 0.0) continue;
        for (const RigidTransform::Entry& p : rows[master + k]) row.push_back({p.col, tk * p.value});
      }
    }
  }

  out.C = RigidTransform::from_rows(n_red, rows);
  return out;
}

}  // namespace keld::rigid_graph
