#pragma once
// The stiffness operator of the whole model with its supports imposed,
// factorised once and solved for any number of load vectors: the linear
// system of the first-order solves, of their batches and of the cached
// combination system.
//
// Two paths, chosen by what the caller passes:
//   - rigid links eliminated as linear constraints: K_r = Cᵀ K C (sparse),
//     the supports imposed on K_r (exactly, or by penalty where a held DOF
//     follows several reduced variables), each load reduced as f_r = Cᵀ f,
//     and u = C u_r;
//   - every other model: the held DOFs (the caller's list) are fixed at zero.
// On both paths only the variables that are neither fixed exactly nor
// without stiffness reach the factorisation (sparse/held_factor.h): fixed
// DOFs come out exactly 0.0. No dense matrix of the model is formed.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <Eigen/Core>

#include "functions/rigid_graph/rigid_elimination.h"
#include "functions/sparse/held_factor.h"
#include "functions/sparse/sparse_matrix.h"
#include "models/keld/keld.h"

namespace keld::constraints {

// The error of a solution (or a system) that is not finite.
inline constexpr std::string_view kNonFiniteSolution =
    "non_finite_solution: the solved displacement vector contains NaN/Inf \u2014 the stiffness matrix is non-finite "
    "rather than merely singular. Check materials and sections for zero or non-finite properties (e_mod, g_mod, "
    "area, i_y, i_z, j, a_sy, a_sz)";

class SupportedSystem {
 public:
  // K (n × n, support springs included) with exactly one of `elimination`
  // (rigid-link path; copied into the system) and `constrained` (the held
  // DOFs). Errors: kNonFiniteSolution when K holds NaN or ±∞, an error of
  // the reduced supports. Passing neither or both is a caller error:
  // std::logic_error.
  //
  // `supports_from` (rigid-link path only; same reduced coordinates) judges
  // which reduced variables the supports hold by its rows instead of
  // `elimination`'s: a solve on levers turned by a finite rotation keeps
  // the holds of the undeformed elimination. Turned, a slave's held row
  // picks up the master's turn (δx_s = δx_m + δω × a), and taken at face
  // value it would hold that turn: a link held along its line at both ends
  // would lock, where the force along it is the master's reaction.
  [[nodiscard]] static std::expected<SupportedSystem, std::string> prepare(
      const KELD& doc, const sparse::SparseMatrix& k, const rigid_graph::RigidElimination* elimination,
      std::optional<std::span<const std::uint64_t>> constrained,
      const rigid_graph::RigidElimination* supports_from = nullptr);

  // u for every column of f (n rows; std::logic_error "Matrix index out of
  // bounds." otherwise), full length. `context` is the error when the
  // system has no solution; kNonFiniteSolution when f or u is not finite.
  // Safe to call from several threads at once.
  [[nodiscard]] std::expected<Eigen::MatrixXd, std::string> solve(const Eigen::MatrixXd& f,
                                                                  std::string_view context) const;

  [[nodiscard]] std::uint64_t number_of_dofs() const noexcept { return n_; }
  [[nodiscard]] bool has_rigid_elimination() const noexcept { return elimination_.has_value(); }
  // What reaches the factorisation: the free block.
  [[nodiscard]] const sparse::FreeBlock& factorised_block() const noexcept { return factor_.block(); }

 private:
  std::uint64_t n_ = 0;
  std::optional<rigid_graph::RigidElimination> elimination_;
  sparse::HeldFactor factor_;
};

// u of length n for one load vector: `SupportedSystem::prepare` then
// `solve`, with the same arguments and errors.
[[nodiscard]] std::expected<Eigen::VectorXd, std::string> solve_constrained_linear_system(
    const KELD& doc, const sparse::SparseMatrix& k, const Eigen::VectorXd& f,
    const rigid_graph::RigidElimination* elimination, std::optional<std::span<const std::uint64_t>> constrained,
    std::string_view context);

}  // namespace keld::constraints
