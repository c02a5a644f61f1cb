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
//     usable processor (the pool's size) that other processes leave free:
//     small factorisations lose more to waking and synchronising BLAS
//     threads than the threads give, and a threaded BLAS call whose threads
//     lose their processors to other work waits for them in a spin and runs
//     many times slower than on one thread. The load is read when the
//     factorisation starts and every `kLoadPeriodMs` while it runs (threads
//     of other processes running now, from /proc); more threads are taken
//     only once the load has stayed low for `kLoadWindow` readings. One
//     thread as soon as a factorisation runs inside a pool task or several
//     run at once (the pool then already keeps the processors busy);
//   - BLAS waiting: OpenBLAS's idle threads spin for about 2^28 processor
//     cycles before they sleep, and on a busy machine that spin takes
//     processors from the work. When the engine is loaded it restarts
//     OpenBLAS's threads to spin 2^`kBlasSpinLog2` cycles, then sleep
//     (unless OPENBLAS_THREAD_TIMEOUT already chose that);
//   - OpenMP: the library's parallel loops run on the calling thread alone
//     (they are light copy loops whose extra threads only compete with BLAS;
//     libgomp then starts no threads that could spin).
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

// The machine's load is read this often while a threaded factorisation runs,
// and the BLAS threads grow only when the last `kLoadWindow` readings all
// leave the processors free (they shrink at the first reading that does not).
inline constexpr int kLoadPeriodMs = 20;
inline constexpr int kLoadWindow = 5;

// Idle OpenBLAS threads spin 2^kBlasSpinLog2 processor cycles before they
// sleep.
inline constexpr int kBlasSpinLog2 = 20;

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
  bool blas_waits_briefly = false;   // the engine set OpenBLAS's idle threads to sleep soon
};

[[nodiscard]] ThreadControlStatus thread_control_status();

namespace detail {

// BLAS threads for one factorisation that would use `wanted` on its own, in
// a process that may use `usable` of the machine's `online` processors,
// while `others` threads of other processes run (negative: not known).
[[nodiscard]] int blas_threads_under_load(int wanted, int usable, int online, int others);

// Replaces the reading of the machine's load (threads of other processes
// running now; negative when not known) for tests; nullptr restores it.
void set_load_probe(int (*probe)());

}  // namespace detail

}  // namespace keld::sparse
