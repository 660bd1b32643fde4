// The formats and pixel types the loader accepts, each made from one small
// picture by ImageMagick, netpbm, libtiff's tools, libjpeg or by hand, and
// read through the program's loader (the decoder process, or the JPEG
// object for JPEG files). Every file is either read in its true colours --
// at least 35 dB against ImageMagick's decode of the same file, or against
// the picture a hand-made file holds -- or refused; none comes out in wrong
// colours. (A Photo CD, whose colours FreeImage makes its own way, is
// checked for which way up it comes.)
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/imaging/ImageLoader.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TempDir.h"

using imaging::LoadResult;

namespace {

constexpr int kWidth = 48;
constexpr int kHeight = 32;

// The picture every file is made of: smooth ramps in each channel with a
// few hard edges, and an alpha ramp for the formats that keep alpha.
struct Rgba {
  int r, g, b, a;
};
Rgba SourcePixel(int x, int y) {
  Rgba p{x * 255 / (kWidth - 1), y * 255 / (kHeight - 1), (x + y) * 255 / (kWidth + kHeight - 2),
         255 - y * 150 / (kHeight - 1)};
  if (x >= 8 && x < 16 && y >= 8 && y < 24) p = {230, 40, 30, p.a};  // a red block
  if (x >= 32 && x < 40 && y >= 4 && y < 12) p = {20, 30, 200, p.a};
  return p;
}

// A picture of 8-bit red, green and blue samples, top row first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

std::string SourcePpm() {
  std::string bytes = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Rgba p = SourcePixel(x, y);
      bytes += {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b)};
    }
  }
  return bytes;
}

std::string SourcePam() {
  std::string bytes = "P7\nWIDTH " + std::to_string(kWidth) + "\nHEIGHT " +
                      std::to_string(kHeight) +
                      "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Rgba p = SourcePixel(x, y);
      bytes += {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b),
                static_cast<char>(p.a)};
    }
  }
  return bytes;
}

// Reads a binary PPM (maxval 255, comments allowed) as ImageMagick writes
// it; an empty picture when the bytes are not one.
Picture ReadPpm(const std::string& bytes) {
  std::size_t at = 2;
  auto number = [&]() {
    while (at < bytes.size() &&
           (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
      if (bytes[at] == '#') at = bytes.find('\n', at);
      if (at == std::string::npos) return -1;
      ++at;
    }
    int value = 0;
    bool any = false;
    for (; at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]));
         ++at, any = true) {
      value = value * 10 + (bytes[at] - '0');
    }
    return any ? value : -1;
  };
  if (bytes.compare(0, 2, "P6") != 0) return {};
  Picture picture;
  picture.width = number();
  picture.height = number();
  if (picture.width <= 0 || picture.height <= 0 || number() != 255) return {};
  const std::size_t size = static_cast<std::size_t>(picture.width) * picture.height * 3;
  if (bytes.size() < at + 1 + size) return {};
  picture.rgb.assign(bytes.begin() + static_cast<long>(at) + 1,
                     bytes.begin() + static_cast<long>(at + 1 + size));
  return picture;
}

Picture FromBitmap(const vcl::TBitmap& bitmap) {
  Picture picture{bitmap.Width(), bitmap.Height(), {}};
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      picture.rgb.insert(picture.rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
  }
  return picture;
}

// Peak signal-to-noise ratio in dB (99 for identical pictures).
double Psnr(const Picture& a, const Picture& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) {
    const double d = static_cast<double>(a.rgb[i]) - b.rgb[i];
    sum += d * d;
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.rgb.size())));
}

bool RunTool(const std::string& folder, const std::string& command) {
  const std::string line = "cd '" + folder + "' && { " + command + "; } >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

// A BMP of the source picture with its pixels packed by masks (red, green,
// blue, alpha) in bpp bits: info header of headerSize bytes (40, 52, 56,
// 108 or 124; the masks follow a 40-byte one), compression 3 (BI_BITFIELDS)
// or 6 (BI_ALPHABITFIELDS), rows bottom-up or top-down. expected gets the
// picture the masks can hold (each channel cut to its bits).
std::string MaskedBmp(int bpp, const std::uint32_t (&masks)[4], std::uint32_t headerSize,
                      std::uint32_t compression, bool topDown, Picture& expected) {
  auto put = [](std::string& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto bitsOf = [](std::uint32_t mask, int& shift) {
    shift = 0;
    if (mask == 0) return 0;
    while (!((mask >> shift) & 1)) ++shift;
    int bits = 0;
    while ((mask >> (shift + bits)) & 1) ++bits;
    return bits;
  };
  expected = {kWidth, kHeight, {}};
  std::vector<std::string> rows(kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Rgba p = SourcePixel(x, y);
      const int values[4] = {p.r, p.g, p.b, p.a};
      std::uint32_t pixel = 0;
      for (int c = 0; c < 4; ++c) {
        int shift = 0;
        const int bits = bitsOf(masks[c], shift);
        if (bits == 0) continue;
        const std::uint64_t top = (std::uint64_t{1} << bits) - 1;
        const std::uint64_t v = (values[c] * top + 127) / 255;
        pixel |= static_cast<std::uint32_t>(v << shift);
        if (c < 3) expected.rgb.push_back(static_cast<std::uint8_t>((v * 255 + top / 2) / top));
      }
      put(rows[static_cast<std::size_t>(y)], pixel, bpp / 8);
    }
    while (rows[static_cast<std::size_t>(y)].size() % 4) rows[static_cast<std::size_t>(y)] += '\0';
  }
  std::string info;
  put(info, headerSize, 4);
  put(info, kWidth, 4);
  put(info, topDown ? static_cast<std::uint32_t>(-kHeight) : kHeight, 4);
  put(info, 1, 2);
  put(info, static_cast<std::uint32_t>(bpp), 2);
  put(info, compression, 4);
  put(info, static_cast<std::uint32_t>(rows[0].size() * kHeight), 4);
  put(info, 2835, 4);
  put(info, 2835, 4);
  put(info, 0, 4);
  put(info, 0, 4);
  const int maskCount = compression == 6 ? 4 : 3;
  if (headerSize == 40) {
    for (int c = 0; c < maskCount; ++c) put(info, masks[c], 4);
  } else {
    for (int c = 0; c < 4; ++c) put(info, masks[c], 4);
    if (headerSize >= 108) info += "BGRs";
    info.resize(headerSize, '\0');
  }
  std::string pixels;
  for (int y = 0; y < kHeight; ++y)
    pixels += rows[static_cast<std::size_t>(topDown ? y : kHeight - 1 - y)];
  std::string file = "BM";
  put(file, static_cast<std::uint32_t>(14 + info.size() + pixels.size()), 4);
  put(file, 0, 4);
  put(file, static_cast<std::uint32_t>(14 + info.size()), 4);
  return file + info + pixels;
}

// The source picture as a CMYK JPEG written by libjpeg: the inks stored
// inverted, as Adobe does (255 = no ink), in colour space `space` (JCS_CMYK
// or JCS_YCCK), with the Adobe marker libjpeg writes for both or without it.
std::string CmykJpeg(J_COLOR_SPACE space, bool adobeMarker = true) {
  fixtures::JpegLayout layout;
  layout.width = kWidth;
  layout.height = kHeight;
  layout.components = 4;
  layout.space = space;
  layout.adobeMarker = adobeMarker;
  return fixtures::JpegBytes(layout, [](int x, int y, int c) {
    const Rgba p = SourcePixel(x, y);
    const int k = 255 - std::max({p.r, p.g, p.b});
    auto ink = [k](int v) { return k == 255 ? 0 : (255 - v - k) * 255 / (255 - k); };
    const int inks[] = {ink(p.r), ink(p.g), ink(p.b), k};
    return 255 - inks[c];  // inverted
  });
}

void PutLittle(std::string& b, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The source picture's grey, 0 to 255.
int SourceGrey(int x, int y) {
  const Rgba p = SourcePixel(x, y);
  return (p.r * 299 + p.g * 587 + p.b * 114 + 500) / 1000;
}

Picture GreyPicture(const std::function<int(int, int)>& grey) {
  Picture picture{kWidth, kHeight, {}};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const auto v = static_cast<std::uint8_t>(grey(x, y));
      picture.rgb.insert(picture.rgb.end(), {v, v, v});
    }
  }
  return picture;
}

// One entry of a TIFF directory: its tag, type (1 BYTE, 3 SHORT, 4 LONG)
// and values.
struct TiffEntry {
  int tag;
  int type;
  std::vector<std::uint32_t> values;
};

// A little-endian TIFF of kWidth x kHeight, uncompressed, one strip per
// plane of `strips`; the strips' offsets, byte counts and rows per strip
// are added to `entries`.
std::string TiffFile(std::vector<TiffEntry> entries, const std::vector<std::string>& strips) {
  entries.push_back({256, 4, {kWidth}});
  entries.push_back({257, 4, {kHeight}});
  entries.push_back({273, 4, std::vector<std::uint32_t>(strips.size())});
  entries.push_back({278, 4, {kHeight}});
  std::vector<std::uint32_t> counts;
  for (const std::string& strip : strips)
    counts.push_back(static_cast<std::uint32_t>(strip.size()));
  entries.push_back({279, 4, counts});
  std::sort(entries.begin(), entries.end(),
            [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
  const std::size_t valuesAt = 8 + 2 + 12 * entries.size() + 4;
  std::size_t outsideBytes = 0;  // values that do not fit an entry
  auto valueBytes = [](int type) { return type == 1 ? 1 : type == 3 ? 2 : 4; };
  for (const TiffEntry& e : entries) {
    const std::size_t bytes = e.values.size() * valueBytes(e.type);
    if (bytes > 4) outsideBytes += (bytes + 1) / 2 * 2;
  }
  std::size_t dataAt = valuesAt + outsideBytes;
  for (TiffEntry& e : entries) {
    if (e.tag != 273) continue;
    for (std::size_t i = 0; i < strips.size(); ++i) {
      e.values[i] = static_cast<std::uint32_t>(dataAt);
      dataAt += strips[i].size();
    }
  }
  std::string file = "II*";
  file += '\0';
  PutLittle(file, 8, 4);
  PutLittle(file, entries.size(), 2);
  std::string outside;
  for (const TiffEntry& e : entries) {
    std::string values;
    for (std::uint32_t v : e.values) PutLittle(values, v, valueBytes(e.type));
    PutLittle(file, static_cast<std::uint64_t>(e.tag), 2);
    PutLittle(file, static_cast<std::uint64_t>(e.type), 2);
    PutLittle(file, e.values.size(), 4);
    if (values.size() <= 4) {
      values.resize(4, '\0');
      file += values;
    } else {
      PutLittle(file, valuesAt + outside.size(), 4);
      if (values.size() % 2) values += '\0';
      outside += values;
    }
  }
  PutLittle(file, 0, 4);
  file += outside;
  for (const std::string& strip : strips) file += strip;
  return file;
}

// The source picture's grey as a TIFF of one sample of `bits` bits with
// values sample(grey) in sampleFormat (1 unsigned, 2 signed, 3 floating
// point: sample gives the bits), min-is-black (photometric 1) or
// min-is-white (0).
std::string GreyTiff(int bits, int sampleFormat, const std::function<std::int64_t(int)>& sample,
                     std::uint32_t photometric = 1) {
  std::string strip;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      PutLittle(strip, static_cast<std::uint64_t>(sample(SourceGrey(x, y))), bits / 8);
    }
  }
  return TiffFile({{258, 3, {static_cast<std::uint32_t>(bits)}},
                   {262, 3, {photometric}},
                   {277, 3, {1}},
                   {339, 3, {static_cast<std::uint32_t>(sampleFormat)}}},
                  {strip});
}

// A signed sample as the program shows it: by value, 0 and below black,
// the largest value white.
int SignedGrey(std::int64_t value, std::int64_t top) {
  return static_cast<int>((std::clamp<std::int64_t>(value, 0, top) * 255 + top / 2) / top);
}

// bytes (a little-endian TIFF) with the type of `tag`, whose one value
// sits in its entry, changed from SHORT to LONG: the same value.
std::string RetypedAsLong(std::string bytes, int tag) {
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::size_t directory = at(4) | at(5) << 8 | at(6) << 16 | std::size_t{at(7)} << 24;
  const std::size_t entries = at(directory) | at(directory + 1) << 8;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t e = directory + 2 + 12 * i;
    if ((at(e) | at(e + 1) << 8) == tag && at(e + 2) == 3 && at(e + 4) == 1) {
      bytes[e + 2] = 4;
      bytes[e + 10] = bytes[e + 11] = '\0';
    }
  }
  return bytes;
}

// An uncompressed PCX file (encoding 0) of the source picture: 24-bit in
// three planes, or 8-bit indices into a palette after the pixel data (the
// source's red as index, entry i = (i, 255 - i, i / 2)).
std::string UncompressedPcx(bool palette, Picture& expected) {
  const int lineBytes = kWidth;  // even
  std::string file(128, '\0');
  file[0] = 10;
  file[1] = 5;
  file[3] = 8;
  file[8] = static_cast<char>(kWidth - 1);
  file[10] = static_cast<char>(kHeight - 1);
  file[65] = static_cast<char>(palette ? 1 : 3);
  file[66] = static_cast<char>(lineBytes);
  file[68] = 1;
  expected = {kWidth, kHeight, {}};
  for (int y = 0; y < kHeight; ++y) {
    for (int plane = 0; plane < (palette ? 1 : 3); ++plane) {
      for (int x = 0; x < kWidth; ++x) {
        const Rgba p = SourcePixel(x, y);
        file += static_cast<char>(plane == 0 ? p.r : plane == 1 ? p.g : p.b);
      }
    }
    for (int x = 0; x < kWidth; ++x) {
      const Rgba p = SourcePixel(x, y);
      if (palette) {
        expected.rgb.insert(expected.rgb.end(),
                            {static_cast<std::uint8_t>(p.r), static_cast<std::uint8_t>(255 - p.r),
                             static_cast<std::uint8_t>(p.r / 2)});
      } else {
        expected.rgb.insert(expected.rgb.end(),
                            {static_cast<std::uint8_t>(p.r), static_cast<std::uint8_t>(p.g),
                             static_cast<std::uint8_t>(p.b)});
      }
    }
  }
  if (palette) {
    file += '\x0C';
    for (int i = 0; i < 256; ++i)
      file += {static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i / 2)};
  }
  return file;
}

enum class Expect {
  kRight,        // at least 35 dB against ImageMagick's decode of the reference
  kRightAsMade,  // ... against the picture the test wrote into the file (made by hand)
  kUpright,      // closer to ImageMagick's decode than to it upside down (colours differ)
  kRefused,      // LoadImageFile fails
};

struct Case {
  const char* file;
  const char* make;  // shell command in the test folder (base.ppm, base.pam); "" for hand-made
  Expect expect = Expect::kRight;
  // The file ImageMagick decodes as the reference, made by `make` where
  // ImageMagick 6 cannot read the file itself; "" for the file.
  const char* reference = "";
};

const Case kCases[] = {
    // PNG: every colour type and bit depth.
    {"grey1.png", "convert base.ppm -colorspace Gray -threshold 50% -depth 1 PNG:grey1.png"},
    {"grey2.png", "convert base.ppm -colorspace Gray -depth 2 grey2.png"},
    {"grey4.png", "convert base.ppm -colorspace Gray -depth 4 grey4.png"},
    {"grey8.png", "convert base.ppm -colorspace Gray -depth 8 grey8.png"},
    {"grey16.png", "convert base.ppm -colorspace Gray -depth 16 grey16.png"},
    {"grey16_constant.png",
     "convert base.ppm -colorspace Gray -depth 16 -evaluate set 30% "
     "grey16_constant.png"},
    {"greyalpha8.png", "convert base.pam -colorspace Gray -define png:color-type=4 greyalpha8.png"},
    {"greyalpha16.png",
     "convert base.pam -colorspace Gray -depth 16 -define png:color-type=4 greyalpha16.png"},
    {"palette1.png", "convert base.ppm -colors 2 -define png:bit-depth=1 PNG8:palette1.png"},
    {"palette2.png", "convert base.ppm -colors 4 -define png:bit-depth=2 PNG8:palette2.png"},
    {"palette4.png", "convert base.ppm -colors 16 -define png:bit-depth=4 PNG8:palette4.png"},
    {"palette8.png", "convert base.ppm -colors 200 PNG8:palette8.png"},
    {"rgb8.png", "convert base.ppm PNG24:rgb8.png"},
    {"rgb8_interlaced.png", "convert base.ppm -interlace PNG PNG24:rgb8_interlaced.png"},
    {"rgb16.png", "convert base.ppm -depth 16 PNG48:rgb16.png"},
    {"rgb16_crushed.png",
     "convert base.ppm -depth 16 PNG48:in.png && pngcrush -q in.png "
     "rgb16_crushed.png || cp in.png rgb16_crushed.png"},
    {"rgba8.png", "convert base.pam PNG32:rgba8.png"},
    {"rgba16.png", "convert base.pam -depth 16 PNG64:rgba16.png"},
    // TIFF: depths, compressions, layouts, CMYK.
    {"bilevel.tif", "convert base.ppm -colorspace Gray -threshold 50% -depth 1 bilevel.tif"},
    {"fax4.tif", "convert base.ppm -colorspace Gray -threshold 50% -compress group4 fax4.tif"},
    {"grey4.tif", "convert base.ppm -colorspace Gray -depth 4 grey4.tif"},
    {"grey8_miniswhite.tif",
     "convert base.ppm -colorspace Gray -define "
     "quantum:polarity=min-is-white grey8_miniswhite.tif"},
    {"grey16.tif", "convert base.ppm -colorspace Gray -depth 16 grey16.tif"},
    {"grey16_constant.tif",
     "convert base.ppm -colorspace Gray -depth 16 -evaluate set 30% grey16_constant.tif"},
    {"grey_float.tif",
     "convert base.ppm -colorspace Gray -depth 32 -define "
     "quantum:format=floating-point -compress zip grey_float.tif"},
    {"grey_half_float.tif",
     "convert base.ppm -colorspace Gray -depth 16 -define quantum:format=floating-point "
     "-compress zip grey_half_float.tif",
     Expect::kRefused},  // FreeImage takes the halves for integers
    {"lab16.tif", "convert base.ppm -colorspace Lab -depth 16 lab16.tif", Expect::kRefused},
    {"palette4.tif", "convert base.ppm -colors 16 -type Palette -depth 4 palette4.tif"},
    {"palette8.tif", "convert base.ppm -colors 200 -type Palette palette8.tif"},
    {"rgb8_lzw_predictor.tif",
     "convert base.ppm -compress lzw -define tiff:predictor=2 rgb8_lzw_predictor.tif"},
    {"rgb8_deflate.tif", "convert base.ppm -compress zip rgb8_deflate.tif"},
    {"rgb8_packbits.tif", "convert base.ppm -compress rle rgb8_packbits.tif"},
    {"rgb8_jpeg.tif", "convert base.ppm -compress jpeg -quality 95 rgb8_jpeg.tif"},
    {"rgb8_planar.tif", "convert base.ppm -interlace plane rgb8_planar.tif"},
    {"rgb8_tiled.tif", "convert base.ppm -define tiff:tile-geometry=16x16 rgb8_tiled.tif"},
    {"rgb8_bigendian.tif", "convert base.ppm -define tiff:endian=msb rgb8_bigendian.tif"},
    {"rgb8_turned.tif", "convert base.ppm -orient RightTop rgb8_turned.tif"},
    {"rgb16.tif", "convert base.ppm -depth 16 rgb16.tif"},
    {"rgb16_bigendian.tif",
     "convert base.ppm -depth 16 -define tiff:endian=msb rgb16_bigendian.tif"},
    {"rgb_float.tif",
     "convert base.ppm -depth 32 -define quantum:format=floating-point -compress zip "
     "rgb_float.tif"},
    {"rgb32.tif", "convert base.ppm -depth 32 rgb32.tif", Expect::kRefused},
    {"rgba8.tif", "convert base.pam rgba8.tif"},
    {"rgba8_associated.tif", "convert base.pam -define tiff:alpha=associated rgba8_associated.tif"},
    {"rgba16.tif", "convert base.pam -depth 16 rgba16.tif"},
    {"rgba16_associated.tif",
     "convert base.pam -depth 16 -define tiff:alpha=associated rgba16_associated.tif"},
    {"grey16_miniswhite.tif",
     "convert base.ppm -colorspace Gray -depth 16 -define quantum:polarity=min-is-white "
     "grey16_miniswhite.tif"},
    {"grey16_miniswhite_lzw_tiled.tif",
     "convert base.ppm -colorspace Gray -depth 16 -define quantum:polarity=min-is-white -compress "
     "lzw -define tiff:tile-geometry=16x16 grey16_miniswhite_lzw_tiled.tif"},
    // Made from the previous row's file with its Photometric tag a LONG.
    {"grey16_miniswhite_long.tif", "", Expect::kRight, "grey16_miniswhite.tif"},
    {"grey_half_float_long.tif", "", Expect::kRefused},  // its SampleFormat a LONG
    {"grey_alpha16.tif", "convert base.pam -colorspace Gray -depth 16 grey_alpha16.tif"},
    {"grey_alpha16_associated.tif",
     "convert base.pam -colorspace Gray -depth 16 -define tiff:alpha=associated "
     "grey_alpha16_associated.tif"},
    {"grey_alpha16_unspecified.tif",
     "convert base.pam -colorspace Gray -depth 16 -define tiff:alpha=unspecified "
     "grey_alpha16_unspecified.tif"},
    {"grey_alpha16_lzw_tiled.tif",
     "convert base.pam -colorspace Gray -depth 16 -compress lzw -define "
     "tiff:tile-geometry=16x16 grey_alpha16_lzw_tiled.tif"},
    {"grey_alpha16_planar.tif", "", Expect::kRightAsMade},
    {"signed16.tif", "", Expect::kRightAsMade},
    {"signed32.tif", "", Expect::kRightAsMade},
    {"grey32_miniswhite.tif", "", Expect::kRightAsMade},
    {"grey_float_miniswhite.tif", "", Expect::kRightAsMade},
    {"grey_alpha_associated.tif",
     "convert base.pam -colorspace Gray -define "
     "tiff:alpha=associated grey_alpha_associated.tif",
     Expect::kRefused},  // FreeImage drops the alpha the grey was multiplied by
    {"cmyk8.tif", "convert base.ppm -colorspace CMYK cmyk8.tif"},
    {"cmyk8_lzw_planar.tif",
     "convert base.ppm -colorspace CMYK -compress lzw -interlace plane "
     "cmyk8_lzw_planar.tif"},
    {"cmyk8_tiled.tif",
     "convert base.ppm -colorspace CMYK -define tiff:tile-geometry=16x16 cmyk8_tiled.tif"},
    {"cmyk8_jpeg.tif",
     "convert base.ppm -colorspace CMYK -compress jpeg -quality 95 cmyk8_jpeg.tif"},
    {"cmyk8_jpeg_tiled.tif",
     "convert base.ppm -colorspace CMYK -compress jpeg -quality 95 -define "
     "tiff:tile-geometry=16x16 cmyk8_jpeg_tiled.tif && tiffcp -s -c none cmyk8_jpeg_tiled.tif "
     "strips.tif",
     Expect::kRight, "strips.tif"},
    {"cmyk8_tiffcp_tiled.tif",
     "convert base.ppm -colorspace CMYK -compress none in.tif && tiffcp -t -w 16 -l 16 -c lzw "
     "in.tif cmyk8_tiffcp_tiled.tif"},
    {"cmyk16.tif", "convert base.ppm -colorspace CMYK -depth 16 cmyk16.tif"},
    {"cmyk16_tiled.tif",
     "convert base.ppm -colorspace CMYK -depth 16 -define tiff:tile-geometry=16x16 "
     "cmyk16_tiled.tif"},
    {"cmyk_alpha.tif", "convert base.pam -colorspace CMYK cmyk_alpha.tif", Expect::kRefused},
    // BMP: palettes, 16 and 32 bits, the headers that carry masks.
    {"bilevel.bmp", "convert base.ppm -threshold 50% -type Bilevel BMP3:bilevel.bmp"},
    {"palette4.bmp", "convert base.ppm -colors 16 -type Palette -depth 4 BMP3:palette4.bmp"},
    {"palette8_rle.bmp", "convert base.ppm -colors 200 -type Palette BMP3:palette8_rle.bmp"},
    {"palette8_ppm.bmp", "ppmquant 200 base.ppm | ppmtobmp > palette8_ppm.bmp"},
    {"rgb24.bmp", "convert base.ppm BMP3:rgb24.bmp"},
    {"rgb24_v5.bmp", "convert base.ppm BMP:rgb24_v5.bmp"},
    {"rgb32_v5.bmp", "convert base.pam BMP:rgb32_v5.bmp"},
    {"rgb555.bmp", "convert base.ppm -define bmp:subtype=RGB555 BMP:rgb555.bmp"},
    {"rgb565.bmp", "convert base.ppm -define bmp:subtype=RGB565 BMP:rgb565.bmp"},
    {"argb1555.bmp", "convert base.pam -define bmp:subtype=ARGB1555 BMP:argb1555.bmp"},
    {"os2.bmp", "convert base.ppm BMP2:os2.bmp"},
    {"masks565.bmp", "", Expect::kRightAsMade},
    {"masks444.bmp", "", Expect::kRightAsMade},
    {"masks4444_v5.bmp", "", Expect::kRightAsMade},
    {"masks556_v4_topdown.bmp", "", Expect::kRightAsMade},
    {"masks_rgbx.bmp", "", Expect::kRightAsMade},
    {"masks_xbgr.bmp", "", Expect::kRightAsMade},
    {"masks_10bit.bmp", "", Expect::kRightAsMade},
    {"masks_rgba_v5.bmp", "", Expect::kRightAsMade},
    {"masks_10bit_52.bmp", "", Expect::kRightAsMade},
    {"masks_alpha_bitfields.bmp", "", Expect::kRightAsMade},
    {"masks_split.bmp", "", Expect::kRefused},  // a mask that is not one run of bits
    // The other formats.
    {"rgb.tga", "convert base.ppm rgb.tga"},
    {"rgb_rle.tga", "ppmtotga -rgb base.ppm > rgb_rle.tga"},
    {"rgba.tga", "convert base.pam rgba.tga"},
    {"grey.tga", "convert base.ppm -colorspace Gray grey.tga"},
    {"palette.tga", "convert base.ppm -colors 200 -type Palette palette.tga"},
    {"palette_first20.tga", ""},  // its colour map starts at entry 20
    {"rgb.pcx", "convert base.ppm rgb.pcx"},
    {"rgb_uncompressed.pcx", "", Expect::kRightAsMade},
    {"palette8_uncompressed.pcx", "", Expect::kRightAsMade},
    {"palette8.pcx", "convert base.ppm -colors 200 -type Palette palette8.pcx"},
    {"palette4.pcx", "convert base.ppm -colors 16 -type Palette palette4.pcx"},
    {"bilevel.pcx", "convert base.ppm -threshold 50% -type Bilevel bilevel.pcx"},
    {"palette.gif", "convert base.ppm palette.gif"},
    {"interlaced.gif", "convert base.ppm -interlace GIF interlaced.gif"},
    {"rgb8.psd", "convert base.ppm rgb8.psd"},
    {"rgb16.psd", "convert base.ppm -depth 16 rgb16.psd"},
    {"grey.psd", "convert base.ppm -colorspace Gray grey.psd"},
    {"cmyk.psd", "convert base.ppm -colorspace CMYK cmyk.psd"},
    {"cmyk16.psd", "convert base.ppm -colorspace CMYK -depth 16 cmyk16.psd"},
    {"grey16.psd", "convert base.ppm -colorspace Gray -depth 16 grey16.psd"},
    {"lab.psd", "convert base.ppm -colorspace Lab lab.psd"},
    // ImageMagick 6 reads the merged picture of these darkened; Pillow
    // agrees with the source.
    {"rgba.psd", "convert base.pam rgba.psd", Expect::kRight, "base.pam"},
    {"rgba16.psd", "convert base.pam -depth 16 rgba16.psd", Expect::kRight, "base.pam"},
    {"palette.psd",
     "convert base.ppm -colors 200 -type Palette palette.psd && convert base.ppm -colors 200 "
     "-type Palette palette.png",
     Expect::kRight, "palette.png"},
    {"rgba.ico", "convert base.pam rgba.ico"},
    {"rgb24.lbm", "ppmtoilbm base.ppm > rgb24.lbm"},
    {"palette.lbm", "ppmquant 32 base.ppm | ppmtoilbm > palette.lbm"},
    // Hold-and-modify in 6 and 8 planes, against netpbm's decode (which
    // keeps the low bits of the held colour where a 4-bit value replaces
    // the high ones: 36 dB for 6 planes).
    {"ham6.lbm",
     "ppmtoilbm -hamforce -hambits 4 base.ppm > ham6.lbm && ilbmtoppm ham6.lbm > ham6.ppm",
     Expect::kRight, "ham6.ppm"},
    {"ham8.lbm",
     "ppmtoilbm -hamforce -hambits 6 base.ppm > ham8.lbm && ilbmtoppm ham8.lbm > ham8.ppm",
     Expect::kRight, "ham8.ppm"},
    // ImageMagick's first picture of a Photo CD file is its smallest; its
    // PhotoYCC colours are not FreeImage's, so only the way up is compared.
    {"photocd.pcd",
     "convert base.ppm -resize 768x512! photocd.pcd && convert photocd.pcd photocd.ppm",
     Expect::kUpright, "photocd.ppm"},
    // JPEG through the program's libjpeg path.
    {"rgb.jpg", "cjpeg -quality 95 base.ppm > rgb.jpg"},
    {"grey.jpg", "cjpeg -quality 95 -grayscale base.ppm > grey.jpg"},
    {"progressive.jpg", "cjpeg -quality 95 -progressive base.ppm > progressive.jpg"},
    {"cmyk_imagemagick.jpg", "convert base.ppm -colorspace CMYK -quality 95 cmyk_imagemagick.jpg"},
    {"cmyk_adobe.jpg", ""},
    {"ycck_adobe.jpg", ""},
    {"cmyk_inverted_no_marker.jpg", ""},
};

// Writes the hand-made file `name` into dir; expected gets the picture
// its masks hold (for the BMP files).
void MakeByHand(const TempDir& dir, const std::string& name, Picture& expected) {
  struct Masked {
    const char* name;
    int bpp;
    std::uint32_t masks[4];
    std::uint32_t headerSize;
    std::uint32_t compression;
    bool topDown;
  };
  static const Masked kMasked[] = {
      {"masks565.bmp", 16, {0xF800, 0x07E0, 0x001F, 0}, 40, 3, false},
      {"masks444.bmp", 16, {0x0F00, 0x00F0, 0x000F, 0}, 40, 3, false},
      {"masks4444_v5.bmp", 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 124, 3, false},
      {"masks556_v4_topdown.bmp", 16, {0xF800, 0x07C0, 0x003F, 0}, 108, 3, true},
      {"masks_rgbx.bmp", 32, {0xFF, 0xFF00, 0xFF0000, 0}, 40, 3, false},
      {"masks_xbgr.bmp", 32, {0xFF000000, 0xFF0000, 0xFF00, 0}, 40, 3, false},
      {"masks_10bit.bmp", 32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, 40, 3, false},
      {"masks_rgba_v5.bmp", 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 124, 3, true},
      {"masks_10bit_52.bmp", 32, {0x000003FF, 0x000FFC00, 0x3FF00000, 0}, 52, 3, false},
      {"masks_alpha_bitfields.bmp", 32, {0xFF00, 0xFF0000, 0xFF000000, 0xFF}, 40, 6, false},
      {"masks_split.bmp", 32, {0xF000F, 0xFF00, 0xFF000000, 0}, 40, 3, false},
  };
  for (const Masked& m : kMasked) {
    if (name == m.name) {
      ASSERT_TRUE(WriteFileBytes(
          dir / name, MaskedBmp(m.bpp, m.masks, m.headerSize, m.compression, m.topDown, expected)));
      return;
    }
  }
  std::string bytes;
  if (name == "cmyk_adobe.jpg") {
    bytes = CmykJpeg(JCS_CMYK);
  } else if (name == "ycck_adobe.jpg") {
    bytes = CmykJpeg(JCS_YCCK);
  } else if (name == "cmyk_inverted_no_marker.jpg") {
    bytes = CmykJpeg(JCS_CMYK, false);
  } else if (name == "grey16_miniswhite_long.tif") {
    bytes = RetypedAsLong(ReadFileBytes(dir / "grey16_miniswhite.tif"), 262);
  } else if (name == "grey_half_float_long.tif") {
    bytes = RetypedAsLong(ReadFileBytes(dir / "grey_half_float.tif"), 339);
  } else if (name == "grey_alpha16_planar.tif") {
    std::string grey, alpha;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        PutLittle(grey, static_cast<std::uint64_t>(SourceGrey(x, y) * 257), 2);
        PutLittle(alpha, static_cast<std::uint64_t>(SourcePixel(x, y).a * 257), 2);
      }
    }
    bytes =
        TiffFile({{258, 3, {16, 16}}, {262, 3, {1}}, {277, 3, {2}}, {284, 3, {2}}, {338, 3, {2}}},
                 {grey, alpha});
    expected = GreyPicture(SourceGrey);
  } else if (name == "signed16.tif") {
    auto sample = [](int grey) { return std::int64_t{grey - 64} * 160; };
    bytes = GreyTiff(16, 2, sample);
    expected =
        GreyPicture([&](int x, int y) { return SignedGrey(sample(SourceGrey(x, y)), 32767); });
  } else if (name == "signed32.tif") {
    auto sample = [](int grey) { return std::int64_t{grey - 64} * 160 * 65536; };
    bytes = GreyTiff(32, 2, sample);
    expected =
        GreyPicture([&](int x, int y) { return SignedGrey(sample(SourceGrey(x, y)), 0x7FFFFFFF); });
  } else if (name == "grey32_miniswhite.tif") {
    bytes = GreyTiff(
        32, 1, [](int grey) { return std::int64_t{255 - grey} * 0x01010101; }, 0);
    expected = GreyPicture(SourceGrey);
  } else if (name == "grey_float_miniswhite.tif") {
    bytes = GreyTiff(
        32, 3,
        [](int grey) {
          const float value = 1 - grey / 255.0f;
          std::uint32_t bits;
          std::memcpy(&bits, &value, sizeof bits);
          return std::int64_t{bits};
        },
        0);
    expected = GreyPicture(SourceGrey);
  } else if (name == "palette_first20.tga") {
    ASSERT_TRUE(RunTool(dir.path(), "convert base.ppm -colors 200 -type Palette first0.tga"));
    bytes = ReadFileBytes(dir / "first0.tga");
    const std::size_t entries = static_cast<std::uint8_t>(bytes[5]);  // fewer than 256
    const std::size_t pixels = 18 + static_cast<std::uint8_t>(bytes[0]) + 3 * entries;
    ASSERT_EQ(bytes.size(), pixels + kWidth * kHeight);
    bytes[3] = 20;
    for (std::size_t i = pixels; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] + 20);
  } else if (name == "rgb_uncompressed.pcx") {
    bytes = UncompressedPcx(false, expected);
  } else if (name == "palette8_uncompressed.pcx") {
    bytes = UncompressedPcx(true, expected);
  } else {
    FAIL() << "no hand-made file " << name;
  }
  ASSERT_TRUE(WriteFileBytes(dir / name, bytes));
}

}  // namespace

namespace {

// Makes the file of one case in dir, reads it through the loader and
// checks it; the figure (PSNR, or "refused") goes to figure.
void CheckCase(const TempDir& dir, const Case& c, std::string& figure) {
  const std::string name = c.file;
  Picture expected;
  if (*c.make) {
    ASSERT_TRUE(RunTool(dir.path(), c.make)) << c.make;
  } else {
    MakeByHand(dir, name, expected);
  }
  vcl::TBitmap bitmap;
  const LoadResult result = LoadImageFile(bitmap, dir / name, name.substr(name.rfind('.')));
  if (c.expect == Expect::kRefused) {
    EXPECT_EQ(result, LoadResult::kFailed);
    EXPECT_TRUE(bitmap.Empty());
    figure = "refused";
    return;
  }
  ASSERT_EQ(result, LoadResult::kLoaded);
  if (c.expect != Expect::kRightAsMade) {
    const std::string source = *c.reference ? c.reference : name;
    // ImageMagick's decode, turned upright, its alpha dropped as the
    // program drops it; the first picture of an icon file, as FreeImage.
    ASSERT_TRUE(RunTool(dir.path(), "convert '" + source +
                                        "[0]' -auto-orient -alpha off -depth 8 ppm:expected.ppm"));
    expected = ReadPpm(ReadFileBytes(dir / "expected.ppm"));
  }
  const Picture loaded = FromBitmap(bitmap);
  ASSERT_EQ(loaded.width, expected.width);
  ASSERT_EQ(loaded.height, expected.height);
  const double psnr = Psnr(loaded, expected);
  char text[64];
  std::snprintf(text, sizeof text, "%.1f dB", psnr);
  figure = text;
  if (c.expect == Expect::kUpright) {
    Picture upsideDown = expected;
    const std::size_t row = static_cast<std::size_t>(expected.width) * 3;
    for (int y = 0; y < expected.height; ++y) {
      std::copy_n(expected.rgb.begin() + static_cast<long>(row * (expected.height - 1 - y)), row,
                  upsideDown.rgb.begin() + static_cast<long>(row * y));
    }
    const double flipped = Psnr(loaded, upsideDown);
    EXPECT_GE(psnr, flipped + 3);
    std::snprintf(text, sizeof text, "%.1f dB, upside down %.1f dB", psnr, flipped);
    figure = text;
    return;
  }
  EXPECT_GE(psnr, 35.0);
}

}  // namespace

// PELLUMBRA_SHOW_FIGURES=1 prints every file's figure.
TEST(PixelFormatsTest, EveryFileIsReadInItsColoursOrRefused) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "base.ppm", SourcePpm()));
  ASSERT_TRUE(WriteFileBytes(dir / "base.pam", SourcePam()));
  if (!RunTool(
          dir.path(),
          "command -v convert && command -v tiffcp && command -v cjpeg && command -v ppmtoilbm")) {
    GTEST_SKIP() << "ImageMagick or libtiff's tools are missing";
  }
  std::string figures;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    std::string figure = "failed";
    CheckCase(dir, c, figure);
    figures += std::string(c.file) + " " + figure + "\n";
  }
  if (std::getenv("PELLUMBRA_SHOW_FIGURES")) std::printf("%s", figures.c_str());
}

namespace {

// png (as FreeImage writes it, without gAMA) with a gAMA chunk of `gamma`
// (in units of 1/100000) after its header.
std::string WithGamma(const std::string& png, const std::vector<std::uint32_t>& gammas,
                      bool afterPalette = false) {
  std::size_t at = 8 + 12 + 13;
  if (afterPalette) {
    const std::size_t palette = png.find("PLTE");
    at = palette - 4 + 12 +
         (static_cast<std::uint8_t>(png[palette - 2]) << 8 |
          static_cast<std::uint8_t>(png[palette - 1]));
  }
  std::string chunks;
  for (const std::uint32_t gamma : gammas) {
    std::string chunk;
    auto put32 = [&chunk](std::uint32_t v) {
      for (int i = 3; i >= 0; --i) chunk += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put32(4);
    chunk += "gAMA";
    put32(gamma);
    put32(fixtures::Crc32(chunk, 4, 8));
    chunks += chunk;
  }
  return png.substr(0, at) + chunks + png.substr(at);
}

// png, a palette file whose palette is the grey ramp of its bit depth, as
// the grey file of the same samples: colour type 0, no palette.
std::string AsGrey(const std::string& png) {
  std::string grey = png.substr(0, 8);
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length =
        static_cast<std::uint8_t>(png[at]) << 24 | static_cast<std::uint8_t>(png[at + 1]) << 16 |
        static_cast<std::uint8_t>(png[at + 2]) << 8 | static_cast<std::uint8_t>(png[at + 3]);
    std::string chunk = png.substr(at, 12 + length);
    at += 12 + length;
    if (chunk.compare(4, 4, "PLTE") == 0) continue;
    if (chunk.compare(4, 4, "IHDR") == 0) {
      chunk[8 + 9] = 0;
      const std::uint32_t crc = fixtures::Crc32(chunk, 4, 4 + length);
      for (int i = 0; i < 4; ++i) chunk[8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
    }
    grey += chunk;
  }
  return grey;
}

// A 16 x 16 picture in FreeImage's format: bpp 24 (colour i = y * 16 + x
// is (i, 37 i, 255 - i)), 8 with those colours as palette, or grey ramps
// of 16 levels (x * 17) in 8 or 4 bits.
std::string GammaPng(int bpp, bool grey, const std::vector<std::uint32_t>& gammas,
                     bool afterPalette = false) {
  FreeImage_Initialise(FALSE);
  FIBITMAP* dib = FreeImage_Allocate(16, 16, bpp);
  auto colour = [](int i) {
    return RGBQUAD{static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 37), static_cast<BYTE>(i), 0};
  };
  RGBQUAD* palette = FreeImage_GetPalette(dib);
  for (unsigned i = 0; palette && i < FreeImage_GetColorsUsed(dib); ++i) {
    const int step = bpp == 4 ? 17 : 1;
    palette[i] = grey ? RGBQUAD{static_cast<BYTE>(i * step), static_cast<BYTE>(i * step),
                                static_cast<BYTE>(i * step), 0}
                      : colour(static_cast<int>(i));
  }
  for (unsigned y = 0; y < 16; ++y) {
    BYTE* row = FreeImage_GetScanLine(dib, static_cast<int>(15 - y));
    for (unsigned x = 0; x < 16; ++x) {
      const int i = static_cast<int>(y * 16 + x);
      if (bpp == 24) {
        const RGBQUAD c = colour(i);
        row[3 * x + FI_RGBA_RED] = c.rgbRed;
        row[3 * x + FI_RGBA_GREEN] = c.rgbGreen;
        row[3 * x + FI_RGBA_BLUE] = c.rgbBlue;
      } else if (bpp == 8) {
        row[x] = static_cast<BYTE>(grey ? x * 17 : static_cast<unsigned>(i));
      } else {
        row[x / 2] = static_cast<BYTE>(x % 2 ? (row[x / 2] | x) : x << 4);
      }
    }
  }
  std::string png = fixtures::FreeImageBytes(dib, FIF_PNG);
  FreeImage_Unload(dib);
  if (grey && bpp == 4) png = AsGrey(png);  // FreeImage writes a palette
  return WithGamma(png, gammas, afterPalette);
}

}  // namespace

// A PNG file's gamma is corrected alike whatever holds its colours: palette
// entries as colour samples, 4-bit grey as 8-bit grey, each at 8 bits by
// libpng's table for a display gamma of 2.2 (none for a file gamma of
// 1/2.2, within 5%).
TEST(PixelFormatsTest, PngGammaIsCorrectedAlikeInEveryColourType) {
  // As libpng takes them: a second gAMA chunk, or one out of range, leaves
  // the file without gamma.
  const struct {
    std::vector<std::uint32_t> gammas;
    bool corrected;
  } kGammas[] = {{{100000}, true}, {{45455}, false},          {{70000}, true},
                 {{220000}, true}, {{100000, 100000}, false}, {{100000, 45455}, false},
                 {{10}, false},    {{700000000}, false}};
  TempDir dir;
  for (const auto& g : kGammas) {
    SCOPED_TRACE(g.gammas.size() == 1 ? std::to_string(g.gammas[0]) : "two chunks");
    const double exponent = std::floor(1e15 / g.gammas[0] / 220000 + 0.5) * 1e-5;
    auto correct = [&](int v) {
      if (!g.corrected) return v;
      return static_cast<int>(std::floor(255 * std::pow(v / 255.0, exponent) + 0.5));
    };
    Picture colours{16, 16, {}}, greys{16, 16, {}};
    for (int i = 0; i < 256; ++i) {
      colours.rgb.insert(colours.rgb.end(), {static_cast<std::uint8_t>(correct(i)),
                                             static_cast<std::uint8_t>(correct((i * 37) & 255)),
                                             static_cast<std::uint8_t>(correct(255 - i))});
      const auto grey = static_cast<std::uint8_t>(correct(i % 16 * 17));
      greys.rgb.insert(greys.rgb.end(), {grey, grey, grey});
    }
    const struct {
      const char* name;
      int bpp;
      bool grey;
      int colourType;  // and bit depth, as the file says
      int depth;
      const Picture& expected;
    } kForms[] = {{"rgb.png", 24, false, 2, 8, colours},
                  {"palette.png", 8, false, 3, 8, colours},
                  {"grey8.png", 8, true, 0, 8, greys},
                  {"grey4.png", 4, true, 0, 4, greys}};
    Picture loaded[4];
    for (int f = 0; f < 4; ++f) {
      SCOPED_TRACE(kForms[f].name);
      const std::string path = dir / kForms[f].name;
      const std::string png = GammaPng(kForms[f].bpp, kForms[f].grey, g.gammas);
      ASSERT_EQ(png[8 + 8 + 9], kForms[f].colourType);
      ASSERT_EQ(png[8 + 8 + 8], kForms[f].depth);
      ASSERT_TRUE(WriteFileBytes(path, png));
      vcl::TBitmap bitmap;
      ASSERT_EQ(LoadImageFile(bitmap, path, ".png"), LoadResult::kLoaded);
      loaded[f] = FromBitmap(bitmap);
      ASSERT_EQ(loaded[f].rgb.size(), kForms[f].expected.rgb.size());
      EXPECT_GE(Psnr(loaded[f], kForms[f].expected), 50.0);
    }
    const double colour = Psnr(loaded[0], loaded[1]);
    const double grey = Psnr(loaded[2], loaded[3]);
    EXPECT_GE(colour, 50.0) << "palette and colour samples differ";
    EXPECT_GE(grey, 50.0) << "4-bit and 8-bit grey differ";
    if (std::getenv("PELLUMBRA_SHOW_FIGURES")) {
      std::printf("gamma %u: palette against RGB %.1f dB, 4-bit against 8-bit grey %.1f dB\n",
                  g.gammas[0], colour, grey);
    }
  }
  // A gAMA chunk after the palette is out of place: passed over, as libpng
  // passes it over in a colour file.
  const std::string path = dir / "late_gamma.png";
  ASSERT_TRUE(WriteFileBytes(path, GammaPng(8, false, {100000}, true)));
  ASSERT_TRUE(WriteFileBytes(dir / "none.png", GammaPng(8, false, {})));
  vcl::TBitmap late, none;
  ASSERT_EQ(LoadImageFile(late, path, ".png"), LoadResult::kLoaded);
  ASSERT_EQ(LoadImageFile(none, dir / "none.png", ".png"), LoadResult::kLoaded);
  EXPECT_GE(Psnr(FromBitmap(late), FromBitmap(none)), 50.0);
}
