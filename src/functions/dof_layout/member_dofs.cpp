/*
 * Carries element values, forces and stiffness matrices between a member's or plate's own DOF
 * order and the global vectors and matrices. The member operations branch on the stored form: a
 * direct map copies or adds by index, a mapped one multiplies by its coefficient matrix or the
 * transpose. Index checks come before any write, so a failed call leaves its target unchanged. For
 * mapped forms the check looks at the last index alone, which holds because MemberDofs::mapped
 * refuses lists that are not strictly ascending.
 */
#include "functions/dof_layout/member_dofs.h"
#include "functions/dof_layout/node_dof_index.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace keld::dof_layout {

namespace {

// An index equal to size is already outside. The size is cast to unsigned so that large 64-bit
// indices are not turned negative by the comparison.
void check_index(std::uint64_t index, Eigen::Index size, const char* what) {
  if (index >= static_cast<std::uint64_t>(size)) {
    throw std::out_of_range(
        fmt::format("member DOF map: global DOF {} is outside the {} of {} entries", index, what, size));
  }
}

// Checks all fourteen, since a substitute index from a hinge can stand at any position and the
// array has no order to rely on.
void check_indices(const ElementDofs& dofs, Eigen::Index size, const char* what) {
  for (const std::uint64_t d : dofs) check_index(d, size, what);
}

void check_indices(const std::vector<std::uint64_t>& globals, Eigen::Index size, const char* what) {
  // Ascending: the last index is the largest.
  if (!globals.empty()) check_index(globals.back(), size, what);
}

}  // namespace

MemberDofs MemberDofs::mapped(DofMap map) {
  if (static_cast<std::size_t>(map.matrix.cols()) != map.globals.size()) {
    throw std::logic_error(fmt::format("member DOF map: {} global DOFs but {} matrix columns", map.globals.size(),
                                       map.matrix.cols()));
  }
  // Finds the first neighbour pair whose left value is not below the right one, so 14, 70, 70 is
  // refused as well as 70, 14.
  if (std::adjacent_find(map.globals.begin(), map.globals.end(), std::greater_equal<>()) != map.globals.end()) {
    throw std::logic_error("member DOF map: global DOFs must be ascending without repeats");
  }
  return MemberDofs(std::move(map));
}

dofs::Vector14 MemberDofs::gather(const Eigen::Ref<const Eigen::VectorXd>& u) const {
  // The qualification is needed: inside the class, plain gather would name this member function
  // and not the free one.
  if (const ElementDofs* d = direct_dofs()) return dof_layout::gather(u, *d);
  const DofMap& map = *dof_map();
  check_indices(map.globals, u.size(), "global vector");
  dofs::Vector14 out;
  for (Eigen::Index e = 0; e < 14; ++e) {
    double sum = 0.0;
    for (std::size_t col = 0; col < map.globals.size(); ++col) {
      // Each element value is a row of T times the global values. A row of 0.64, -0.48 and 0.6
      // over the values 1, 0.5 and 2 gives 0.64 - 0.24 + 1.2 = 1.6.
      sum += map.matrix(e, static_cast<Eigen::Index>(col)) * u(static_cast<Eigen::Index>(map.globals[col]));
    }
    out(e) = sum;
  }
  return out;
}

void MemberDofs::scatter_add(const dofs::Vector14& f, Eigen::Ref<Eigen::VectorXd> global) const {
  if (const ElementDofs* d = direct_dofs()) {
    check_indices(*d, global.size(), "global vector");
    for (std::size_t e = 0; e < 14; ++e) global(static_cast<Eigen::Index>((*d)[e])) += f(static_cast<Eigen::Index>(e));
    return;
  }
  const DofMap& map = *dof_map();
  check_indices(map.globals, global.size(), "global vector");
  for (std::size_t col = 0; col < map.globals.size(); ++col) {
    // The whole column sum first, then one addition: F += T^T f.
    double sum = 0.0;
    // Reading T down a column applies its transpose, which keeps the work of the forces equal on
    // both sides. An element force of 10 on a row of 0.64, -0.48 and 0.6 is spread as 6.4, -4.8
    // and 6.
    for (Eigen::Index e = 0; e < 14; ++e) sum += map.matrix(e, static_cast<Eigen::Index>(col)) * f(e);
    global(static_cast<Eigen::Index>(map.globals[col])) += sum;
  }
}

// Must be called on a mapped form only, since dof_map() is null for a direct one. The callers here
// return from their direct branch first.
Eigen::MatrixXd MemberDofs::congruence(const dofs::Matrix14& k) const {
  const auto& t = dof_map()->matrix;
  const Eigen::MatrixXd tk = t.transpose() * k;
  return tk * t;
}

void MemberDofs::assemble(const dofs::Matrix14& k, sparse::SparseAssembler& assembler) const {
  const auto n = static_cast<Eigen::Index>(assembler.n());
  if (const ElementDofs* d = direct_dofs()) {
    check_indices(*d, n, "assembled matrix");
    assembler.assemble_element(*d, k);
    return;
  }
  const DofMap& map = *dof_map();
  check_indices(map.globals, n, "assembled matrix");
  const Eigen::MatrixXd kg = congruence(k);
  // The result has one row and column per global DOF the member uses, not fourteen: 15 DOFs give
  // 225 entries offered to the assembler.
  for (std::size_t a = 0; a < map.globals.size(); ++a) {
    for (std::size_t b = 0; b < map.globals.size(); ++b) {
      assembler.add(map.globals[a], map.globals[b], kg(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(b)));
    }
  }
}

void MemberDofs::assemble(const dofs::Matrix14& k, sparse::SparseAssembler& assembler,
                          const std::array<std::uint8_t, 14>& blocks) const {
  const auto n = static_cast<Eigen::Index>(assembler.n());
  if (const ElementDofs* d = direct_dofs()) {
    check_indices(*d, n, "assembled matrix");
    assembler.assemble_element(*d, k, blocks);
    return;
  }
  const DofMap& map = *dof_map();
  check_indices(map.globals, n, "assembled matrix");
  std::vector<std::uint8_t> global_blocks(map.globals.size(), 0);
  for (std::size_t a = 0; a < map.globals.size(); ++a) {
    // Block 0 means no block, so the search runs on past such element DOFs. A global DOF used by
    // element DOFs of blocks 0, 2 and 1, in that order, takes block 2.
    for (Eigen::Index e = 0; e < 14 && global_blocks[a] == 0; ++e) {
      if (map.matrix(e, static_cast<Eigen::Index>(a)) != 0.0) global_blocks[a] = blocks[static_cast<std::size_t>(e)];
    }
  }
  const Eigen::MatrixXd kg = congruence(k);
  for (std::size_t a = 0; a < map.globals.size(); ++a) {
    for (std::size_t b = 0; b < map.globals.size(); ++b) {
      const double v = kg(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(b));
      // Positions inside a block are kept whatever their value, so a coupling that happens to be
      // 0.0 does not change which entries are present there.
      if (global_blocks[a] != 0 && global_blocks[a] == global_blocks[b]) {
        assembler.add_stored(map.globals[a], map.globals[b], v);
      } else {
        assembler.add(map.globals[a], map.globals[b], v);
      }
    }
  }
}

void MemberDofs::assemble_dense(const dofs::Matrix14& k, Eigen::Ref<Eigen::MatrixXd> global) const {
  // The checks below compare indices with the row count alone, which covers the columns too only
  // if the matrix is square.
  if (global.rows() != global.cols()) {
    throw std::logic_error(
        fmt::format("member DOF map: the global matrix is {} x {}, not square", global.rows(), global.cols()));
  }
  if (const ElementDofs* d = direct_dofs()) {
    check_indices(*d, global.rows(), "global matrix");
    for (std::size_t i = 0; i < 14; ++i) {
      for (std::size_t j = 0; j < 14; ++j) {
        global(static_cast<Eigen::Index>((*d)[i]), static_cast<Eigen::Index>((*d)[j])) +=
            k(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
      }
    }
    return;
  }
  const DofMap& map = *dof_map();
  check_indices(map.globals, global.rows(), "global matrix");
  const Eigen::MatrixXd kg = congruence(k);
  for (std::size_t a = 0; a < map.globals.size(); ++a) {
    for (std::size_t b = 0; b < map.globals.size(); ++b) {
      global(static_cast<Eigen::Index>(map.globals[a]), static_cast<Eigen::Index>(map.globals[b])) +=
          kg(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(b));
    }
  }
}

std::vector<std::uint64_t> MemberDofs::globals() const {
  if (const ElementDofs* d = direct_dofs()) return {d->begin(), d->end()};
  return dof_map()->globals;
}

std::vector<std::uint64_t> MemberDofs::of_element_dof(std::size_t e) const {
  if (e >= 14) throw std::out_of_range(fmt::format("member DOF map: element DOF {} is not one of 0 to 13", e));
  if (const ElementDofs* d = direct_dofs()) return {(*d)[e]};
  const DofMap& map = *dof_map();
  std::vector<std::uint64_t> out;
  for (std::size_t col = 0; col < map.globals.size(); ++col) {
    // An exact comparison works because the matrix built by DofLayout::member_dofs starts as zeros
    // and receives no coefficient below the layout's floor.
    if (map.matrix(static_cast<Eigen::Index>(e), static_cast<Eigen::Index>(col)) != 0.0) out.push_back(map.globals[col]);
  }
  return out;
}


dofs::Vector14 gather(const Eigen::Ref<const Eigen::VectorXd>& u, const ElementDofs& dofs) {
  check_indices(dofs, u.size(), "global vector");
  dofs::Vector14 out;
  for (std::size_t e = 0; e < 14; ++e) out(static_cast<Eigen::Index>(e)) = u(static_cast<Eigen::Index>(dofs[e]));
  return out;
}


// Nodes 3 and 5 give DOFs 14 to 20 and then 28 to 34, in the plate's node order. The constructor
// knows no upper limit for ids, so each later call checks the DOFs against the vector or matrix it
// is given.
PlateDofs::PlateDofs(const PlateElement& plate) : plate_id_(plate.id) {
  globals_.reserve(7 * plate.node_ids.size());
  for (const std::uint32_t id : plate.node_ids) {
    // Refused here because the start index 7(id - 1) would wrap around for id 0.
    if (id == 0) throw std::out_of_range(fmt::format("plate {}: node id 0 has no DOFs", plate.id));
    for (std::uint64_t c = 0; c < 7; ++c) globals_.push_back(node_dof_start(id) + c);
  }
}

void PlateDofs::check_globals(Eigen::Index size, const char* what) const {
  // The list follows the plate's node order and need not be ascending, so every entry is compared,
  // not just the last.
  for (const std::uint64_t g : globals_) {
    if (g >= static_cast<std::uint64_t>(size)) {
      throw std::out_of_range(fmt::format("plate {}: node of DOF {} has no DOFs in the {}", plate_id_, g, what));
    }
  }
}

Eigen::VectorXd PlateDofs::gather(const Eigen::Ref<const Eigen::VectorXd>& u) const {
  check_globals(u.size(), "global vector");
  Eigen::VectorXd out(static_cast<Eigen::Index>(globals_.size()));
  for (std::size_t e = 0; e < globals_.size(); ++e) {
    out(static_cast<Eigen::Index>(e)) = u(static_cast<Eigen::Index>(globals_[e]));
  }
  return out;
}

void PlateDofs::scatter_add(const Eigen::Ref<const Eigen::VectorXd>& f, Eigen::Ref<Eigen::VectorXd> global) const {
  // A longer f is accepted and its surplus entries are ignored. Dividing by 7 recovers the node
  // count for the message.
  if (f.size() < static_cast<Eigen::Index>(globals_.size())) {
    throw std::out_of_range(
        fmt::format("plate {}: element vector smaller than its {} nodes", plate_id_, globals_.size() / 7));
  }
  check_globals(global.size(), "global vector");
  for (std::size_t e = 0; e < globals_.size(); ++e) {
    global(static_cast<Eigen::Index>(globals_[e])) += f(static_cast<Eigen::Index>(e));
  }
}

void PlateDofs::assemble(const Eigen::Ref<const Eigen::MatrixXd>& k, sparse::SparseAssembler& assembler) const {
  const auto m = static_cast<Eigen::Index>(globals_.size());
  // A larger k is accepted too; the loops read just its leading m x m part.
  if (k.rows() < m || k.cols() < m) {
    throw std::out_of_range(
        fmt::format("plate {}: element matrix smaller than its {} nodes", plate_id_, globals_.size() / 7));
  }
  check_globals(static_cast<Eigen::Index>(assembler.n()), "matrix");
  for (Eigen::Index a = 0; a < m; ++a) {
    for (Eigen::Index b = 0; b < m; ++b) {
      // Passes entries one at a time under global indices, so contributions of plates and members
      // that share a node meet at the same positions and are summed when the assembler builds its
      // matrix.
      assembler.add(globals_[static_cast<std::size_t>(a)], globals_[static_cast<std::size_t>(b)], k(a, b));
    }
  }
}

}  // namespace keld::dof_layout
