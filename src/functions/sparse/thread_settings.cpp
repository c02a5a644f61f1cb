#include "functions/sparse/thread_settings.h"

#include <dlfcn.h>

#include <initializer_list>
#include <mutex>

#include "functions/parallel/thread_pool.h"

namespace keld::sparse {

namespace {

// The libraries' own controls, looked up once in the symbols the process has
// loaded (CHOLMOD brings in its BLAS and libgomp). A missing one stays null.
struct Controls {
  void (*blas_set_threads)(int) = nullptr;
  int (*blas_get_threads)() = nullptr;
  void (*omp_set_levels)(int) = nullptr;
  int (*omp_get_levels)() = nullptr;
};

// A function of an already loaded library: first in the global scope, then
// in the libraries named (a Python extension module and its dependencies
// are loaded privately, out of the global scope). Nothing is loaded here.
template <typename F>
F lookup(const char* name, std::initializer_list<const char*> libraries) {
  if (void* f = dlsym(RTLD_DEFAULT, name)) return reinterpret_cast<F>(f);
  for (const char* library : libraries) {
    if (void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD)) {
      if (void* f = dlsym(handle, name)) return reinterpret_cast<F>(f);
    }
  }
  return nullptr;
}

const Controls& controls() {
  static const Controls found = [] {
    const auto blas = {"libopenblas.so.0", "libblas.so.3", "liblapack.so.3"};
    const auto gomp = {"libgomp.so.1"};
    Controls c;
    c.blas_set_threads = lookup<void (*)(int)>("openblas_set_num_threads", blas);
    c.blas_get_threads = lookup<int (*)()>("openblas_get_num_threads", blas);
    if (c.blas_set_threads == nullptr || c.blas_get_threads == nullptr) {
      c.blas_set_threads = nullptr;
      c.blas_get_threads = nullptr;
    }
    c.omp_set_levels = lookup<void (*)(int)>("omp_set_max_active_levels", gomp);
    c.omp_get_levels = lookup<int (*)()>("omp_get_max_active_levels", gomp);
    if (c.omp_set_levels == nullptr || c.omp_get_levels == nullptr) {
      c.omp_set_levels = nullptr;
      c.omp_get_levels = nullptr;
    }
    return c;
  }();
  return found;
}

// OpenBLAS's thread count is one process-wide number. The scopes alive
// decide it: what the scope wants when exactly one lives and it is not
// inside a pool task, else 1; the host's value is saved when the first scope
// starts and put back when the last one ends.
struct BlasLease {
  std::mutex mutex;
  int outside = 0;         // live scopes on threads outside pool tasks
  int outside_wanted = 0;  // the sum of what they want
  int inside = 0;          // live scopes inside pool tasks
  int host_threads = 0;
  int applied = 0;

  void apply_locked(const Controls& c) {
    const int wanted = (inside == 0 && outside == 1) ? outside_wanted : 1;
    if (wanted != applied) {
      c.blas_set_threads(wanted);
      applied = wanted;
    }
  }
};

BlasLease& blas_lease() {
  static BlasLease lease;
  return lease;
}

// The OpenMP loops of CHOLMOD's supernodal factorisation ask for their
// thread count in the loop itself (num_threads clauses), which overrides
// omp_set_num_threads; a nesting limit of 0 active levels makes every
// parallel region run on the encountering thread alone. libgomp keeps that
// limit per thread: the value the calling thread had before its outermost
// scope is restored when that scope ends.
thread_local int t_scope_depth = 0;
thread_local int t_saved_omp_levels = 0;

}  // namespace

NumericThreadScope::NumericThreadScope(ThreadUse use, double flops) {
  if (use != ThreadUse::Engine) return;
  active_ = true;
  inside_task_ = parallel::in_pool_task();
  const double share = flops / kFlopsPerBlasThread;  // NaN and negative work give 1
  wanted_ = share >= static_cast<double>(parallel::pool_size()) ? parallel::pool_size()
                                                                 : (share >= 1.0 ? static_cast<int>(share) : 1);
  const Controls& c = controls();
  if (c.blas_set_threads != nullptr) {
    BlasLease& lease = blas_lease();
    const std::lock_guard lock(lease.mutex);
    if (lease.outside + lease.inside == 0) {
      lease.host_threads = c.blas_get_threads();
      lease.applied = lease.host_threads;
    }
    if (inside_task_) {
      ++lease.inside;
    } else {
      ++lease.outside;
      lease.outside_wanted += wanted_;
    }
    lease.apply_locked(c);
  }
  if (c.omp_set_levels != nullptr && t_scope_depth++ == 0) {
    t_saved_omp_levels = c.omp_get_levels();
    c.omp_set_levels(0);
  }
}

NumericThreadScope::~NumericThreadScope() {
  if (!active_) return;
  const Controls& c = controls();
  if (c.omp_set_levels != nullptr && --t_scope_depth == 0) c.omp_set_levels(t_saved_omp_levels);
  if (c.blas_set_threads != nullptr) {
    BlasLease& lease = blas_lease();
    const std::lock_guard lock(lease.mutex);
    if (inside_task_) {
      --lease.inside;
    } else {
      --lease.outside;
      lease.outside_wanted -= wanted_;
    }
    if (lease.outside + lease.inside == 0) {
      if (lease.applied != lease.host_threads) c.blas_set_threads(lease.host_threads);
      lease.applied = lease.host_threads;
    } else {
      lease.apply_locked(c);
    }
  }
}

ThreadControlStatus thread_control_status() {
  const Controls& c = controls();
  ThreadControlStatus status;
  status.blas_found = c.blas_set_threads != nullptr;
  status.openmp_found = c.omp_set_levels != nullptr;
  if (status.blas_found) status.blas_threads = c.blas_get_threads();
  if (status.openmp_found) status.openmp_max_active_levels = c.omp_get_levels();
  status.engine_blas_threads = parallel::pool_size();
  return status;
}

}  // namespace keld::sparse
