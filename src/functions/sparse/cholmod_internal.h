#pragma once
// CHOLMOD's workspace, its error words and the analysis record, shared by the
// .cpp files of this folder: the only files that include <cholmod.h>.

#include <cholmod.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "functions/sparse/cholmod_view.h"

namespace keld::sparse {

// `cholmod_view` describes a `SparseMatrix` to CHOLMOD without copying: the
// column pointers, row indices and values are handed over as they are (the
// layout is the same; std::size_t is the unsigned counterpart of CHOLMOD's
// signed 64-bit index). The matrix must outlive the view, and the view may
// only go to routines that read their input.
//
// The view of K for CHOLMOD's long-index routines: packed, sorted, real
// double. `stype` tells which entries CHOLMOD reads: 0 all (unsymmetric),
// 1 the upper triangle of a symmetric matrix, -1 the lower. K must stay
// alive and unchanged in shape.
[[nodiscard]] cholmod_sparse cholmod_view(const SparseMatrix& k, int stype);

// The view of a dense matrix as a CHOLMOD dense matrix (column-major, leading
// dimension = rows), for reading.
[[nodiscard]] cholmod_dense cholmod_dense_view(const Eigen::MatrixXd& b);

// Copies a CHOLMOD dense matrix (real, double) into an Eigen matrix, column
// by column, or in one piece when its columns are contiguous.
[[nodiscard]] Eigen::MatrixXd dense_from_solver_mat(const cholmod_dense& x);

namespace detail {

// CHOLMOD reports errors through a handler without a context pointer; the
// handler runs on the thread of the failing call, which picks the text up.
inline thread_local std::string t_cholmod_error;

inline void record_cholmod_error(int status, const char* /*file*/, int /*line*/, const char* message) {
  if (status != CHOLMOD_OK) t_cholmod_error = message != nullptr ? message : "";
}

// CHOLMOD's own words for the failure of the last call on this thread, or
// a name for its status when it gave none.
inline std::string cholmod_status_text(const cholmod_common& c) {
  if (!t_cholmod_error.empty()) return t_cholmod_error;
  switch (c.status) {
    case CHOLMOD_NOT_INSTALLED: return "method not installed";
    case CHOLMOD_OUT_OF_MEMORY: return "out of memory";
    case CHOLMOD_TOO_LARGE: return "problem too large";
    case CHOLMOD_INVALID: return "invalid input";
    case CHOLMOD_GPU_PROBLEM: return "GPU failure";
    case CHOLMOD_NOT_POSDEF: return "not positive definite";
    case CHOLMOD_DSMALL: return "diagonal entry of the factor nearly zero";
    default: return fmt::format("status {}", c.status);
  }
}

// A CHOLMOD workspace for the calls of one thread at a time: long indices,
// silent (the library would print to standard output), errors recorded for
// the caller. One per call, or one per object that refactorises repeatedly
// (its workspace then stays allocated between factorisations).
class CholmodCommon {
 public:
  CholmodCommon() {
    cholmod_l_start(&c_);
    c_.print = 0;
    c_.error_handler = record_cholmod_error;
    // The library's own choice of ordering: approximate minimum degree, and
    // METIS nested dissection too when AMD leaves much fill (on a 37,632-
    // unknown frame: 12.8 instead of 42 GFlop and half the factor memory,
    // for 0.3 s more analysis, paid once per pattern). Then the
    // elimination-tree postorder and the supernodal factor, whose dense
    // blocks go to BLAS.
    c_.postorder = 1;
    c_.supernodal = CHOLMOD_SUPERNODAL;
    clear_error();
  }
  ~CholmodCommon() { cholmod_l_finish(&c_); }
  CholmodCommon(const CholmodCommon&) = delete;
  CholmodCommon& operator=(const CholmodCommon&) = delete;

  // Forgets the words of an earlier failure on this thread; call before each
  // library call whose failure is reported.
  static void clear_error() { t_cholmod_error.clear(); }

  cholmod_common* get() { return &c_; }
  [[nodiscard]] int status() const { return c_.status; }
  [[nodiscard]] const cholmod_common& operator*() const { return c_; }

 private:
  cholmod_common c_{};
};

// Frees a factor with a workspace of its own (any workspace will do).
inline void free_factor(cholmod_factor* factor) {
  if (factor == nullptr) return;
  CholmodCommon c;
  cholmod_l_free_factor(&factor, c.get());
}

// True when CHOLMOD's numeric factorisation into `factor` really succeeded:
// cholmod_l_factorize returns TRUE also for a matrix that is not positive
// definite, reporting it only in the status and in the factor's `minor`.
inline bool factorisation_succeeded(int returned, const CholmodCommon& c, const cholmod_factor* factor) {
  return returned != 0 && c.status() == CHOLMOD_OK && factor != nullptr && factor->minor >= factor->n;
}

// True when every stored value of K is finite.
inline bool values_finite(const SparseMatrix& k) {
  for (const double v : k.values()) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace detail

struct SymbolicCholesky::Impl {
  cholmod_factor* factor = nullptr;  // symbolic, supernodal; read only once built
  double flops = 0.0;                // of one numeric factorisation
  double factor_nonzeros = 0.0;      // of L, for the work of a solve
  // The whole pattern analysed: a matrix is factorised on this analysis only
  // when its column pointers and row indices are these.
  std::vector<std::size_t> col_ptr;
  std::vector<std::size_t> row_indices;
  ~Impl() { detail::free_factor(factor); }
};

}  // namespace keld::sparse
