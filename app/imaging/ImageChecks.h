// Cheap looks at the bytes of an image file before FreeImage decodes it.
// FreeImage trusts what headers claim: cut-short BMP, ICO, TGA, PCX, PCD and
// KOA files "load" as garbage, cut-short IFF files can make it loop forever,
// and a header claiming a huge picture makes it allocate gigabytes. These
// checks let through only files whose structure is complete as far as that
// can be told without decoding, and report the picture size they claim.
#pragma once

#include <cstdint>
#include <vector>

namespace imaging {

// Picture size a file claims; 0 where the bytes alone do not tell it (the
// decoder process then reads the header and reports the size before decoding).
struct FileClaim {
  std::int64_t width = 0;
  std::int64_t height = 0;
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
// needs there. Returns false
// for a file that is cut short or malformed; claim is filled where known.
bool CheckImageBytes(int format, std::vector<std::uint8_t>& bytes, FileClaim& claim);

}  // namespace imaging
