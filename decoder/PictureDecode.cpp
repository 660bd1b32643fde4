#include "decoder/PictureDecode.h"

#include <FreeImage.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

namespace decoder {

namespace {

struct DibDeleter {
  void operator()(FIBITMAP* dib) const { FreeImage_Unload(dib); }
};
using Dib = std::unique_ptr<FIBITMAP, DibDeleter>;

struct MemoryDeleter {
  void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};
using Memory = std::unique_ptr<FIMEMORY, MemoryDeleter>;

// libtiff prints dozens of warnings per file to stderr and FreeImage
// installs its own handlers when it starts; libtiff comes with FreeImage,
// hence the lookup at run time.
void SilenceTiff() {
  using Handler = void (*)(const char*, const char*, va_list);
  using Setter = Handler (*)(Handler);
  static const Setter setWarning =
      reinterpret_cast<Setter>(dlsym(RTLD_DEFAULT, "TIFFSetWarningHandler"));
  static const Setter setError =
      reinterpret_cast<Setter>(dlsym(RTLD_DEFAULT, "TIFFSetErrorHandler"));
  if (setWarning) setWarning(nullptr);
  if (setError) setError(nullptr);
}

bool KnownFormat(int format) {
  switch (format) {
    case FIF_BMP:
    case FIF_ICO:
    case FIF_KOALA:
    case FIF_LBM:
    case FIF_PCD:
    case FIF_PCX:
    case FIF_PNG:
    case FIF_TARGA:
    case FIF_TIFF:
    case FIF_PSD:
    case FIF_GIF:
      return true;
    default:
      return false;
  }
}

bool WithinLimit(std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
  return width >= 1 && height >= 1 && width <= maxPixels && width * height <= maxPixels;
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// FreeImage gives an indexed PSD file a grey palette: its colours are the
// 768 bytes of the colour mode data (256 reds, greens, then blues).
void TakePsdPalette(const std::uint8_t* b, std::size_t size, FIBITMAP* dib) {
  constexpr std::size_t kColours = 256;
  if (size < 30 + 3 * kColours || (b[24] << 8 | b[25]) != 2) return;  // not indexed
  if (BigEndian32(b + 26) < 3 * kColours || FreeImage_GetBPP(dib) != 8) return;
  RGBQUAD* palette = FreeImage_GetPalette(dib);
  if (!palette) return;
  const std::uint8_t* colours = b + 30;
  for (std::size_t i = 0; i < kColours; ++i) {
    palette[i].rgbRed = colours[i];
    palette[i].rgbGreen = colours[kColours + i];
    palette[i].rgbBlue = colours[2 * kColours + i];
  }
}

// The gamma correction libpng makes of a PNG file's samples as FreeImage
// has it read them (for a display gamma of 2.2), from the chunks before its
// pixel data. libpng corrects the samples of grey and colour files but not
// the palette entries of palette files, and those of grey files of fewer
// than 8 bits only to as many levels again: such files are read without
// the correction, and their palette (FreeImage's grey ramp for the grey
// ones) corrected here the same way.
struct PngGamma {
  bool paletted = false;  // palette colours, or grey in fewer than 8 bits
  double exponent = 1;    // the correction: value^exponent on a scale of 0 to 1
  bool corrects = false;  // libpng finds the correction worth making

  void Correct(FIBITMAP* dib) const {
    RGBQUAD* palette = FreeImage_GetPalette(dib);
    if (!palette) return;
    std::uint8_t table[256];
    for (int v = 0; v < 256; ++v) {
      table[v] =
          v == 0 || v == 255
              ? static_cast<std::uint8_t>(v)
              : static_cast<std::uint8_t>(std::floor(255 * std::pow(v / 255.0, exponent) + 0.5));
    }
    for (unsigned i = 0; i < FreeImage_GetColorsUsed(dib); ++i) {
      palette[i].rgbRed = table[palette[i].rgbRed];
      palette[i].rgbGreen = table[palette[i].rgbGreen];
      palette[i].rgbBlue = table[palette[i].rgbBlue];
    }
  }
};

PngGamma ReadPngGamma(const std::uint8_t* bytes, std::size_t size) {
  PngGamma gamma;
  constexpr std::size_t kSignature = 8;
  if (size < kSignature + 8 + 13 || std::memcmp(bytes + kSignature + 4, "IHDR", 4) != 0) {
    return gamma;
  }
  const unsigned depth = bytes[kSignature + 16];
  const unsigned colourType = bytes[kSignature + 17];
  gamma.paletted = colourType == 3 || (colourType == 0 && depth < 8);
  // The gamma libpng takes, by its rules: a gAMA chunk after the palette,
  // or of another length, is passed over; a second one, or one out of
  // range, leaves the file without any.
  std::uint32_t fileGamma = 0;  // in units of 1/100000
  bool invalid = false;
  bool palette = false;
  bool srgb = false;  // libpng then takes the sRGB gamma, never corrected
  std::size_t at = kSignature;
  while (size - at >= 12) {
    const std::size_t length = BigEndian32(bytes + at);
    const std::uint8_t* type = bytes + at + 4;
    if (length > size - at - 12) break;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "PLTE", 4) == 0) palette = true;
    if (std::memcmp(type, "gAMA", 4) == 0 && length == 4 && !palette) {
      const std::uint32_t value = BigEndian32(bytes + at + 8);
      invalid = invalid || fileGamma != 0 || value < 16 || value > 625000000;
      fileGamma = value;
    }
    if (std::memcmp(type, "sRGB", 4) == 0) srgb = true;
    at += 12 + length;
  }
  if (fileGamma == 0 || invalid || srgb) return gamma;
  // libpng's fixed-point arithmetic: the product of file and display gamma
  // within 5% of 1 needs no correction; the exponent is its reciprocal.
  constexpr double kDisplay = 220000;
  const double product = std::floor(fileGamma * kDisplay * 1e-5 + 0.5);
  gamma.corrects = product < 95000 || product > 105000;
  gamma.exponent = std::floor(1e15 / fileGamma / kDisplay + 0.5) * 1e-5;
  return gamma;
}

// FreeImage gives a colour-mapped TGA file whose map starts at an entry
// other than 0 a grey palette: its colours are the map's entries, entry i
// for pixel value first + i.
void TakeTgaPalette(const std::uint8_t* b, std::size_t size, FIBITMAP* dib) {
  constexpr std::size_t kHeader = 18;
  if (size < kHeader || b[1] != 1 || (b[2] != 1 && b[2] != 9)) return;  // not colour-mapped
  const unsigned first = b[3] | b[4] << 8;
  const unsigned count = b[5] | b[6] << 8;
  const unsigned bits = b[7];
  if (first == 0 || FreeImage_GetBPP(dib) != 8) return;
  const std::size_t entryBytes = (bits + 7) / 8;
  const std::size_t map = kHeader + b[0];
  RGBQUAD* palette = FreeImage_GetPalette(dib);
  if (!palette || (entryBytes != 2 && entryBytes != 3 && entryBytes != 4)) return;
  if (size < map || (size - map) / entryBytes < count) return;
  for (unsigned i = 0; i < count && first + i < 256; ++i) {
    const std::uint8_t* e = b + map + entryBytes * i;
    RGBQUAD& colour = palette[first + i];
    if (entryBytes == 2) {  // 5 bits each, red highest
      const unsigned v = e[0] | e[1] << 8;
      colour.rgbRed = static_cast<BYTE>(((v >> 10) & 31) * 255 / 31);
      colour.rgbGreen = static_cast<BYTE>(((v >> 5) & 31) * 255 / 31);
      colour.rgbBlue = static_cast<BYTE>((v & 31) * 255 / 31);
    } else {
      colour.rgbBlue = e[0];
      colour.rgbGreen = e[1];
      colour.rgbRed = e[2];
    }
  }
}

// A PCX file's bytes with uncompressed pixel data (encoding 0) run-length
// coded as FreeImage expects every file: each byte as itself, or as a run
// of one where it could be taken for a run's count. The palette after the
// pixel data stays where it is. False for a file that is not uncompressed.
bool RunLengthPcx(const std::uint8_t* b, std::size_t size, std::vector<std::uint8_t>& out) {
  constexpr std::size_t kHeader = 128;
  if (size < kHeader || b[0] != 10 || b[2] != 0) return false;
  const int height = (b[10] | b[11] << 8) - (b[6] | b[7] << 8) + 1;
  if (height < 1) return false;
  const std::size_t lineBytes = static_cast<std::size_t>(b[66] | b[67] << 8) * b[65];
  const std::size_t pixels = std::min(size - kHeader, lineBytes * static_cast<std::size_t>(height));
  out.assign(b, b + kHeader);
  out[2] = 1;
  out.reserve(size + pixels);
  for (std::size_t i = kHeader; i < kHeader + pixels; ++i) {
    if (b[i] >= 0xC0) out.push_back(0xC1);
    out.push_back(b[i]);
  }
  out.insert(out.end(), b + kHeader + pixels, b + size);
  return true;
}

// The number of bit planes of an ILBM file in hold-and-modify mode (its
// CAMG chunk's HAM flag), 0 for any other file.
unsigned HamPlanes(const std::uint8_t* b, std::size_t size) {
  if (size < 12 || std::memcmp(b, "FORM", 4) != 0 || std::memcmp(b + 8, "ILBM", 4) != 0) return 0;
  unsigned planes = 0;
  bool ham = false;
  std::size_t at = 12;
  while (size - at >= 8) {
    const std::size_t length = BigEndian32(b + at + 4);
    if (length > size - at - 8) break;
    if (std::memcmp(b + at, "BMHD", 4) == 0 && length >= 20) planes = b[at + 8 + 8];
    if (std::memcmp(b + at, "CAMG", 4) == 0 && length >= 4) ham = BigEndian32(b + at + 8) & 0x800;
    if (std::memcmp(b + at, "BODY", 4) == 0) break;
    at += 8 + length + (length & 1);
  }
  return ham ? planes : 0;
}

// What FreeImage does not tell about a TIFF file, from the tags of its
// first directory (the picture FreeImage reads).
struct TiffFacts {
  bool separated = false;    // photometric interpretation 5: inks, CMYK unless told otherwise
  bool tiled = false;        // tiles in place of strips
  bool associated = false;   // the extra sample is alpha that the colours are multiplied by
  unsigned photometric = 1;  // min-is-black where the tag is missing, and for other formats
  unsigned bitsPerSample = 1;
  unsigned samplesPerPixel = 1;
  unsigned sampleFormat = 1;  // 1 unsigned, 2 signed, 3 floating point

  bool Grey() const { return photometric == 0 || photometric == 1; }
  bool MinIsWhite() const { return photometric == 0; }
  // 16-bit grey with one extra sample: FreeImage hands over each pixel's
  // two samples as the four bytes of a 32-bit pixel.
  bool GreyWithExtra16() const { return Grey() && bitsPerSample == 16 && samplesPerPixel == 2; }

  // False for the layouts FreeImage reads into wrong colours: floating
  // point samples of other than 32 or 64 bits (half floats come out as
  // integers), L*a*b* samples of other than 8 bits, and 16-bit grey with
  // more than one extra sample.
  bool FreeImageReadsRight() const {
    if (sampleFormat == 3 && bitsPerSample != 32 && bitsPerSample != 64) return false;
    if (Grey() && bitsPerSample == 16 && samplesPerPixel > 2) return false;
    const bool lab = photometric == 8 || photometric == 9 || photometric == 10;
    return !lab || bitsPerSample == 8;
  }
};

// Reads the facts from the TIFF or BigTIFF header of size bytes at b; the
// defaults for anything that cannot be read. Each value is read by its
// type (BYTE, SHORT, LONG, and LONG8 in BigTIFF), as TIFF readers accept
// any of them for these tags.
TiffFacts ReadTiffFacts(const std::uint8_t* b, std::size_t size) {
  TiffFacts facts;
  if (size < 16) return facts;
  const bool little = b[0] == 'I' && b[1] == 'I';
  if (!little && !(b[0] == 'M' && b[1] == 'M')) return facts;
  auto get = [&](std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      const std::uint64_t byte = b[at + (little ? i : bytes - 1 - i)];
      value |= byte << (8 * i);
    }
    return value;
  };
  const std::uint64_t version = get(2, 2);
  const bool big = version == 43;
  if (version != 42 && !big) return facts;
  const int countBytes = big ? 8 : 2;
  const int offsetBytes = big ? 8 : 4;
  const std::size_t entryBytes = big ? 20 : 12;
  const std::size_t valueAt = big ? 12 : 8;
  const std::uint64_t directory = big ? get(8, 8) : get(4, 4);
  if (directory > size || size - directory < static_cast<std::uint64_t>(countBytes)) return facts;
  const std::uint64_t entries = get(static_cast<std::size_t>(directory), countBytes);
  const std::size_t first = static_cast<std::size_t>(directory) + countBytes;
  for (std::uint64_t i = 0; i < entries && first + (i + 1) * entryBytes <= size; ++i) {
    const std::size_t at = first + static_cast<std::size_t>(i) * entryBytes;
    const std::uint64_t tag = get(at, 2);
    if (tag == 322) facts.tiled = true;
    int valueBytes = 0;
    switch (get(at + 2, 2)) {
      case 1:  // BYTE
        valueBytes = 1;
        break;
      case 3:  // SHORT
        valueBytes = 2;
        break;
      case 4:  // LONG
        valueBytes = 4;
        break;
      case 16:  // LONG8
        valueBytes = big ? 8 : 0;
        break;
      default:
        break;
    }
    if (valueBytes == 0) continue;
    // The first of the values: in the value field when they all fit there,
    // else where it points.
    const std::uint64_t count = get(at + 4, offsetBytes);
    if (count == 0) continue;
    std::uint64_t where = at + valueAt;
    if (count > static_cast<std::uint64_t>(offsetBytes / valueBytes)) {
      where = get(at + valueAt, offsetBytes);
      if (size < static_cast<std::size_t>(valueBytes) || where > size - valueBytes) continue;
    }
    const std::uint64_t value = get(static_cast<std::size_t>(where), valueBytes);
    const auto small = static_cast<unsigned>(std::min<std::uint64_t>(value, 0xFFFF));
    if (tag == 258) facts.bitsPerSample = small;
    if (tag == 262) facts.photometric = small;
    if (tag == 277) facts.samplesPerPixel = small;
    if (tag == 338) facts.associated = value == 1;  // the first extra sample
    if (tag == 339) facts.sampleFormat = small;
  }
  facts.separated = facts.photometric == 5;
  return facts;
}

// A 16-bit sample as 8 bits: value * 255 / 65535, rounded.
inline std::uint8_t From16(unsigned value) {
  return static_cast<std::uint8_t>((value * 255u + 32767u) / 65535u);
}

// A signed sample by its value: 0 and below black, top white (the other
// way round for min-is-white grey).
inline std::uint8_t FromSigned(std::int64_t value, std::int64_t top, bool minIsWhite) {
  const std::int64_t light = std::clamp<std::int64_t>(value, 0, top);
  const auto grey = static_cast<std::uint8_t>((light * 255 + top / 2) / top);
  return minIsWhite ? static_cast<std::uint8_t>(255 - grey) : grey;
}

inline std::uint8_t FromUnit(double value) {
  if (!(value > 0)) return 0;  // NaN too
  if (value >= 1) return 255;
  return static_cast<std::uint8_t>(value * 255 + 0.5);
}

// Colour left by ink and black (0 = none, full = all): (full - ink) *
// (full - black) / full, as 8 bits, rounded.
template <typename T>
inline std::uint8_t FromInks(T ink, T black, std::uint64_t full) {
  const std::uint64_t light = (full - ink) * (full - black);
  return static_cast<std::uint8_t>((light * 255 + full * full / 2) / (full * full));
}

// A colour divided by its alpha (associated alpha): the colour the picture
// has where it is opaque.
inline std::uint8_t Unassociated(unsigned colour, unsigned alpha, unsigned full) {
  if (alpha == 0) return 0;
  const unsigned long long value =
      (static_cast<unsigned long long>(colour) * full + alpha / 2) / alpha;
  return static_cast<std::uint8_t>((std::min<unsigned long long>(value, full) * 255 + full / 2) /
                                   full);
}

// Calls pixel(from, x, to) for every pixel of dib, to pointing at the
// blue, green and red bytes of rows (top row first).
template <typename Pixel>
void EachPixel(FIBITMAP* dib, std::uint8_t* rows, Pixel pixel) {
  const int width = static_cast<int>(FreeImage_GetWidth(dib));
  const int height = static_cast<int>(FreeImage_GetHeight(dib));
  const std::size_t stride = RowBytes(width);
  for (int y = 0; y < height; ++y) {
    // FreeImage's row 0 is the bottom row.
    const BYTE* from = FreeImage_GetScanLine(dib, height - 1 - y);
    std::uint8_t* to = rows + stride * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x, to += 3) pixel(from, x, to);
  }
}

void Put(std::uint8_t* to, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  to[0] = blue;
  to[1] = green;
  to[2] = red;
}

// Whether CopyPixels can take dib as it is (else it is made 24-bit first).
bool Convertible(FIBITMAP* dib) {
  switch (FreeImage_GetImageType(dib)) {
    case FIT_BITMAP: {
      const unsigned bpp = FreeImage_GetBPP(dib);
      return bpp == 24 || bpp == 32;
    }
    case FIT_UINT16:
    case FIT_INT16:
    case FIT_UINT32:
    case FIT_INT32:
    case FIT_FLOAT:
    case FIT_DOUBLE:
    case FIT_RGB16:
    case FIT_RGBA16:
    case FIT_RGBF:
    case FIT_RGBAF:
      return true;
    default:
      return false;
  }
}

// Writes dib's pixels into rows, 8 bits a channel: deeper samples by their
// value (never stretched to the picture's own range), floating point ones
// from 0 to 1, CMYK (a separated TIFF read with TIFF_CMYK) by its inks,
// alpha dropped (after dividing it out where the colours carry it).
void CopyPixels(FIBITMAP* dib, const TiffFacts& tiff, std::uint8_t* rows) {
  const bool cmyk = tiff.separated;
  const bool associated = tiff.associated && !cmyk;
  switch (FreeImage_GetImageType(dib)) {
    case FIT_BITMAP:
      if (tiff.GreyWithExtra16() && FreeImage_GetBPP(dib) == 32) {
        // The four bytes are the grey and the extra sample, each in the
        // host's order, with the first and third byte swapped as FreeImage
        // swaps blue and red.
        const bool invert = tiff.MinIsWhite();
        EachPixel(dib, rows, [associated, invert](const BYTE* from, int x, std::uint8_t* to) {
          const BYTE* p = from + 4 * x;
          const unsigned grey = p[FI_RGBA_GREEN] << 8 | p[FI_RGBA_RED];
          const unsigned extra = p[FI_RGBA_ALPHA] << 8 | p[FI_RGBA_BLUE];
          std::uint8_t value = associated ? Unassociated(grey, extra, 65535) : From16(grey);
          if (invert) value = static_cast<std::uint8_t>(255 - value);
          Put(to, value, value, value);
        });
      } else if (FreeImage_GetBPP(dib) == 24) {
        const unsigned width = FreeImage_GetWidth(dib);
        const unsigned height = FreeImage_GetHeight(dib);
        for (unsigned y = 0; y < height; ++y) {
          std::memcpy(rows + RowBytes(static_cast<int>(width)) * y,
                      FreeImage_GetScanLine(dib, static_cast<int>(height - 1 - y)),
                      std::size_t{width} * 3);
        }
      } else if (cmyk) {
        // Bytes C, M, Y, K; FreeImage's tile reader swaps the first and third
        // as it would blue and red.
        const int c = tiff.tiled ? 2 : 0;
        const int y = 2 - c;
        EachPixel(dib, rows, [c, y](const BYTE* from, int x, std::uint8_t* to) {
          const BYTE* p = from + 4 * x;
          Put(to, FromInks<unsigned>(p[c], p[3], 255), FromInks<unsigned>(p[1], p[3], 255),
              FromInks<unsigned>(p[y], p[3], 255));
        });
      } else if (associated) {
        EachPixel(dib, rows, [](const BYTE* from, int x, std::uint8_t* to) {
          const BYTE* p = from + 4 * x;
          const unsigned alpha = p[FI_RGBA_ALPHA];
          Put(to, Unassociated(p[FI_RGBA_RED], alpha, 255),
              Unassociated(p[FI_RGBA_GREEN], alpha, 255),
              Unassociated(p[FI_RGBA_BLUE], alpha, 255));
        });
      } else {
        EachPixel(dib, rows, [](const BYTE* from, int x, std::uint8_t* to) {
          std::memcpy(to, from + 4 * x, 3);
        });
      }
      return;
    case FIT_UINT16: {
      const unsigned white = tiff.MinIsWhite() ? 65535 : 0;  // the sample value of white
      EachPixel(dib, rows, [white](const BYTE* from, int x, std::uint8_t* to) {
        const std::uint8_t grey = From16(reinterpret_cast<const WORD*>(from)[x] ^ white);
        Put(to, grey, grey, grey);
      });
      return;
    }
    case FIT_INT16:
      EachPixel(dib, rows, [&tiff](const BYTE* from, int x, std::uint8_t* to) {
        const std::uint8_t grey =
            FromSigned(reinterpret_cast<const std::int16_t*>(from)[x], 32767, tiff.MinIsWhite());
        Put(to, grey, grey, grey);
      });
      return;
    case FIT_INT32:
      EachPixel(dib, rows, [&tiff](const BYTE* from, int x, std::uint8_t* to) {
        const std::uint8_t grey = FromSigned(reinterpret_cast<const std::int32_t*>(from)[x],
                                             0x7FFFFFFF, tiff.MinIsWhite());
        Put(to, grey, grey, grey);
      });
      return;
    case FIT_UINT32: {
      const std::uint32_t white = tiff.MinIsWhite() ? 0xFFFFFFFF : 0;  // as for 16 bits
      EachPixel(dib, rows, [white](const BYTE* from, int x, std::uint8_t* to) {
        const std::uint64_t value = reinterpret_cast<const DWORD*>(from)[x] ^ white;
        const auto grey = static_cast<std::uint8_t>((value * 255 + 0x7FFFFFFF) / 0xFFFFFFFF);
        Put(to, grey, grey, grey);
      });
      return;
    }
    case FIT_FLOAT: {
      const bool invert = tiff.MinIsWhite();
      EachPixel(dib, rows, [invert](const BYTE* from, int x, std::uint8_t* to) {
        const float value = reinterpret_cast<const float*>(from)[x];
        const std::uint8_t grey = FromUnit(invert ? 1 - value : value);
        Put(to, grey, grey, grey);
      });
      return;
    }
    case FIT_DOUBLE: {
      const bool invert = tiff.MinIsWhite();
      EachPixel(dib, rows, [invert](const BYTE* from, int x, std::uint8_t* to) {
        const double value = reinterpret_cast<const double*>(from)[x];
        const std::uint8_t grey = FromUnit(invert ? 1 - value : value);
        Put(to, grey, grey, grey);
      });
      return;
    }
    case FIT_RGB16:
      EachPixel(dib, rows, [](const BYTE* from, int x, std::uint8_t* to) {
        const FIRGB16& p = reinterpret_cast<const FIRGB16*>(from)[x];
        Put(to, From16(p.red), From16(p.green), From16(p.blue));
      });
      return;
    case FIT_RGBA16:
      if (cmyk) {  // C, M, Y, K in the four words
        EachPixel(dib, rows, [](const BYTE* from, int x, std::uint8_t* to) {
          const WORD* p = reinterpret_cast<const WORD*>(from) + 4 * x;
          Put(to, FromInks<unsigned>(p[0], p[3], 65535), FromInks<unsigned>(p[1], p[3], 65535),
              FromInks<unsigned>(p[2], p[3], 65535));
        });
      } else if (associated) {
        EachPixel(dib, rows, [](const BYTE* from, int x, std::uint8_t* to) {
          const FIRGBA16& p = reinterpret_cast<const FIRGBA16*>(from)[x];
          Put(to, Unassociated(p.red, p.alpha, 65535), Unassociated(p.green, p.alpha, 65535),
              Unassociated(p.blue, p.alpha, 65535));
        });
      } else {
        EachPixel(dib, rows, [](const BYTE* from, int x, std::uint8_t* to) {
          const FIRGBA16& p = reinterpret_cast<const FIRGBA16*>(from)[x];
          Put(to, From16(p.red), From16(p.green), From16(p.blue));
        });
      }
      return;
    case FIT_RGBF:
      EachPixel(dib, rows, [](const BYTE* from, int x, std::uint8_t* to) {
        const FIRGBF& p = reinterpret_cast<const FIRGBF*>(from)[x];
        Put(to, FromUnit(p.red), FromUnit(p.green), FromUnit(p.blue));
      });
      return;
    case FIT_RGBAF:
      EachPixel(dib, rows, [](const BYTE* from, int x, std::uint8_t* to) {
        const FIRGBAF& p = reinterpret_cast<const FIRGBAF*>(from)[x];
        Put(to, FromUnit(p.red), FromUnit(p.green), FromUnit(p.blue));
      });
      return;
    default:
      return;
  }
}

// Hold-and-modify pixels as FreeImage reads them (each pixel's plane bits
// as its 8-bit value): the top two bits say whether the rest is a palette
// entry or the new value of blue, red or green, the other two channels
// held from the pixel on the left (the palette's first colour at a row's
// start). dib is 8-bit with a palette.
void CopyHamPixels(FIBITMAP* dib, unsigned planes, std::uint8_t* rows) {
  const RGBQUAD* palette = FreeImage_GetPalette(dib);
  const unsigned bits = planes - 2;
  const unsigned top = (1u << bits) - 1;
  const int width = static_cast<int>(FreeImage_GetWidth(dib));
  const int height = static_cast<int>(FreeImage_GetHeight(dib));
  for (int y = 0; y < height; ++y) {
    const BYTE* from = FreeImage_GetScanLine(dib, height - 1 - y);
    std::uint8_t* to = rows + RowBytes(width) * static_cast<std::size_t>(y);
    RGBQUAD colour = palette[0];
    for (int x = 0; x < width; ++x, to += 3) {
      const unsigned value = from[x] & top;
      const auto level = static_cast<BYTE>((value * 255 + top / 2) / top);
      switch ((from[x] >> bits) & 3) {
        case 0:
          colour = palette[value];
          break;
        case 1:
          colour.rgbBlue = level;
          break;
        case 2:
          colour.rgbRed = level;
          break;
        default:
          colour.rgbGreen = level;
          break;
      }
      Put(to, colour.rgbRed, colour.rgbGreen, colour.rgbBlue);
    }
  }
}

// A BMP file whose 16- or 32-bit pixels are packed by colour masks
// (BI_BITFIELDS, BI_ALPHABITFIELDS). FreeImage reads only the common masks
// right, so the program unpacks every such file by its masks itself.
struct MaskedBmp {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool topDown = false;
  unsigned bpp = 0;
  std::uint32_t masks[3] = {};  // red, green, blue
  std::size_t offBits = 0;
};

enum class BmpKind { kOther, kMasked, kBroken };

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// One contiguous run of bits (or none).
bool ContiguousMask(std::uint32_t mask) {
  if (mask == 0) return true;
  const std::uint32_t low = mask & (~mask + 1);  // the lowest set bit
  const std::uint32_t run = mask + low;          // carries out of the run
  return (run & mask) == 0;
}

BmpKind ReadMaskedBmp(const std::uint8_t* b, std::size_t size, MaskedBmp& bmp) {
  if (size < 54 || b[0] != 'B' || b[1] != 'M') return BmpKind::kOther;
  const std::uint32_t headerSize = Le32(b + 14);
  const std::uint32_t compression = Le32(b + 30);
  // Windows' info headers; OS/2's 64-byte one means Huffman coding by 3.
  const bool windows = headerSize == 40 || headerSize == 52 || headerSize == 56 ||
                       headerSize == 108 || headerSize == 124;
  if (!windows || (compression != 3 && compression != 6)) return BmpKind::kOther;
  bmp.bpp = b[28] | (b[29] << 8);
  if (bmp.bpp != 16 && bmp.bpp != 32) return BmpKind::kOther;
  // The masks follow the 40-byte header, or are its next fields in the
  // longer ones: at the same place either way.
  if (size < 66) return BmpKind::kBroken;
  const std::int64_t height = static_cast<std::int32_t>(Le32(b + 22));
  bmp.width = static_cast<std::int32_t>(Le32(b + 18));
  bmp.height = height < 0 ? -height : height;
  bmp.topDown = height < 0;
  bmp.offBits = Le32(b + 10);
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    bmp.masks[i] = Le32(b + 54 + 4 * i);
    if (bmp.bpp == 16 && bmp.masks[i] > 0xFFFF) return BmpKind::kBroken;
    if (!ContiguousMask(bmp.masks[i])) return BmpKind::kBroken;
    any = any || bmp.masks[i] != 0;
  }
  if (!any || bmp.width <= 0 || bmp.height <= 0 || bmp.offBits < 66 || bmp.offBits > size) {
    return BmpKind::kBroken;
  }
  const std::int64_t rowBytes = (bmp.width * bmp.bpp + 31) / 32 * 4;
  if (bmp.height > static_cast<std::int64_t>(size - bmp.offBits) / rowBytes) {
    return BmpKind::kBroken;
  }
  return BmpKind::kMasked;
}

// A channel's value under mask, as 8 bits (rounded); 0 for an empty mask.
struct Channel {
  unsigned shift = 0;
  std::uint64_t top = 0;  // the largest value
  explicit Channel(std::uint32_t mask) {
    if (mask == 0) return;
    while (!((mask >> shift) & 1)) ++shift;
    top = mask >> shift;
  }
  std::uint8_t operator()(std::uint32_t pixel) const {
    if (top == 0) return 0;
    const std::uint64_t value = (pixel >> shift) & top;
    return static_cast<std::uint8_t>((value * 255 + top / 2) / top);
  }
};

bool DecodeMaskedBmp(const MaskedBmp& bmp, const std::uint8_t* bytes, std::int64_t maxPixels,
                     const RowsFor& rowsFor, const BeforePixels& beforePixels) {
  if (beforePixels && !beforePixels(bmp.width, bmp.height)) return false;
  if (!WithinLimit(bmp.width, bmp.height, maxPixels)) return false;
  const int width = static_cast<int>(bmp.width);
  const int height = static_cast<int>(bmp.height);
  std::uint8_t* rows = rowsFor(width, height);
  if (!rows) return false;
  const Channel red(bmp.masks[0]), green(bmp.masks[1]), blue(bmp.masks[2]);
  const std::size_t fromStride = (static_cast<std::size_t>(width) * bmp.bpp + 31) / 32 * 4;
  const std::size_t toStride = RowBytes(width);
  for (int y = 0; y < height; ++y) {
    const int stored = bmp.topDown ? y : height - 1 - y;
    const std::uint8_t* from = bytes + bmp.offBits + fromStride * static_cast<std::size_t>(stored);
    std::uint8_t* to = rows + toStride * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x, to += 3) {
      const std::uint32_t pixel =
          bmp.bpp == 32 ? Le32(from + 4 * x) : (from[2 * x] | (from[2 * x + 1] << 8));
      Put(to, red(pixel), green(pixel), blue(pixel));
    }
  }
  return true;
}

}  // namespace

void StartFreeImage() {
  static const bool started = [] {
    FreeImage_Initialise(FALSE);
    SilenceTiff();
    return true;
  }();
  (void)started;
}

bool DecodePicture(int format, const std::uint8_t* bytes, std::size_t size, std::int64_t maxPixels,
                   const RowsFor& rowsFor, const BeforePixels& beforePixels) {
  if (!KnownFormat(format) || size == 0 || size > 0x7FFFFFFF) return false;
  const auto fif = static_cast<FREE_IMAGE_FORMAT>(format);
  if (fif == FIF_TIFF) SilenceTiff();
  if (fif == FIF_BMP) {
    MaskedBmp bmp;
    switch (ReadMaskedBmp(bytes, size, bmp)) {
      case BmpKind::kMasked:
        return DecodeMaskedBmp(bmp, bytes, maxPixels, rowsFor, beforePixels);
      case BmpKind::kBroken:
        return false;
      case BmpKind::kOther:
        break;
    }
  }
  std::vector<std::uint8_t> rewritten;  // the bytes FreeImage reads right, where they differ
  if (fif == FIF_PCX && RunLengthPcx(bytes, size, rewritten)) {
    if (rewritten.size() > 0x7FFFFFFF) return false;
    bytes = rewritten.data();
    size = rewritten.size();
  }
  // FreeImage turns a Photo CD picture upside down unless this byte is 8;
  // the picture is stored upright whatever it holds.
  constexpr std::size_t kPcdUpright = 72;
  if (fif == FIF_PCD && size > kPcdUpright && bytes[kPcdUpright] != 8) {
    rewritten.assign(bytes, bytes + size);
    rewritten[kPcdUpright] = 8;
    bytes = rewritten.data();
  }
  // FreeImage only reads from a memory stream it did not allocate.
  Memory memory(FreeImage_OpenMemory(const_cast<BYTE*>(bytes), static_cast<DWORD>(size)));
  if (!memory) return false;
  std::int64_t width = 0;
  std::int64_t height = 0;
  if (FreeImage_FIFSupportsNoPixels(fif)) {
    Dib header(FreeImage_LoadFromMemory(fif, memory.get(), FIF_LOAD_NOPIXELS));
    if (!header) return false;
    width = FreeImage_GetWidth(header.get());
    height = FreeImage_GetHeight(header.get());
    FreeImage_SeekMemory(memory.get(), 0, SEEK_SET);
  }
  if (beforePixels && !beforePixels(width, height)) return false;
  if (width != 0 && !WithinLimit(width, height, maxPixels)) return false;
  // Separated TIFFs are read as their inks and turned into colours here:
  // FreeImage's own conversion gets tiled and 16-bit ones wrong.
  const TiffFacts tiff = fif == FIF_TIFF ? ReadTiffFacts(bytes, size) : TiffFacts{};
  if (!tiff.FreeImageReadsRight()) return false;
  const PngGamma png = fif == FIF_PNG ? ReadPngGamma(bytes, size) : PngGamma{};
  const bool correctPalette = png.paletted && png.corrects;
  int flags = tiff.separated ? TIFF_CMYK : 0;
  if (correctPalette) flags = PNG_IGNOREGAMMA;
  Dib dib(FreeImage_LoadFromMemory(fif, memory.get(), flags));
  if (!dib || !FreeImage_HasPixels(dib.get())) return false;
  if (!WithinLimit(FreeImage_GetWidth(dib.get()), FreeImage_GetHeight(dib.get()), maxPixels)) {
    return false;
  }
  if (tiff.separated && FreeImage_GetColorType(dib.get()) != FIC_CMYK) return false;
  // Colours multiplied by an alpha that FreeImage dropped (grey with alpha)
  // cannot be divided by it again.
  if (tiff.associated && !tiff.separated && FreeImage_GetColorType(dib.get()) != FIC_RGBALPHA) {
    return false;
  }
  // Signed samples are read by value in one-sample grey only; elsewhere
  // FreeImage takes them for unsigned ones.
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(dib.get());
  if (tiff.sampleFormat == 2 && type != FIT_INT16 && type != FIT_INT32) return false;
  if (tiff.GreyWithExtra16() && (type != FIT_BITMAP || FreeImage_GetBPP(dib.get()) != 32)) {
    return false;
  }
  if (fif == FIF_PSD) TakePsdPalette(bytes, size, dib.get());
  if (fif == FIF_TARGA) TakeTgaPalette(bytes, size, dib.get());
  if (correctPalette) png.Correct(dib.get());
  if (const unsigned planes = fif == FIF_LBM ? HamPlanes(bytes, size) : 0) {
    if (planes < 3 || planes > 8 || type != FIT_BITMAP || FreeImage_GetBPP(dib.get()) != 8 ||
        !FreeImage_GetPalette(dib.get())) {
      return false;
    }
    std::uint8_t* rows = rowsFor(static_cast<int>(FreeImage_GetWidth(dib.get())),
                                 static_cast<int>(FreeImage_GetHeight(dib.get())));
    if (!rows) return false;
    CopyHamPixels(dib.get(), planes, rows);
    return true;
  }
  if (!Convertible(dib.get())) {
    if (FreeImage_GetImageType(dib.get()) != FIT_BITMAP || tiff.separated) return false;
    dib.reset(FreeImage_ConvertTo24Bits(dib.get()));
    if (!dib) return false;
  }
  std::uint8_t* rows = rowsFor(static_cast<int>(FreeImage_GetWidth(dib.get())),
                               static_cast<int>(FreeImage_GetHeight(dib.get())));
  if (!rows) return false;
  CopyPixels(dib.get(), tiff, rows);
  return true;
}

void WarmUpFreeImage() {
  Dib picture(FreeImage_Allocate(4, 4, 24));
  if (!picture) return;
  Dib palette(FreeImage_ConvertTo8Bits(picture.get()));
  for (FREE_IMAGE_FORMAT fif : {FIF_PNG, FIF_TIFF, FIF_GIF, FIF_BMP, FIF_TARGA, FIF_PSD}) {
    FIBITMAP* source = fif == FIF_GIF ? palette.get() : picture.get();
    if (!source) continue;
    Memory memory(FreeImage_OpenMemory());
    if (!memory || !FreeImage_SaveToMemory(fif, source, memory.get(), 0)) continue;
    BYTE* data = nullptr;
    DWORD size = 0;
    if (!FreeImage_AcquireMemory(memory.get(), &data, &size)) continue;
    DecodePicture(fif, data, size, 16, [](int width, int height) -> std::uint8_t* {
      static std::uint8_t rows[64];
      return RowBytes(width) * static_cast<std::size_t>(height) <= sizeof rows ? rows : nullptr;
    });
  }
}

}  // namespace decoder
