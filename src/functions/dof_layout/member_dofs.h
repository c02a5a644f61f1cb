#pragma once
// The map between a member's fourteen element DOFs and the global DOFs.
//
// Element DOF order: functions/dofs/element_dofs.h, in global axes here.
//
// Two forms. `Direct`: element DOF e is global DOF d[e] (the common case, a
// fixed array, no heap). `Mapped`: element DOF e is the combination
// sum_col T(e, col) * u[globals[col]], used for member ends whose scissor
// hinge releases along user axes. With u_e the element values and u_g the
// values at `globals`, u_e = T u_g; forces go back as T^T f and matrices as
// T^T K T.
//
// Indices beyond the vector or matrix passed in are caller errors and throw
// std::out_of_range; nothing is ever read or written out of bounds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include <Eigen/Core>

#include "functions/dofs/element_dofs.h"
#include "functions/sparse/sparse_matrix.h"
#include "models/plates/plate_element.h"

namespace keld::dof_layout {

using ElementDofs = std::array<std::uint64_t, 14>;

struct DofMap {
  // Every global DOF any element DOF uses: ascending, no repeats (m entries).
  std::vector<std::uint64_t> globals;
  // T, 14 x m: row e holds the coefficients of element DOF e over `globals`.
  Eigen::Matrix<double, 14, Eigen::Dynamic> matrix;

  bool operator==(const DofMap& other) const {
    return globals == other.globals && matrix.cols() == other.matrix.cols() && matrix == other.matrix;
  }
};

class MemberDofs {
 public:
  [[nodiscard]] static MemberDofs direct(const ElementDofs& dofs) { return MemberDofs(dofs); }
  // Throws std::logic_error unless `globals` is ascending without repeats
  // and matches the matrix's column count.
  [[nodiscard]] static MemberDofs mapped(DofMap map);

  [[nodiscard]] bool is_direct() const { return std::holds_alternative<ElementDofs>(form_); }
  // The fourteen indices of a `Direct` map; null for `Mapped`.
  [[nodiscard]] const ElementDofs* direct_dofs() const { return std::get_if<ElementDofs>(&form_); }
  // The map of a `Mapped` form; null for `Direct`.
  [[nodiscard]] const DofMap* dof_map() const { return std::get_if<DofMap>(&form_); }

  // The member's element values out of the global vector u.
  [[nodiscard]] dofs::Vector14 gather(const Eigen::Ref<const Eigen::VectorXd>& u) const;

  // F += the element force vector f, taken to the global DOFs (T^T f for a
  // mapped form). A global index that occurs twice receives both values.
  void scatter_add(const dofs::Vector14& f, Eigen::Ref<Eigen::VectorXd> global) const;

  // Adds the element matrix k as triplets: `Direct` through
  // `assemble_element`; `Mapped` as the m x m matrix T^T k T, entry by
  // entry (a over rows, b inside) through `add`. Both drop exact zeros;
  // duplicates are summed when the assembler builds its matrix.
  void assemble(const dofs::Matrix14& k, sparse::SparseAssembler& assembler) const;

  // The same, but the entries between the global DOFs of one block are
  // stored even where they are 0.0: `blocks` numbers the element DOFs
  // (SparseAssembler::assemble_element); in the mapped form a global DOF
  // takes the block of the first element DOF in a block that depends on it.
  void assemble(const dofs::Matrix14& k, sparse::SparseAssembler& assembler,
                const std::array<std::uint8_t, 14>& blocks) const;

  // The dense twin of `assemble`: G(d[i], d[j]) += k(i, j) for all 196
  // entries (zeros included), or G += the congruence for a mapped form.
  void assemble_dense(const dofs::Matrix14& k, Eigen::Ref<Eigen::MatrixXd> global) const;

  // The fourteen d[e] in element order (repeats kept), or a copy of the
  // mapped form's `globals`.
  [[nodiscard]] std::vector<std::uint64_t> globals() const;

  // The global DOFs element DOF e (0 to 13) depends on: [d[e]], or the
  // `globals` whose coefficient in row e is not 0.0, ascending. Throws
  // std::out_of_range for e > 13.
  [[nodiscard]] std::vector<std::uint64_t> of_element_dof(std::size_t e) const;

  bool operator==(const MemberDofs&) const = default;

 private:
  explicit MemberDofs(const ElementDofs& dofs) : form_(dofs) {}
  explicit MemberDofs(DofMap map) : form_(std::move(map)) {}

  // T^T k T of the mapped form, m x m.
  [[nodiscard]] Eigen::MatrixXd congruence(const dofs::Matrix14& k) const;

  std::variant<ElementDofs, DofMap> form_;
};


// The fourteen values u[d[e]]: the gather of a `Direct` map.
[[nodiscard]] dofs::Vector14 gather(const Eigen::Ref<const Eigen::VectorXd>& u, const ElementDofs& dofs);


// The global DOFs of a plate element: the seven DOFs of each of its nodes,
// node-major (element DOF 7 i + c is component c of the plate's i-th node,
// global DOF 7 (id - 1) + c). Plate DOFs are always the nodes' own seven,
// never an extra DOF of a scissor hinge.
class PlateDofs {
 public:
  // Throws std::out_of_range for a node id 0, which owns no DOFs.
  explicit PlateDofs(const PlateElement& plate);

  [[nodiscard]] const std::vector<std::uint64_t>& globals() const { return globals_; }

  // The element values u[globals[e]] (7m entries). Throws std::out_of_range
  // when a DOF lies outside u.
  [[nodiscard]] Eigen::VectorXd gather(const Eigen::Ref<const Eigen::VectorXd>& u) const;

  // F[globals[e]] += f[e] in element order, zeros included. Throws
  // std::out_of_range when f has fewer than 7m entries or a DOF lies
  // outside F.
  void scatter_add(const Eigen::Ref<const Eigen::VectorXd>& f, Eigen::Ref<Eigen::VectorXd> global) const;

  // Adds the element matrix k (7m × 7m for m nodes, element DOF order as
  // above) as triplets, dropping exact zeros like `SparseAssembler::add`.
  // Throws std::out_of_range when k is smaller than 7m × 7m or a DOF lies
  // outside the assembler's matrix.
  void assemble(const Eigen::Ref<const Eigen::MatrixXd>& k, sparse::SparseAssembler& assembler) const;

 private:
  // Throws std::out_of_range unless every DOF lies below `size`.
  void check_globals(Eigen::Index size, const char* what) const;

  std::uint32_t plate_id_ = 0;
  std::vector<std::uint64_t> globals_;
};

}  // namespace keld::dof_layout
