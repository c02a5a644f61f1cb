#pragma once
// UTF-8 text decoded into fixed-width code units: one unit of 1, 2 or 4 bytes
// per code point, the storage of a string type that picks its width from its
// largest character (Python's `str` does). Counting first, then decoding into
// storage of the final size, needs no buffer in between.
//
// Well-formed means shortest forms only, no surrogate code points, nothing
// above U+10FFFF.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace keld::base {

struct Utf8Extent {
  std::size_t code_points = 0;
  // The largest code point when any lies beyond ASCII, else 0x7F: the bound
  // that selects the width of the units.
  std::uint32_t max_code_point = 0x7F;
};

// The extent of well-formed text; none for text that is not.
[[nodiscard]] std::optional<Utf8Extent> utf8_extent(std::string_view text) noexcept;

// Writes the code points of well-formed `text` into `out`, one unit each
// (utf8_extent(text)->code_points units). Every code point must fit the unit:
// a one-byte unit holds up to U+00FF, a two-byte unit up to U+FFFF.
void decode_utf8(std::string_view text, std::uint8_t* out) noexcept;
void decode_utf8(std::string_view text, std::uint16_t* out) noexcept;
void decode_utf8(std::string_view text, std::uint32_t* out) noexcept;

}  // namespace keld::base
