#pragma once
// Large buffers on transparent huge pages.
//
// Documents reach tens of megabytes, and on virtual machines the first touch
// of every fresh 4 KiB page is an expensive fault: reading, parsing and
// writing a 40 MB document spent most of its time faulting pages in. Asking
// the kernel for huge pages on a fresh, still untouched buffer cuts the faults
// by a factor of 512. The advice is only a hint: where the kernel does not
// give huge pages, nothing changes.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

namespace keld::base {

// Buffers smaller than this are left to the allocator as they are.
inline constexpr std::size_t kHugePageAdviceMin = std::size_t{2} << 20;

// Advises huge pages for the 2 MiB-aligned part of [p, p + n) when n is at
// least kHugePageAdviceMin. Call before the memory is first written.
void advise_huge_pages(void* p, std::size_t n) noexcept;

// Reserves capacity for `n` bytes, advising huge pages for a large buffer.
void reserve_text(std::string& s, std::size_t n);

// Reserves room for `n` elements, on a fresh buffer advised before any
// element is written (the elements already there move into it).
template <class T>
void reserve_advised(std::vector<T>& v, std::size_t n) {
  if (n <= v.capacity()) return;
  std::vector<T> bigger;
  bigger.reserve(n);
  advise_huge_pages(bigger.data(), n * sizeof(T));
  std::move(v.begin(), v.end(), std::back_inserter(bigger));
  v.swap(bigger);
}

// `n` copies of `value` on an advised buffer.
template <class T>
[[nodiscard]] std::vector<T> advised_vector(std::size_t n, const T& value = T()) {
  std::vector<T> v;
  reserve_advised(v, n);
  v.assign(n, value);
  return v;
}

// Makes room for one more element: doubles the capacity when full, moving
// the elements into a fresh buffer that is advised before they are written.
template <class T>
void grow_for_append(std::vector<T>& v) {
  if (v.size() < v.capacity()) return;
  reserve_advised(v, std::max<std::size_t>(8, v.capacity() * 2));
}

}  // namespace keld::base
