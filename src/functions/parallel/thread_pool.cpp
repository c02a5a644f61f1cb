#include "functions/parallel/thread_pool.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <oneapi/tbb/task_scheduler_observer.h>

namespace keld::parallel {

namespace {

// Depth of pool task scopes on this thread, and whether this thread is one
// of the pool's workers (set by the observer below while it is in the pool).
thread_local int t_task_depth = 0;
thread_local bool t_pool_worker = false;

std::optional<std::string> read_first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// CPUs the quota of one cgroup directory allows, if it sets one: cgroup v2
// "cpu.max" ("max 100000" or "<quota> <period>"), or v1 "cpu.cfs_quota_us"
// (-1 when unlimited) with "cpu.cfs_period_us".
std::optional<double> quota_cpus(const std::string& dir) {
  if (const auto line = read_first_line(dir + "/cpu.max")) {
    std::istringstream fields(*line);
    std::string quota;
    double period = 0.0;
    if (fields >> quota >> period && quota != "max" && period > 0.0) {
      try {
        return std::stod(quota) / period;
      } catch (...) {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }
  const auto quota = read_first_line(dir + "/cpu.cfs_quota_us");
  const auto period = read_first_line(dir + "/cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  try {
    const double q = std::stod(*quota);
    const double p = std::stod(*period);
    if (q > 0.0 && p > 0.0) return q / p;
  } catch (...) {
  }
  return std::nullopt;
}

// The smallest CPU quota along this process's cgroup path, parents included
// (a limit set on a parent holds for its children too).
std::optional<double> cgroup_cpu_limit() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  std::optional<double> limit;
  while (std::getline(in, line)) {
    // "hierarchy-id:controllers:path"; v2 has the controllers field empty.
    const auto first = line.find(':');
    const auto second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    std::string root;
    if (controllers.empty()) {
      root = "/sys/fs/cgroup";
    } else {
      std::istringstream names(controllers);
      std::string name;
      bool cpu = false;
      while (std::getline(names, name, ',')) cpu = cpu || name == "cpu";
      if (!cpu) continue;
      root = "/sys/fs/cgroup/" + controllers;
    }
    while (true) {
      if (const auto cpus = quota_cpus(root + path)) limit = limit ? std::min(*limit, *cpus) : *cpus;
      if (path.empty() || path == "/") break;
      const auto slash = path.find_last_of('/');
      path = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
    }
  }
  return limit;
}

int usable_processors() {
  int count = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) count = CPU_COUNT(&set);
  if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
  if (const auto quota = cgroup_cpu_limit()) {
    count = std::min(count, static_cast<int>(std::ceil(*quota)));
  }
  return std::max(count, 1);
}

// Notes which threads are the pool's workers while they are in the pool.
class WorkerMarker final : public tbb::task_scheduler_observer {
 public:
  explicit WorkerMarker(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) { observe(true); }
  ~WorkerMarker() override { observe(false); }
  void on_scheduler_entry(bool is_worker) override {
    if (is_worker) t_pool_worker = true;
  }
  void on_scheduler_exit(bool is_worker) override {
    if (is_worker) t_pool_worker = false;
  }
};

struct Pool {
  tbb::task_arena arena;
  WorkerMarker marker;
  explicit Pool(int threads) : arena(threads), marker(arena) {}
};

Pool& pool() {
  // Created on first use and kept for the life of the process; a function
  // static is initialised once even when several threads arrive together.
  // Never destroyed: tearing down worker threads in the exit handlers of a
  // host process (the Python interpreter) is a hazard with no benefit.
  static Pool* const instance = new Pool(usable_processors());
  return *instance;
}

}  // namespace

tbb::task_arena& thread_pool() { return pool().arena; }

int pool_size() { return thread_pool().max_concurrency(); }

bool in_pool_task() noexcept { return t_task_depth > 0 || t_pool_worker; }

namespace detail {

PoolTaskScope::PoolTaskScope(const base::CancellationToken* token) noexcept : cancellation_(token) {
  ++t_task_depth;
}
PoolTaskScope::~PoolTaskScope() { --t_task_depth; }

}  // namespace detail

}  // namespace keld::parallel
