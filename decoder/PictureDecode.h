// Reading one picture from bytes in memory through FreeImage into 24-bit
// rows: blue, green, red per pixel, rows top-down, each row padded to four
// bytes. The decoder process runs this on every file; the benchmark runs it
// in its own process to compare.
//
// FreeImage is not memory-safe on crafted files: outside the benchmark this
// runs only inside the sandboxed decoder process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace decoder {

// Bytes from one row to the next in the target layout.
inline std::size_t RowBytes(int width) {
  return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
}

// Gives the buffer for a picture of width x height (RowBytes(width) *
// height bytes, row 0 on top), or nullptr to give up.
using RowsFor = std::function<std::uint8_t*(int width, int height)>;

// Initialises FreeImage once and silences libtiff's messages.
void StartFreeImage();

// Told the picture's size from its header (0 x 0 for a format without a
// header read) before FreeImage allocates its pixels; false stops there.
using BeforePixels = std::function<bool(std::int64_t width, std::int64_t height)>;

// Decodes bytes as FreeImage format `format`. A header read comes first
// where the format has one, and a picture of more than maxPixels pixels is
// refused before its pixels are decoded (and again after decoding, for the
// formats without a header read). Returns true when rowsFor gave a buffer
// and every pixel of it was written; false for a file FreeImage cannot read
// in that format, a picture that is too large, one that beforePixels
// refused, or a refused buffer. Samples deeper than 8 bits are scaled by
// their value, floating-point ones from 0 to 1; separated (CMYK) TIFFs are
// turned into colours by their inks; BMP pixels packed by colour masks are
// unpacked by their masks; alpha is dropped. (The window reads a picture's
// colour profile from the file's bytes itself.)
bool DecodePicture(int format, const std::uint8_t* bytes, std::size_t size, std::int64_t maxPixels,
                   const RowsFor& rowsFor, const BeforePixels& beforePixels = {});

// Encodes and decodes a tiny picture in the formats whose libraries set
// themselves up on first use, so that this happens before the sandbox
// forbids what it might need.
void WarmUpFreeImage();

}  // namespace decoder
