// Cheap looks at the bytes of an image file before FreeImage decodes it.
// FreeImage trusts what headers claim: cut-short BMP, ICO, TGA, PCX, PCD and
// KOA files "load" as garbage, cut-short IFF files can make it loop forever,
// and a header claiming a huge picture makes it allocate gigabytes. These
// checks let through only files whose structure is complete as far as that
// can be told without decoding, and read the picture's size from the file's
// own header (for every format but JPEG, which the window reads itself), so
// that the window judges and reserves by the file and not by what the
// decoder process reports. They also find where a PNG, TIFF or PSD file
// keeps its colour profile. Every read is bounded by the bytes there are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

// Where a file keeps its embedded colour profile: `bytes` bytes from
// `offset`, zlib-compressed (a PNG's iCCP chunk) or as they are (the TIFF
// tag, the PSD image resource). bytes is 0 for a file without one.
struct ProfilePlace {
  std::size_t offset = 0;
  std::size_t bytes = 0;
  bool compressed = false;
};

// What the header of a file says: the size of the picture FreeImage decodes
// from it (as stored, before an orientation tag is applied), and where its
// colour profile lies.
struct FileClaim {
  std::int64_t width = 0;
  std::int64_t height = 0;
  ProfilePlace profile;
};

// FreeImage's format codes of the formats the program reads.
enum ImageFormat : int {
  kFormatBmp = 0,
  kFormatIco = 1,
  kFormatJpeg = 2,
  kFormatKoala = 4,
  kFormatIff = 5,
  kFormatPcd = 9,
  kFormatPcx = 10,
  kFormatPng = 13,
  kFormatTarga = 17,
  kFormatTiff = 18,
  kFormatPsd = 20,
  kFormatGif = 25,
};

// Checks that bytes hold a complete file of the given format. BMP files
// whose info header has 52, 56, 108 or 124 bytes (which FreeImage refuses)
// are rewritten in memory into the equivalent 40-byte form, and an RLE8
// picture's last end-of-line code into the end-of-bitmap code that FreeImage
// needs there; a rewrite touches only the pixel data and the headers it
// replaces. Returns false for a file that is cut short or malformed, or whose
// picture size cannot be read from it; true fills claim (both sides at least
// 1), except for JPEG, whose claim stays 0 x 0.
bool CheckImageBytes(int format, std::vector<std::uint8_t>& bytes, FileClaim& claim);

}  // namespace imaging
