/*
 * Reads a picture's orientation value from a TIFF structure, from a PNG file's eXIf chunk or from
 * a JPEG's Exif payload, and turns that value into the turn and mirror flags that make the picture
 * upright. Every reader falls back to 1 on anything it cannot parse, so a broken tag leaves the
 * picture as stored.
 */
#include "app/imaging/Orientation.h"

#include <cstring>

#include "app/imaging/ImageChecks.h"
#include "app/imaging/RotateMirror.h"

namespace imaging {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  bool little;
  // Written as n <= size - at after at <= size, so that at + n cannot overflow when the offset
  // comes from the file.
  bool Has(std::size_t at, std::size_t n) const { return at <= size && n <= size - at; }
  std::uint32_t U16(std::size_t at) const {
    return little ? data[at] | (data[at + 1] << 8) : (data[at] << 8) | data[at + 1];
  }
  std::uint32_t U32(std::size_t at) const {
    const std::uint32_t a = U16(at), b = U16(at + 2);
    return little ? a | (b << 16) : (a << 16) | b;
  }
};

std::uint32_t Be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

int PngOrientation(const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return 1;
  std::size_t pos = 8;
  while (pos + 12 <= size) {
    const std::uint32_t length = Be32(data + pos);
    const std::uint8_t* type = data + pos + 4;
    // The length counts only the data, so with the 12 bytes of length, type and CRC around it the
    // chunk must end within the file; the loop's pos + 12 <= size keeps this subtraction from
    // wrapping.
    if (length > size - pos - 12) return 1;
    if (std::memcmp(type, "eXIf", 4) == 0) return TiffOrientation(data + pos + 8, length);
    // The search stops at the image data, so an eXIf chunk only counts when it comes before the
    // first IDAT.
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return 1;
    pos += 12 + length;
  }
  return 1;
}

}  // namespace

int TiffOrientation(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 1;
  Reader r{data, size, true};
  if (data[0] == 'I' && data[1] == 'I') {
    r.little = true;
  } else if (data[0] == 'M' && data[1] == 'M') {
    r.little = false;
  } else {
    return 1;
  }
  if (r.U16(2) != 42) return 1;
  const std::uint32_t ifd = r.U32(4);
  if (!r.Has(ifd, 2)) return 1;
  // The first directory holds a 2-byte entry count, then 12-byte entries: tag, type, count and a
  // 4-byte value field whose first two bytes hold a single SHORT.
  const std::uint32_t count = r.U16(ifd);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + static_cast<std::size_t>(i) * 12;
    if (!r.Has(entry, 12)) return 1;
    if (r.U16(entry) != kOrientationTag) continue;
    if (r.U16(entry + 2) != kTypeShort || r.U32(entry + 4) != 1) return 1;
    const std::uint32_t value = r.U16(entry + 8);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

int ExifOrientation(const std::vector<unsigned char>& exif) {
  constexpr std::size_t kSignature = 6;  // "Exif\0\0"
  if (exif.size() <= kSignature) return 1;
  return TiffOrientation(exif.data() + kSignature, exif.size() - kSignature);
}

int FileOrientation(int format, const std::uint8_t* data, std::size_t size) {
  switch (format) {
    case kFormatTiff:
      return TiffOrientation(data, size);
    case kFormatPng:
      return PngOrientation(data, size);
    default:
      return 1;
  }
}

// Example: a stored 6 means the picture turns right to stand up; 5 and 7 turn first, then mirror,
// in the order RotateMirrorBitmap applies them.
unsigned OrientationFlags(int orientation) {
  switch (orientation) {
    case 2:
      return MirrorHorizontal;
    case 3:
      return Rotate180;
    case 4:
      return MirrorVertical;
    case 5:  // transposed: mirrored along the falling diagonal
      return RotateRight90 | MirrorHorizontal;
    case 6:
      return RotateRight90;
    case 7:  // transversed: mirrored along the rising diagonal
      return RotateLeft90 | MirrorHorizontal;
    case 8:
      return RotateLeft90;
    default:
      return 0;
  }
}

}  // namespace imaging
