#include "functions/sparse/thread_settings.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>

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
  void (*blas_read_env)() = nullptr;      // OpenBLAS re-reads its environment variables
  int (*blas_stop_threads)() = nullptr;   // OpenBLAS ends its threads; the next call starts them again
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
    c.blas_read_env = lookup<void (*)()>("openblas_read_env", blas);
    c.blas_stop_threads = lookup<int (*)()>("blas_thread_shutdown_", blas);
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

// OpenBLAS's idle threads spin 2^28 cycles (its build's default) before they
// sleep. The spin length is read from OPENBLAS_THREAD_TIMEOUT when its
// threads start, and OpenBLAS has started them by the time the engine is
// loaded: the variable is set for a moment and read again, and the threads
// are ended and started again (setting the thread count starts them at
// once), with the new spin length; then the variable goes and is read again
// (the threads keep their spin length). Done when the engine is loaded,
// before any calculation, and never when the process environment chose a
// value itself. Returns whether it was done.
bool set_blas_waiting() {
  const Controls& c = controls();
  if (c.blas_read_env == nullptr || c.blas_stop_threads == nullptr || c.blas_set_threads == nullptr) return false;
  if (std::getenv("OPENBLAS_THREAD_TIMEOUT") != nullptr) return false;
  const std::string exponent = std::to_string(kBlasSpinLog2);
  if (setenv("OPENBLAS_THREAD_TIMEOUT", exponent.c_str(), 1) != 0) return false;
  c.blas_read_env();
  c.blas_stop_threads();
  c.blas_set_threads(c.blas_get_threads());
  unsetenv("OPENBLAS_THREAD_TIMEOUT");
  c.blas_read_env();
  return true;
}

// Whether the OpenBLAS threads were restarted when the engine was loaded.
const bool g_blas_waits_briefly = set_blas_waiting();

// ---- the machine's load -----------------------------------------------------

// A small /proc file read whole (empty when it cannot be read).
std::string read_small(const char* path) {
  std::string text;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[512];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) text.assign(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// Threads running on the machine now ("R/T" in /proc/loadavg), -1 unknown.
int machine_running() {
  const std::string text = read_small("/proc/loadavg");
  double a = 0.0, b = 0.0, c = 0.0;
  int running = -1, total = 0;
  if (std::sscanf(text.c_str(), "%lf %lf %lf %d/%d", &a, &b, &c, &running, &total) != 5) return -1;
  return running;
}

// Threads of this process running now, -1 unknown.
int own_running() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int running = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string stat = read_small(("/proc/self/task/" + std::string(entry->d_name) + "/stat").c_str());
    const std::size_t close_paren = stat.rfind(')');
    if (close_paren != std::string::npos && close_paren + 2 < stat.size() && stat[close_paren + 2] == 'R') {
      ++running;
    }
  }
  closedir(tasks);
  return running;
}

int others_running_on_machine() {
  const int own = own_running();
  const int all = machine_running();
  if (own < 0 || all < 0) return -1;
  return std::max(0, all - own);
}

std::atomic<int (*)()> g_load_probe{nullptr};

int others_running() {
  int (*probe)() = g_load_probe.load();
  return probe != nullptr ? probe() : others_running_on_machine();
}

int online_processors() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : parallel::pool_size();
}

// ---- the process-wide BLAS thread count -------------------------------------

// OpenBLAS's thread count is one process-wide number. The scopes alive
// decide it: what the scope wants, within what the machine's load leaves
// free, when exactly one lives and it is not inside a pool task, else 1; the
// host's value is saved when the first scope starts and put back when the
// last one ends. While such a lone scope wants more than one thread, a
// watcher thread reads the load every `kLoadPeriodMs` and adjusts the
// count; OpenBLAS takes a new count at its next call.
struct BlasLease {
  std::mutex mutex;
  std::condition_variable watch;
  int outside = 0;         // live scopes on threads outside pool tasks
  int outside_wanted = 0;  // the sum of what they want
  int inside = 0;          // live scopes inside pool tasks
  int host_threads = 0;
  int applied = 0;
  int allowed = 0;            // what the load leaves to a lone scope outside tasks
  std::deque<int> readings;   // the latest readings of other processes' running threads
  bool watcher_started = false;

  [[nodiscard]] bool lone_and_threaded() const { return inside == 0 && outside == 1 && outside_wanted > 1; }

  void apply_locked(const Controls& c) {
    const int wanted = lone_and_threaded() ? std::min(outside_wanted, allowed) : 1;
    if (wanted != applied) {
      c.blas_set_threads(wanted);
      applied = wanted;
    }
  }

  // A new reading of the load: the count allowed follows the highest of
  // the last kLoadWindow readings.
  void take_reading_locked(int others) {
    readings.push_back(others);
    while (readings.size() > static_cast<std::size_t>(kLoadWindow)) readings.pop_front();
    const int highest = *std::max_element(readings.begin(), readings.end());
    allowed = detail::blas_threads_under_load(outside_wanted, parallel::pool_size(), online_processors(), highest);
  }

  // Starts the lone scope's readings with one taken now (the lock held),
  // and the watcher thread on first need.
  void start_watching_locked() {
    readings.clear();
    take_reading_locked(others_running());
    if (!watcher_started) {
      watcher_started = true;
      std::thread([this] { watch_loop(); }).detach();
    }
    watch.notify_one();
  }

  [[noreturn]] void watch_loop() {
    const Controls& c = controls();
    std::unique_lock lock(mutex);
    for (;;) {
      watch.wait(lock, [&] { return lone_and_threaded(); });
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(kLoadPeriodMs));
      const int others = others_running();
      lock.lock();
      if (!lone_and_threaded()) continue;
      take_reading_locked(others);
      apply_locked(c);
    }
  }
};

BlasLease& blas_lease() {
  // Never destroyed: the watcher thread may wait on it while the process
  // exits.
  static BlasLease* const lease = new BlasLease;
  return *lease;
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
    if (lease.lone_and_threaded()) lease.start_watching_locked();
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
      if (lease.lone_and_threaded()) lease.start_watching_locked();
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
  status.blas_waits_briefly = g_blas_waits_briefly;
  return status;
}

namespace detail {

int blas_threads_under_load(int wanted, int usable, int online, int others) {
  const int most = std::max(1, std::min(wanted, usable));
  if (others < 0) return most;
  return std::clamp(std::min(usable, online - others), 1, most);
}

void set_load_probe(int (*probe)()) { g_load_probe.store(probe); }

}  // namespace detail

}  // namespace keld::sparse
