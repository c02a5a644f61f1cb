// Runs whole calculations on arbitrary text. A calculation may fail with an
// error text, never crash; a solved document must read back.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analysis/pipeline/pipeline.h"
#include "models/keld/keld.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Small models only: a fuzzed document that asks for a large analysis would
  // spend the run on one input.
  if (size > 64 * 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto solved = keld::pipeline::calculate_from_json_internal(text);
  if (!solved) return 0;
  if (const auto reread = keld::KELD::deserialize(*solved); !reread) {
    std::fprintf(stderr, "the solved document does not read back: %s\n", reread.error().to_string().c_str());
    std::abort();
  }
  return 0;
}
