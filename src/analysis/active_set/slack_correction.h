#pragma once
// Solving the operator of an engaged set from the factorisation of the
// operator with every tie and strut engaged.
//
// A tie or strut switched off keeps 1e-10 of its element stiffness K_e
// (elements/truss_element.h), so switching it off takes T_e = (1 − 1e-10)·K_e
// out of the operator. T_e is split by its eigenpairs (λ, v) into the part
// above 1e-6 of its largest eigenvalue — for a bar the axial term k·b·bᵀ, b
// the elongation over the global DOFs — written as columns √λ·v, and the
// remainder E_e = Σ λ·v·vᵀ over the small eigenvalues (the regularisation of
// the bar's transverse, rotational and warping DOFs). For the members A
// switched off, with B_A their columns and E_A the sum of their remainders,
//
//   K_A = M_A − E_A,  M_A = K − B_A·B_Aᵀ.
//
// With S the solution operator of the factorised K (supports and rigid links
// imposed), the Sherman–Morrison–Woodbury identity gives
//
//   M_A⁻¹·x = S·x + Z_A·C_A⁻¹·(B_Aᵀ·S·x),  Z = S·B,  C_A = I − B_Aᵀ·S·B_A,
//
// in which Z and Bᵀ·S·B are computed once for every tie and strut of the
// model (one solve with as many right-hand sides as columns), so that
// M_A⁻¹·x costs an m × m solve and an n × m product for the m columns of the
// members switched off, besides S·x. The remainder is not left out: it is
// tiny against the bar's axial stiffness but not against what the bar braces
// (a tie much stiffer than the cantilever it holds), so K_A·u = f is solved
// by the fixed point
//
//   u₀ = M_A⁻¹·f,  u_{j+1} = u₀ + M_A⁻¹·(E_A·u_j),
//
// which converges to K_A⁻¹·f when K_A is positive definite (M_A⁻¹·E_A has
// its eigenvalues in [0, 1)), by orders of magnitude a step where the
// regularisation is small against what the bars brace.
//
// The identity loses the digits that the cancellation in I − B_Aᵀ·S·B_A
// takes (a slack member was what held part of the structure): the
// amplification ‖C_A⁻¹‖·max(1, ‖B_Aᵀ·S·B_A‖) is bounded, and above the
// bound, or when the fixed point does not settle within a few steps, `solve`
// gives none and the caller factorises K_A itself.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "analysis/assembly/global_stiffness.h"
#include "analysis/constraints/supported_system.h"
#include "functions/dof_layout/member_dofs.h"
#include "models/keld/keld.h"

namespace keld::active_set {

// The amplification of round-off by the correction matrix above which an
// engaged set is left to a factorisation: it costs about 2e-16 times this of
// the displacements.
inline constexpr double kSlackCorrectionMaxAmplification = 1e5;

class SlackCorrection {
 public:
  // The correction of the members of `doc` that `engaged` engages and that
  // may switch (ties and struts; pretensioned ones included), against
  // `system`, which must be factorised from the operator of `engaged` in
  // the same model. None when the columns would take more than
  // `budget_bytes` (n doubles each) or the model has no such member. The
  // errors of the member stiffness and of the solve.
  [[nodiscard]] static std::expected<std::optional<SlackCorrection>, std::string> prepare(
      const KELD& doc, const constraints::SupportedSystem& system, const assembly::ActiveMap& engaged,
      std::size_t budget_bytes);

  // u for the operator of `active` and the load f from u_engaged = S·f, the
  // solution of the same load with every member of the correction engaged;
  // `system` is the one the correction was prepared against. None when
  // `active` switches off a member the correction does not know, the
  // correction is badly conditioned (kSlackCorrectionMaxAmplification), the
  // fixed point does not settle, a solve fails or the result is not finite.
  [[nodiscard]] std::optional<Eigen::VectorXd> solve(const constraints::SupportedSystem& system,
                                                     const assembly::ActiveMap& active,
                                                     const Eigen::VectorXd& u_engaged) const;

  // Members with columns, ascending by id.
  [[nodiscard]] std::size_t members() const noexcept { return ids_.size(); }
  [[nodiscard]] std::size_t columns() const noexcept { return static_cast<std::size_t>(z_.cols()); }

 private:
  // b's non-zero entries of one column.
  using SparseColumn = std::vector<std::pair<Eigen::Index, double>>;
  // The remainder E_e of one member, on its element DOFs.
  struct Remainder {
    dof_layout::MemberDofs dofs;
    dofs::Matrix14 e;
  };

  std::vector<std::uint32_t> ids_;                  // ascending
  std::vector<std::size_t> first_;                  // columns of ids_[i]: first_[i] .. first_[i + 1] − 1
  std::vector<std::optional<Remainder>> remainder_; // of ids_[i]; none when it is zero
  std::vector<SparseColumn> b_;                     // one per column
  Eigen::MatrixXd z_;                               // S·B, n × columns
  Eigen::MatrixXd g_;                               // Bᵀ·S·B, columns × columns
};

}  // namespace keld::active_set
