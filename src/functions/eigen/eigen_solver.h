#pragma once
// The generalised symmetric eigen solver of the modal, buckling and seismic
// analyses: the k pairs of smallest magnitude of K x = λ B x over the DOFs
// that are not constrained, by block subspace iteration (inverse iteration
// on a block of vectors) on one sparse Cholesky factor.
//
// K is a stiffness operator (symmetric, both triangles stored); B is the
// mass matrix (modal, seismic) or the negated geometric stiffness (buckling),
// so B may be indefinite and negative values take part in the selection by
// magnitude. When K is not positive definite on the free DOFs (a mechanism)
// it is shifted once to K + σB with σ = 1e-6 · tr K / tr B; the values
// returned are those of the unshifted pencil.
//
// The block keeps the directions that B acts on, decided on B·X before each
// solve: the solve may magnify the softest modes of a column by the whole
// spread of the spectrum, which must not cost a stiff mode its column.
// Fewer than k pairs therefore come only when there are fewer than k free
// DOFs or fewer than k directions B acts on (DOFs without mass).
//
// Vectors are normalised with respect to the factorised matrix K* (K, or
// K + σB): xᵀ K* x = 1 over the free DOFs; they are not mass-normalised.
// The entry of every constrained DOF is exactly 0.
//
// The start block comes from a fixed-seed generator, so the same input gives
// the same pairs on every run and with any number of threads. Nothing is
// kept between calls; nothing is logged. Sparse × dense products run their
// columns on the shared pool, the dense block products fixed chunks of rows
// (summed in chunk order, so the thread count does not change a sum); the
// factorisation and the multi-column solves follow the engine's BLAS thread
// control.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "functions/sparse/sparse_matrix.h"
#include "models/results/solver_messages.h"

namespace keld::eigen {

inline constexpr std::string_view kEmptySystem = "Eigen solve: empty system (no DOFs).";
inline constexpr std::string_view kAllConstrained = "Eigen solve: every DOF is constrained.";
inline constexpr std::string_view kZeroB =
    "Eigen solve: the B matrix (mass or geometric stiffness) is zero on all free DOFs \u2014 nothing to vibrate / "
    "buckle.";
inline constexpr std::string_view kNoShift =
    "Eigen solve: the stiffness matrix is not positive-definite on the free DOFs and a spectral shift could not be "
    "formed. Is the structure adequately supported (no rigid-body mechanism)?";
inline constexpr std::string_view kShiftFailed =
    "Eigen solve: the stiffness matrix is not positive-definite on the free DOFs even after a spectral shift \u2014 "
    "check for a genuine mechanism or a zero-stiffness DOF.";
inline constexpr std::string_view kCollapsed =
    "Eigen solve: the iterated subspace collapsed (B has no excitable modes on the free DOFs).";
inline constexpr std::string_view kReducedNotPositive = "Eigen solve: reduced K* lost positive-definiteness.";
inline constexpr std::string_view kTriangularFailed = "Eigen solve: triangular solve failed (L singular).";
// The block solve gave a NaN or an infinity: iterating on it would only hand
// back meaningless pairs.
inline constexpr std::string_view kNonFiniteSolve = "Eigen solve: the block solve produced non-finite values.";

struct EigenPair {
  Eigen::VectorXd vector;  // over all global DOFs; constrained entries exactly 0
  double value = 0.0;      // λ of K x = λ B x
};

// The pairs sorted ascending by value (a stable sort; a NaN value goes
// last), and whether the Ritz values met the tolerance. Running out of iterations is not an error: the pairs of the
// last iteration come back with `converged` false, and the callers report it
// (`non_convergence_warning`).
struct EigenSolution {
  std::vector<EigenPair> pairs;
  bool converged = false;
  std::uint32_t iterations = 0;  // iterations run (at least 1 when k > 0)
  // What bounds the number of pairs: the free DOFs, and the independent
  // directions of the free DOFs that B acts on, as the last iteration found
  // them (at most the block width).
  std::size_t free_dofs = 0;
  std::size_t excited = 0;
};

// K and B square of one order n (std::invalid_argument otherwise);
// constrained indices in any order, duplicates and indices ≥ n ignored.
// k = 0 returns no pairs, converged after 0 iterations (after the n = 0
// check). At least one iteration
// runs whatever `max_iterations` says; a negative or NaN tolerance never
// converges. Errors: the texts above, in the order of the checks, or the
// symbolic analysis' own text.
[[nodiscard]] std::expected<EigenSolution, std::string> smallest_eigenpairs(const sparse::SparseMatrix& k,
                                                                          const sparse::SparseMatrix& b,
                                                                          std::span<const std::uint64_t> constrained,
                                                                          std::size_t count, double tolerance,
                                                                          std::uint32_t max_iterations);

// The warning "eigen_not_converged" for a solution that ran out of
// iterations, naming the analysis (`analysis`, e.g. "Modal analysis"), the
// iteration count and the tolerance; none for a converged solution.
[[nodiscard]] std::optional<SolverMessage> non_convergence_warning(const EigenSolution& solution,
                                                                   std::string_view analysis, double tolerance);

// Why `solution` holds fewer than `asked` pairs, for the "eigen_fewer_modes"
// warning: too few free DOFs, or too few directions that B (named by
// `b_name`, e.g. "mass") acts on. None when it holds `asked` pairs or more.
[[nodiscard]] std::optional<std::string> fewer_pairs_reason(const EigenSolution& solution, std::size_t asked,
                                                            std::string_view b_name);

// The warning "eigen_fewer_modes": `analysis` found `found` of the `asked`
// modes, for `reason`.
[[nodiscard]] SolverMessage fewer_modes_warning(std::string_view analysis, std::size_t asked, std::size_t found,
                                                std::string_view reason);

// ---- the steps of the solver, exposed for their tests ----

// The restriction of M to the free DOFs: `free_index[g]` is the free index
// of global DOF g or none; exact zeros are dropped.
[[nodiscard]] sparse::SparseMatrix reduce_to_free(const sparse::SparseMatrix& m,
                                                  std::span<const std::optional<std::size_t>> free_index,
                                                  std::size_t nf);

// A + σB through one assembler (exact zeros dropped, duplicates summed).
[[nodiscard]] sparse::SparseMatrix build_shifted(const sparse::SparseMatrix& a, const sparse::SparseMatrix& b,
                                                 double sigma);

// Sum of the stored diagonal values.
[[nodiscard]] double sparse_diag_trace(const sparse::SparseMatrix& m);

// Gram-Schmidt with a relative drop test (a column kept when its remainder
// exceeds 1e-9 of its norm): orthonormal columns spanning Y's
// well-conditioned columns, in order; nf × 0 when none is kept. Both
// orthonormalisations work in Y's own storage (pass it moved to spare a
// copy) and project a column out of the basis as often as it takes to keep
// the basis orthogonal to round-off.
[[nodiscard]] Eigen::MatrixXd orthonormalize(Eigen::MatrixXd y);

// Orthonormal columns spanning Y, whose columns are known to be independent
// however unequal their parts: a column dropped only when nothing of it is
// left (a zero or non-finite remainder).
[[nodiscard]] Eigen::MatrixXd orthonormalize_independent(Eigen::MatrixXd y);

// Rayleigh-Ritz on the m × m pencil (Kr, Br): Ritz values ascending by
// magnitude, stable, a NaN last (+∞ where the reduced eigenvalue is within
// 2⁻⁵² of 0) and the
// matrix S of their coefficient vectors, Sᵀ Kr S = I.
[[nodiscard]] std::expected<std::pair<std::vector<double>, Eigen::MatrixXd>, std::string> reduced_generalized_eig(
    const Eigen::MatrixXd& kr, const Eigen::MatrixXd& br);

// The fixed-seed start block, rows × cols, filled column by column.
[[nodiscard]] Eigen::MatrixXd start_block(std::size_t rows, std::size_t cols);

}  // namespace keld::eigen
