/*
 * Gives the kernel its huge-page hint before text is copied into a buffer.
 */
#include "base/huge_pages.h"

#include <cstdint>

#include <sys/mman.h>

namespace keld::base {

void advise_huge_pages(void* p, std::size_t n) noexcept {
  if (p == nullptr || n < kHugePageAdviceMin) return;
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t end = begin + n;
  // Rounds up to a 2 MiB boundary, as madvise needs a page-aligned start: 0x2ff010 becomes
  // 0x400000.
  const std::uintptr_t aligned = (begin + kHuge - 1) & ~(kHuge - 1);
  if (end > aligned) ::madvise(reinterpret_cast<void*>(aligned), end - aligned, MADV_HUGEPAGE);
}

void reserve_text(std::string& s, std::size_t n) {
  if (n <= s.capacity()) return;
  if (s.empty()) {
    s.reserve(n);
    advise_huge_pages(s.data(), n);
    return;
  }
  // Calling s.reserve here would copy the text before the advice is given.
  std::string bigger;
  bigger.reserve(n);
  advise_huge_pages(bigger.data(), n);
  bigger.append(s);
  s.swap(bigger);
}

}  // namespace keld::base
