// Fixtures of the imaging tests: the committed 32 x 24 "quarters" pictures
// (top left red, top right green, bottom left blue, bottom right white;
// tests/data/imaging/make_fixtures.sh), files made by hand for the formats
// no tool here writes, and colour checks with a tolerance.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/graphics/Graphics.h"

struct FIBITMAP;  // FreeImage's picture

namespace fixtures {

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};

// Path of a committed fixture.
std::string DataPath(const std::string& name);
std::string DataBytes(const std::string& name);

Rgb PixelAt(const vcl::TBitmap& bitmap, int x, int y);
void SetPixel(vcl::TBitmap& bitmap, int x, int y, Rgb colour);
// Mean colour of the rectangle [x0, x1) x [y0, y1).
Rgb MeanColour(const vcl::TBitmap& bitmap, int x0, int y0, int x1, int y1);
bool Near(Rgb a, Rgb b, int tolerance);
std::string ToString(Rgb c);

// Checks the four quarters of a bitmap (sampled away from the borders)
// against the quarters fixture; gives a description of the first mismatch
// or "" when all match.
std::string CheckQuarters(const vcl::TBitmap& bitmap, int tolerance);

// A Commodore 64 Koala file (10003 bytes): left half of the top rows in
// screen colour 2 (red), left half of the bottom rows in colour 6 (blue),
// right half background colour 1 (white).
std::string MakeKoala();
// A Photo CD file (768 x 512 base picture): top-left quarter light grey, the
// rest dark grey.
std::string MakePhotoCd();

// Fills a bitmap with the quarters pattern at any size.
void PaintQuarters(vcl::TBitmap& bitmap, int width, int height);

// A progressive JPEG file whose first scan is repeated `copies` more times
// before the end marker: libjpeg decodes such a file with nothing but
// warnings, one full pass over the picture per scan.
std::string RepeatFirstScan(const std::string& progressiveJpeg, int copies);

// A colour profile of size bytes (at least 132) that image libraries take:
// an ICC header of an RGB monitor profile, no tags, filled up with `fill`.
// colourSpace names its colour space ("RGB ", "GRAY").
std::vector<unsigned char> MakeProfile(std::size_t size, unsigned char fill,
                                       const char* colourSpace = "RGB ");

// A JPEG file written by libjpeg at quality 95: width x height pixels of
// `components` samples each (1 grey, 3 RGB, 4 CMYK), sample(x, y, c),
// stored in colour space `space` (a J_COLOR_SPACE; 0 for the samples' own),
// with the Adobe marker libjpeg writes for CMYK and YCCK or without it, and
// profile embedded (none when empty).
struct JpegLayout {
  int width = 64;
  int height = 48;
  int components = 3;
  int space = 0;
  bool adobeMarker = true;
  std::vector<unsigned char> profile;
  int quality = 95;
  int lumaSampling = 0;  // 1 or 2: luma sampling of a 3-component file; 0: libjpeg's
  int restartRows = 0;   // restart markers every so many MCU rows; 0: none
  bool progressive = false;
};
std::string JpegBytes(const JpegLayout& layout,
                      const std::function<int(int x, int y, int c)>& sample);

// dib as FreeImage saves it in format `format` (FIF_PNG, ...) with `flags`:
// the file's bytes. dib stays the caller's.
std::string FreeImageBytes(FIBITMAP* dib, int format, int flags = 0);

// The quarters picture in FreeImage format `format` (PNG, TIFF) with profile
// embedded (none when empty).
std::string QuartersWithProfile(int format, const std::vector<unsigned char>& profile);

std::uint32_t Crc32(const std::string& bytes, std::size_t from, std::size_t length);

// Numbers in file bytes at offset at, little- or big-endian; the writers
// need the bytes there already.
void PutLe16(std::string& b, std::size_t at, unsigned v);
void PutLe32(std::string& b, std::size_t at, unsigned v);
void PutBe16(std::string& b, std::size_t at, unsigned v);
void PutBe32(std::string& b, std::size_t at, unsigned v);
unsigned Le16(const std::string& b, std::size_t at);
unsigned Le32(const std::string& b, std::size_t at);
unsigned Be32(const std::string& b, std::size_t at);

// An uncompressed 8-bit RGB TIFF file of width x height pixels of one
// colour, written by hand: big-endian ("MM") or little-endian, classic or
// BigTIFF, its sides as SHORT or LONG values, with profile (when not empty)
// as tag 34675.
struct TiffLayout {
  int width = 32;
  int height = 24;
  bool bigEndian = false;
  bool bigTiff = false;
  bool shortSides = false;
  Rgb colour{200, 40, 90};
  std::vector<unsigned char> profile;
};
std::string MakeTiff(const TiffLayout& layout);

}  // namespace fixtures
