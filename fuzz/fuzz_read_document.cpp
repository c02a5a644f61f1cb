// Reads arbitrary text as a document. Whatever reads must write, and what is
// written must read back and write again to the very same text; text that
// does not read must fail with an error, never crash.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "models/keld/keld.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto doc = keld::KELD::deserialize(text);
  if (!doc) {
    // The error must be printable, with its position.
    (void)doc.error().to_string();
    return 0;
  }
  std::string written;
  doc->to_writer(written);
  const auto again = keld::KELD::deserialize(written);
  if (!again) fail("the written document does not read back:", again.error().to_string() + "\n" + written);
  std::string rewritten;
  again->to_writer(rewritten);
  if (rewritten != written) fail("the document does not write back to the same text:", written + "\n" + rewritten);
  return 0;
}
