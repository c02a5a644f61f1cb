#pragma once
// Rigid links as exact kinematic constraints: u = C u_r.
//
// Every slave node of a rigid group translates with its parent plus the
// parent's rotation times the lever arm, and rotates and warps with it. The
// transformation C maps a reduced set of retained DOFs to every DOF of the
// model; the system K u = f becomes K_r = Cᵀ K C, f_r = Cᵀ f on the retained
// DOFs, and a reduced solution expands back as u = C u_r.
//
// C is sparse: a retained DOF's row is a single 1.0, a slave translation's
// row combines at most three DOFs of its master (the translation and the two
// rotations across the lever arm), a slave rotation or warping row one, and a
// dropped DOF's row is empty. C is kept by columns (the layout of the
// engine's sparse matrices: 64-bit indices, ascending unique rows per column)
// and, for the row-wise products and for callers that read one DOF's
// constraint row, by rows as well. Nothing here ever forms a dense matrix of
// the model's size: K_r is sparse, assembled from the entries of K.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>

#include "base/hashing.h"
#include "functions/rigid_graph/rigid_graph.h"
#include "functions/sparse/sparse_matrix.h"

namespace keld::rigid_graph {

// T(r), 7 × 7: rows the child components, columns the parent components, in
// the order UX, UY, UZ, RX, RY, RZ, warping; u_child = u_parent + θ_parent × r,
// θ_child = θ_parent, warping_child = warping_parent.
using TransferMatrix = Eigen::Matrix<double, 7, 7>;
// The first of node `id`'s seven DOFs, when all seven lie below n_full;
// std::logic_error "Matrix index out of bounds." otherwise.
[[nodiscard]] std::uint64_t node_base(std::uint32_t id, std::uint64_t n_full);

[[nodiscard]] TransferMatrix rigid_map_c(const std::array<double, 3>& r);

// An n_rows × n_cols sparse matrix held both by columns and by rows.
class RigidTransform {
 public:
  // One stored entry of a row: its column and value.
  struct Entry {
    std::uint64_t col = 0;
    double value = 0.0;
    bool operator==(const Entry&) const = default;
  };

  RigidTransform() = default;
  // The n × n identity.
  [[nodiscard]] static RigidTransform identity(std::uint64_t n);
  // From the rows: rows[i] lists row i's entries, columns below n_cols and
  // unique within the row (std::logic_error otherwise).
  [[nodiscard]] static RigidTransform from_rows(std::uint64_t n_cols, const std::vector<std::vector<Entry>>& rows);

  [[nodiscard]] std::uint64_t nrows() const noexcept { return nrows_; }
  [[nodiscard]] std::uint64_t ncols() const noexcept { return ncols_; }
  [[nodiscard]] std::uint64_t nnz() const noexcept { return values_.size(); }
  // True for the square identity (nothing eliminated).
  [[nodiscard]] bool is_identity() const noexcept { return identity_; }

  // Compressed columns: the entries of column j at col_ptr[j] .. col_ptr[j+1]-1.
  [[nodiscard]] std::span<const std::uint64_t> col_ptr() const noexcept { return col_ptr_; }
  [[nodiscard]] std::span<const std::uint64_t> row_indices() const noexcept { return row_indices_; }
  [[nodiscard]] std::span<const double> values() const noexcept { return values_; }

  // The stored entries of row i, columns ascending (i < nrows, unchecked).
  [[nodiscard]] std::span<const Entry> row(std::uint64_t i) const noexcept {
    return std::span<const Entry>(row_entries_).subspan(row_ptr_[i], row_ptr_[i + 1] - row_ptr_[i]);
  }

  // Cᵀ K C, sparse n_cols × n_cols, for K n_rows × n_rows (used as stored;
  // std::invalid_argument for another size). The identity gives a copy of K.
  [[nodiscard]] sparse::SparseMatrix congruence(const sparse::SparseMatrix& k) const;
  // Cᵀ F for F with n_rows rows (any number of columns).
  [[nodiscard]] Eigen::MatrixXd transpose_times(const Eigen::MatrixXd& f) const;
  // C U for U with n_cols rows (any number of columns).
  [[nodiscard]] Eigen::MatrixXd times(const Eigen::MatrixXd& u) const;

  bool operator==(const RigidTransform&) const = default;

 private:
  std::uint64_t nrows_ = 0;
  std::uint64_t ncols_ = 0;
  bool identity_ = false;
  std::vector<std::uint64_t> col_ptr_ = {0};
  std::vector<std::uint64_t> row_indices_;
  std::vector<double> values_;
  std::vector<std::uint64_t> row_ptr_ = {0};
  std::vector<Entry> row_entries_;
};

// Full DOF index -> reduced index, for the retained DOFs.
using FullToReduced = std::unordered_map<std::uint64_t, std::uint64_t, base::SeededHash<std::uint64_t>>;

struct RigidElimination {
  // u = C u_r: n_full × n_red.
  RigidTransform C;
  // The retained DOFs; C holds exactly one 1.0 in a retained DOF's row, in
  // its reduced column.
  FullToReduced full_to_reduced;
};

// The elimination of all n_full DOFs: C the identity, every DOF retained.
[[nodiscard]] RigidElimination identity_elimination(std::uint64_t n_full);

// Whether the forces the links carry do work on their group's turns. In
// second order a force along a link works on the turns across it (it
// swings its far end): a link pinned at its foot and pushed along itself,
// whose far end nothing else reaches, leans with the stiffness −N·L that
// no elastic term gives, and dropping those turns would hold it upright.
enum class LinkForcesWork : std::uint8_t { No, OnTurnsAcross };

// The elimination from a rigid graph.
//   node_ids     the model's node ids in list order: retained DOFs are
//                numbered in this order, node by node, UX .. warping
//   n_full       the number of DOFs of the layout
//   zero_energy  the DOFs that nothing stiffens, supports or loads (any
//                order, repeats allowed)
// Every slave DOF is eliminated and follows its master through the lever
// between them (RigidGraph::master_levers: round-off is no lever, so a link
// whose ends differ across it only by round-off ties no translation to a
// rotation). A zero-energy DOF is
// dropped (held at zero, an empty row of C) unless a DOF of its rigid group
// that carries stiffness, support or load depends on it; with `work`
// OnTurnsAcross, also a turn of the group across a link beyond which some
// translation carries stiffness, support or load. DOFs after the node
// blocks are never retained (the extra DOFs of scissor hinges, which model
// validation refuses together with rigid links under this strategy, would be
// held at zero). A node whose DOFs do not lie below n_full (an id of 0 or
// above the layout's nodes), or a zero-energy DOF not below n_full, throws
// std::logic_error "Matrix index out of bounds.".
[[nodiscard]] RigidElimination build_elimination(const RigidGraph& graph, std::span<const std::uint32_t> node_ids,
                                                 std::uint64_t n_full, std::span<const std::uint64_t> zero_energy,
                                                 LinkForcesWork work = LinkForcesWork::No);

}  // namespace keld::rigid_graph
