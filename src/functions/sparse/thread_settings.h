#pragma once
// Thread use of the dense kernels under the sparse factorisations.
//
// CHOLMOD's supernodal factorisation spends its time in BLAS and LAPACK
// (OpenBLAS here, which keeps a pthread pool of its own) and runs a few loops
// with OpenMP (libgomp, another pool). Left to their defaults, both pools
// spin up to the processor count at the same time, and inside the engine's
// own parallel tasks each task would start all of them again: the threads
// fight over the processors and a factorisation runs several times slower.
// The engine therefore sets the thread use itself, with no environment
// variable needed:
//
//   - BLAS: while one factorisation runs on a thread outside the pool's
//     tasks, one thread per `kFlopsPerBlasThread` of its work, up to every
//     usable processor (the pool's size): small factorisations lose more to
//     waking and synchronising BLAS threads than the threads give; one
//     thread as soon as a factorisation runs inside a pool task or several
//     run at once (the pool then already keeps the processors busy);
//   - OpenMP: the library's parallel loops run on the calling thread alone
//     (they are light copy loops whose extra threads only compete with BLAS).
//
// OpenBLAS's thread count is process-wide, so it is taken while at least one
// `NumericThreadScope` lives and the host's own value comes back when the
// last one ends: a host that uses the same BLAS between calculations keeps
// its setting. The OpenMP setting is per thread (libgomp keeps it with the
// thread) and is put back when the thread's outermost scope ends. The
// libraries are found at run time by their exported functions
// (openblas_set_num_threads, omp_set_max_active_levels), also when the
// engine is loaded privately as a Python extension; where one is not present
// (another BLAS behind the LAPACK interface) its part is left alone.

namespace keld::sparse {

// Floating-point operations of a factorisation (or solve) per BLAS thread it
// is given outside pool tasks.
inline constexpr double kFlopsPerBlasThread = 1.0e9;

enum class ThreadUse {
  Engine,       // the engine's settings, as described above
  Environment,  // the process environment's settings, untouched (comparisons)
};

// Applies the engine's thread use for its lifetime (with ThreadUse::Engine)
// to a factorisation or solve of about `flops` floating-point operations;
// does nothing with ThreadUse::Environment. Whether it counts as one inside
// a pool task is decided at construction, on the constructing thread. Scopes
// on several threads at once are fine.
class NumericThreadScope {
 public:
  NumericThreadScope(ThreadUse use, double flops);
  ~NumericThreadScope();
  NumericThreadScope(const NumericThreadScope&) = delete;
  NumericThreadScope& operator=(const NumericThreadScope&) = delete;

 private:
  bool active_ = false;
  bool inside_task_ = false;
  int wanted_ = 1;  // BLAS threads this scope would use on its own
};

// What the process offers and what is in force now, for reports and tests.
struct ThreadControlStatus {
  bool blas_found = false;           // OpenBLAS's thread control is in the process
  bool openmp_found = false;         // libgomp's is
  int blas_threads = 0;              // OpenBLAS's thread count now (0 when not found)
  int openmp_max_active_levels = -1; // OpenMP's nesting limit now (-1 when not found); 0 = loops serial
  int engine_blas_threads = 0;       // the most the engine gives BLAS outside pool tasks
};

[[nodiscard]] ThreadControlStatus thread_control_status();

}  // namespace keld::sparse
