// Edge coverage for libFuzzer from g++'s trace-pc instrumentation.
//
// g++ calls __sanitizer_cov_trace_pc at the start of every basic block. Each
// call hashes the block's address together with the previous block's into a
// table of 8-bit counters, so a counter stands for an edge between blocks,
// and hands the table to libFuzzer as the counters of one instrumented
// module. Programs without libFuzzer (the tests of the same build) get the
// sanitizer runtime's empty registration and pay only for the counting.

#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);

namespace {

constexpr std::size_t kEdges = std::size_t{1} << 18;
std::uint8_t g_edges[kEdges];
thread_local std::uintptr_t t_previous = 0;

struct Registration {
  Registration() { __sanitizer_cov_8bit_counters_init(g_edges, g_edges + kEdges); }
};
Registration g_registration;

}  // namespace

extern "C" __attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::uintptr_t block = (pc ^ (pc >> 17)) * std::uintptr_t{0x9E3779B97F4A7C15};
  const std::size_t edge = static_cast<std::size_t>((block ^ t_previous) >> 40) % kEdges;
  // Counters may be bumped from several threads at once: a lost increment
  // only blurs a count, which libFuzzer reads in coarse buckets anyway.
  ++g_edges[edge];
  // Shifted so that A->B and B->A count apart.
  t_previous = block >> 1;
}

// g++ also reports floating-point comparisons, which libFuzzer has no use
// for: the operands of those are not bytes of the input.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
