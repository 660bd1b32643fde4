// What the program asks of an ICC colour profile before a copy carries it:
// the copies hold RGB pixels, and a profile of another colour space would
// make colour-managed viewers draw them wrongly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vcl {

// The largest colour profile the program reads from a file; larger ones
// are dropped.
constexpr std::size_t kMaxProfileBytes = 1u << 20;

// The length of the colour profile at the start of data (size bytes) when
// it can be the profile of a 24-bit copy: an ICC profile (its header's
// signature "acsp" in place and its own length within size) of an RGB
// colour space; 0 otherwise.
inline std::size_t UsableRgbProfileLength(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeaderBytes = 128;
  if (!data || size < kHeaderBytes) return 0;
  const std::size_t declared = (std::size_t{data[0]} << 24) | (std::size_t{data[1]} << 16) |
                               (std::size_t{data[2]} << 8) | std::size_t{data[3]};
  auto is = [&](std::size_t at, const char(&text)[5]) {
    return data[at] == text[0] && data[at + 1] == text[1] && data[at + 2] == text[2] &&
           data[at + 3] == text[3];
  };
  const bool usable =
      declared >= kHeaderBytes && declared <= size && is(36, "acsp") && is(16, "RGB ");
  return usable ? declared : 0;
}

}  // namespace vcl
