#pragma once

// Peak resident memory of one benchmark step, from /proc/self/status, and
// the time and peak of a step together.

#include <fstream>
#include <string>
#include <string_view>

#include <malloc.h>

#include "frames.h"

namespace bench {

// Resident (VmRSS:) or high-water (VmHWM:) size, in MB.
inline double status_mb(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) return std::stod(line.substr(key.size())) / 1024.0;  // kB
  }
  fail("no " + std::string(key) + " in /proc/self/status");
}

// Starts a peak measurement: hands freed heap memory back to the system
// (else a step that reuses it shows no rise), resets the high-water mark to
// the current resident size and returns that size.
inline double start_peak() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_mb("VmRSS:");
}

// The rise of the high-water mark over `baseline`, in MB.
inline double peak_since(double baseline) { return status_mb("VmHWM:") - baseline; }

// Wall-clock seconds and peak MB of one step.
struct Step {
  double seconds = 0.0;
  double peak_mb = 0.0;
};

template <class F>
Step timed(F&& work) {
  Step step;
  const double baseline = start_peak();
  const auto start = Clock::now();
  work();
  step.seconds = seconds_since(start);
  step.peak_mb = peak_since(baseline);
  return step;
}

}  // namespace bench
