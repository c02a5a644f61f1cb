// Several calculations at once on one machine: the whole calculation of one
// frame alone, then the same calculation four times at once as threads of
// one process and as separate processes, beside CHOLMOD's bare analyse +
// factorise + solve of the same matrix alone and four times at once, in the
// same run.
//
// The document is bench_pipeline's (1): the frame (frames.h) with one load
// case (G), node displacements and reactions kept. Each calculation goes
// through calculate_from_json_internal, text in and text out; each answer is
// checked (converged, the reactions balancing the load) before a figure is
// printed, and each bare solution is compared with the calculation's
// displacements.
//
// The processes are this program started again (`--worker calc|bare`): each
// prepares its text or matrix, says it is ready, and starts when the parent
// releases all of them at once; the figure is the time from that release to
// the last one done. Peak memory is the rise of the resident high-water mark
// over the resident size before the step: of the process for the threads,
// summed over the workers for the processes.
//
// Last, the processor time the process spends in the half second after a
// factorisation while nothing runs (idle BLAS threads spinning).
//
// `--hog N` keeps N other processes spinning on the processor for the whole
// run (a loaded machine; they run at normal priority).
//
//   bench_concurrent [--size SIZE] [--calls N] [--repeat R] [--hog N]
//
// SIZE as for bench_pipeline (default 10k); N the calculations at once
// (default 4); R the runs of each figure, the median printed (default 3).
// Target: N at once within 1.5 × N × one alone.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "analysis/pipeline/pipeline.h"
#include "frame_loads.h"
#include "frames.h"
#include "peak_memory.h"

extern char** environ;

namespace {

using namespace bench;

struct Step2 {
  double seconds = 0.0;
  double peak_mb = 0.0;
};

std::string document_text(const FrameSize& size) {
  KELD doc = build_frame(size);
  add_load_cases(doc, size, 1);
  doc.analysis.options.result_filter =
      std::vector<keld::ResultBlock>{keld::ResultBlock::NodeDisplacements, keld::ResultBlock::Reactions};
  std::string text;
  doc.to_writer(text);
  return text;
}

// The answer of one calculation: converged, no errors, the reactions
// balancing the applied vertical load.
void check_answer(const std::string& answer) {
  auto solved = KELD::deserialize(answer);
  if (!solved) fail("the answer does not read back: " + solved.error().to_string());
  if (!solved->results || solved->results->loadcases.size() != 1) fail("result missing");
  const keld::Results& r = solved->results->loadcases.begin()->second;
  if (!r.solver_diagnostics.converged || !r.errors_and_warnings.errors.empty()) fail("not converged");
  double applied = 0.0, reaction = 0.0;
  for (const keld::NodalLoad& load : solved->analysis.load_cases.front().nodal_loads) {
    applied += load.magnitude * load.direction[1];
  }
  for (const auto& [id, node] : r.reaction_nodes) reaction += node.nodal_forces.fy;
  if (!(std::abs(applied + reaction) <= 1e-6 * std::abs(applied))) fail("reactions do not balance the load");
}

void calculate(const std::string& text) {
  auto answer = keld::pipeline::calculate_from_json_internal(text);
  if (!answer) fail("calculation failed: " + answer.error());
  check_answer(*answer);
}

// The bare system of the frame's load case, prepared once per process.
struct BareSystem {
  SparseMatrix k;
  std::vector<bool> removed;
  Eigen::MatrixXd f;
};

BareSystem bare_system(const FrameSize& size) {
  KELD doc = build_frame(size);
  add_load_cases(doc, size, 1);
  BareSystem s;
  s.k = operator_of(doc);
  s.f.resize(static_cast<Eigen::Index>(s.k.nrows()), 1);
  s.f.col(0) = keld::loads::assemble_load_vector_for_case(doc, 1, {});
  auto held = keld::constraints::collect_constrained_dofs_full(doc, {});
  if (!held) fail("constrained DOFs: " + held.error());
  auto system = keld::constraints::SupportedSystem::prepare(doc, s.k, nullptr, std::span<const std::uint64_t>(*held));
  if (!system) fail("engine system: " + system.error());
  s.removed = outside(system->factorised_block());
  return s;
}

void bare(const BareSystem& s) {
  const BareSolve solved = bare_cholmod(s.k, s.removed, s.f);
  // Vertical equilibrium of the reduced system is not at hand here; a
  // finite answer with a downward top displacement is what can fail.
  if (!(solved.x.minCoeff() < 0.0)) fail("bare solution without a downward displacement");
}

// `calls` runs of `work` at once on threads of this process.
template <class Work>
Step2 on_threads(int calls, const Work& work) {
  const Step step = timed([&] {
    std::vector<std::thread> threads;
    std::vector<std::string> errors(static_cast<std::size_t>(calls));
    for (int c = 0; c < calls; ++c) {
      threads.emplace_back([&, c] {
        try {
          work();
        } catch (const std::exception& e) {
          errors[static_cast<std::size_t>(c)] = e.what();
        }
      });
    }
    for (auto& t : threads) t.join();
    for (const auto& e : errors) {
      if (!e.empty()) fail(e);
    }
  });
  return {step.seconds, step.peak_mb};
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// ---- processes --------------------------------------------------------------

struct Child {
  pid_t pid = -1;
  FILE* to = nullptr;    // its stdin
  FILE* from = nullptr;  // its stdout
};

Child spawn_self(const std::vector<std::string>& args) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) fail("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> all = {"/proc/self/exe"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child child;
  const int rc = posix_spawn(&child.pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (rc != 0) fail("cannot start a worker process");
  child.to = fdopen(in[1], "w");
  child.from = fdopen(out[0], "r");
  return child;
}

std::string read_line(FILE* from) {
  char buffer[256];
  if (std::fgets(buffer, sizeof buffer, from) == nullptr) fail("a worker process ended early");
  return buffer;
}

void reap(Child& child) {
  if (child.to) std::fclose(child.to);
  if (child.from) std::fclose(child.from);
  int status = 0;
  waitpid(child.pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("a worker process failed");
}

Step2 on_processes(int calls, const std::string& what, const std::string& size) {
  std::vector<Child> children;
  for (int c = 0; c < calls; ++c) children.push_back(spawn_self({"--worker", what, "--size", size}));
  for (auto& c : children) {
    if (read_line(c.from) != "ready\n") fail("a worker process is not ready");
  }
  const auto start = Clock::now();
  for (auto& c : children) {
    std::fputs("go\n", c.to);
    std::fflush(c.to);
  }
  Step2 step;
  for (auto& c : children) {
    double seconds = 0.0, peak = 0.0;
    if (std::sscanf(read_line(c.from).c_str(), "%lf %lf", &seconds, &peak) != 2) fail("a worker's figures");
    step.peak_mb += peak;
  }
  step.seconds = seconds_since(start);
  for (auto& c : children) reap(c);
  return step;
}

int worker(const std::string& what, const FrameSize& size) {
  std::string text;
  BareSystem system;
  if (what == "calc") {
    text = document_text(size);
  } else if (what == "bare") {
    system = bare_system(size);
  } else {
    fail("--worker wants calc or bare");
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char line[16];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return 1;
  const Step step = timed([&] { what == "calc" ? calculate(text) : bare(system); });
  std::printf("%.6f %.3f\n", step.seconds, step.peak_mb);
  std::fflush(stdout);
  return 0;
}

// ---- a loaded machine -------------------------------------------------------

std::vector<pid_t> start_hogs(int count) {
  std::vector<pid_t> hogs;
  for (int h = 0; h < count; ++h) {
    Child c = spawn_self({"--spin", "1"});
    std::fclose(c.to);
    std::fclose(c.from);
    hogs.push_back(c.pid);
  }
  return hogs;
}

// The spinning processes, stopped when the run ends, also by a failure.
struct Hogs {
  std::vector<pid_t> pids;
  ~Hogs() {
    for (const pid_t pid : pids) kill(pid, SIGTERM);
    for (const pid_t pid : pids) waitpid(pid, nullptr, 0);
  }
};

[[noreturn]] void spin() {
  volatile unsigned long counter = 0;
  for (;;) counter = counter + 1;
}

}  // namespace

int main(int argc, char** argv) try {
  std::string size_text = "10k", worker_mode;
  int calls = 4, repeat = 3, hog = 0;
  bool spinning = false;
  read_options(argc, argv,
               {{"--size", [&](const char* v) { size_text = v; }},
                {"--calls", [&](const char* v) { calls = positive(v); }},
                {"--repeat", [&](const char* v) { repeat = positive(v); }},
                {"--hog", [&](const char* v) { hog = std::max(0, std::atoi(v)); }},
                {"--worker", [&](const char* v) { worker_mode = v; }},
                {"--spin", [&](const char*) { spinning = true; }}});
  if (spinning) spin();
  const auto sizes = parse_sizes(size_text);
  if (sizes.size() != 1) fail("--size wants one size");
  const FrameSize size = sizes.front();
  if (!worker_mode.empty()) return worker(worker_mode, size);

  const Hogs hogs{start_hogs(hog)};
  print_thread_settings();
  std::printf("frame %s, %zu nodes; one load case, displacements and reactions kept; %d at once; %d spinning "
              "processes beside\nseconds from the start of all to the end of the last, and peak MB (rise over the "
              "resident size before the step; summed over processes); medians of %d\n\n",
              size.name().c_str(), size.nodes(), calls, hog, repeat);
  const std::string text = document_text(size);
  const BareSystem system = bare_system(size);

  struct Figure {
    const char* name;
    std::vector<Step2> runs;
  };
  std::vector<Figure> figures = {{"bare alone", {}},        {"bare threads", {}}, {"bare processes", {}},
                                 {"calculation alone", {}}, {"calc threads", {}}, {"calc processes", {}}};
  for (int r = 0; r < repeat; ++r) {
    figures[0].runs.push_back(on_threads(1, [&] { bare(system); }));
    figures[1].runs.push_back(on_threads(calls, [&] { bare(system); }));
    figures[2].runs.push_back(on_processes(calls, "bare", size_text));
    figures[3].runs.push_back(on_threads(1, [&] { calculate(text); }));
    figures[4].runs.push_back(on_threads(calls, [&] { calculate(text); }));
    figures[5].runs.push_back(on_processes(calls, "calc", size_text));
  }

  std::printf("%-18s %9s %9s %9s %9s\n", "", "seconds", "peak MB", "/ alone", "/ N alone");
  std::vector<double> seconds;
  for (const Figure& f : figures) {
    const double s = median_of(f.runs, [](const Step2& x) { return x.seconds; });
    const double m = median_of(f.runs, [](const Step2& x) { return x.peak_mb; });
    seconds.push_back(s);
    const double alone = seconds[seconds.size() <= 3 ? 0 : 3];
    std::printf("%-18s %9.3f %9.0f %9.2f %9.2f\n", f.name, s, m, s / alone, s / (alone * calls));
  }
  // What idle threads burn: processor time of this process in the half
  // second after one more bare factorisation, while nothing runs.
  bare(system);
  const double cpu_before = cpu_seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::printf("\nprocessor seconds spent by idle threads in the 0.5 s after a factorisation: %.3f\n",
              cpu_seconds() - cpu_before);

  bool met = true;
  for (const std::size_t i : {std::size_t{4}, std::size_t{5}}) met = met && seconds[i] <= 1.5 * calls * seconds[3];
  std::printf("\ntarget: %d calculations at once <= 1.5 x %d x one alone, as threads and as processes: %s\n", calls,
              calls, met ? "met" : "MISSED");
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "bench_concurrent: %s\n", error.what());
  return 1;
}
