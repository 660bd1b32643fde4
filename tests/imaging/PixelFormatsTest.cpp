// The formats and pixel types the loader accepts, each made from one small
// picture by ImageMagick, netpbm, libtiff's tools, libjpeg or by hand, and
// read through the program's loader (the decoder process, or the JPEG
// object for JPEG files). Every file is either read in its true colours --
// at least 35 dB against ImageMagick's decode of the same file -- or
// refused; none comes out in wrong colours.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/imaging/ImageLoader.h"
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
// or JCS_YCCK, with the Adobe marker libjpeg writes for both).
std::string CmykJpeg(J_COLOR_SPACE space) {
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, space);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(kWidth * 4);
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < kWidth; ++x) {
      const Rgba p = SourcePixel(x, y);
      const int k = 255 - std::max({p.r, p.g, p.b});
      auto ink = [k](int v) { return k == 255 ? 0 : (255 - v - k) * 255 / (255 - k); };
      // Inverted: 255 - ink.
      row[4 * x] = static_cast<JSAMPLE>(255 - ink(p.r));
      row[4 * x + 1] = static_cast<JSAMPLE>(255 - ink(p.g));
      row[4 * x + 2] = static_cast<JSAMPLE>(255 - ink(p.b));
      row[4 * x + 3] = static_cast<JSAMPLE>(255 - k);
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  return bytes;
}

enum class Expect {
  kRight,         // at least 35 dB against ImageMagick's decode of the reference
  kRightAsMasks,  // ... against the source cut to the bits of its masks (made by hand)
  kRefused,       // LoadImageFile fails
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
    {"masks565.bmp", "", Expect::kRightAsMasks},
    {"masks444.bmp", "", Expect::kRightAsMasks},
    {"masks4444_v5.bmp", "", Expect::kRightAsMasks},
    {"masks556_v4_topdown.bmp", "", Expect::kRightAsMasks},
    {"masks_rgbx.bmp", "", Expect::kRightAsMasks},
    {"masks_xbgr.bmp", "", Expect::kRightAsMasks},
    {"masks_10bit.bmp", "", Expect::kRightAsMasks},
    {"masks_rgba_v5.bmp", "", Expect::kRightAsMasks},
    {"masks_10bit_52.bmp", "", Expect::kRightAsMasks},
    {"masks_alpha_bitfields.bmp", "", Expect::kRightAsMasks},
    {"masks_split.bmp", "", Expect::kRefused},  // a mask that is not one run of bits
    // The other formats.
    {"rgb.tga", "convert base.ppm rgb.tga"},
    {"rgb_rle.tga", "ppmtotga -rgb base.ppm > rgb_rle.tga"},
    {"rgba.tga", "convert base.pam rgba.tga"},
    {"grey.tga", "convert base.ppm -colorspace Gray grey.tga"},
    {"palette.tga", "convert base.ppm -colors 200 -type Palette palette.tga"},
    {"rgb.pcx", "convert base.ppm rgb.pcx"},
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
    // JPEG through the program's libjpeg path.
    {"rgb.jpg", "cjpeg -quality 95 base.ppm > rgb.jpg"},
    {"grey.jpg", "cjpeg -quality 95 -grayscale base.ppm > grey.jpg"},
    {"progressive.jpg", "cjpeg -quality 95 -progressive base.ppm > progressive.jpg"},
    {"cmyk_imagemagick.jpg", "convert base.ppm -colorspace CMYK -quality 95 cmyk_imagemagick.jpg"},
    {"cmyk_adobe.jpg", ""},
    {"ycck_adobe.jpg", ""},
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
  if (name == "cmyk_adobe.jpg") {
    ASSERT_TRUE(WriteFileBytes(dir / name, CmykJpeg(JCS_CMYK)));
  } else if (name == "ycck_adobe.jpg") {
    ASSERT_TRUE(WriteFileBytes(dir / name, CmykJpeg(JCS_YCCK)));
  } else {
    FAIL() << "no hand-made file " << name;
  }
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
  if (c.expect != Expect::kRightAsMasks) {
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
  EXPECT_GE(psnr, 35.0);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dB", psnr);
  figure = text;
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
