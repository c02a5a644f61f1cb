#pragma once
// What a factorisation came to, as a value: every solver wrapper of this
// folder reports it through `info()` after it was prepared, the way Eigen's
// decompositions do. Only `Success` may be solved with.

#include <cstdint>

namespace keld::sparse {

enum class SolverInfo : std::uint8_t {
  Success,
  // The values have no Cholesky factor: a pivot not positive, or a value
  // that is not finite.
  NotPositiveDefinite,
  // The LU met a pivot that is exactly zero or not finite, or the library
  // reported an error.
  Singular,
  // The library stopped with an internal failure (out of memory, a failed
  // analysis of the pattern).
  Aborted,
};

}  // namespace keld::sparse
