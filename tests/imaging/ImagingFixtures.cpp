/*
 * Builds inputs and checks for the imaging tests: byte access to 3-byte-per-pixel bitmaps, mean
 * colours compared with a tolerance, hand-made Koala, Photo CD, TIFF and ICC header bytes, and
 * JPEG, PNG and TIFF bytes made through libjpeg and FreeImage. Every builder returns a file as a
 * std::string of raw bytes, so tests can cut, patch or write it. The Le and Be helpers read and
 * overwrite numbers inside such strings, and Crc32 checksums any byte range of them.
 */
#include "tests/imaging/ImagingFixtures.h"

#include <FreeImage.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tests/support/TempDir.h"

namespace fixtures {

std::string DataPath(const std::string& name) {
  return std::string(PELLUMBRA_IMAGING_DATA) + "/" + name;
}

std::string DataBytes(const std::string& name) { return ReadFileBytes(DataPath(name)); }

// Pixels are three bytes in blue, green, red order, so x steps by 3 within ScanLine(y). Nothing
// checks bounds, so x and y must lie inside the bitmap.
Rgb PixelAt(const vcl::TBitmap& bitmap, int x, int y) {
  const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
  return {p[2], p[1], p[0]};
}

void SetPixel(vcl::TBitmap& bitmap, int x, int y, Rgb colour) {
  std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
  p[0] = static_cast<std::uint8_t>(colour.b);
  p[1] = static_cast<std::uint8_t>(colour.g);
  p[2] = static_cast<std::uint8_t>(colour.r);
}

Rgb MeanColour(const vcl::TBitmap& bitmap, int x0, int y0, int x1, int y1) {
  long r = 0, g = 0, b = 0, n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      Rgb c = PixelAt(bitmap, x, y);
      r += c.r;
      g += c.g;
      b += c.b;
      ++n;
    }
  }
  // An empty or reversed rectangle leaves n at 0 and gives black rather than dividing by zero;
  // otherwise the integer mean truncates.
  if (n == 0) return {};
  return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
}

bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::string ToString(Rgb c) {
  std::ostringstream out;
  out << "(" << c.r << "," << c.g << "," << c.b << ")";
  return out.str();
}

std::string CheckQuarters(const vcl::TBitmap& bitmap, int tolerance) {
  const int w = bitmap.Width(), h = bitmap.Height();
  if (w < 4 || h < 4) return "bitmap too small: " + std::to_string(w) + "x" + std::to_string(h);
  struct Quarter {
    const char* name;
    int x0, y0;
    Rgb expected;
  } quarters[] = {{"top left", 0, 0, kRed},
                  {"top right", w / 2, 0, kGreen},
                  {"bottom left", 0, h / 2, kBlue},
                  {"bottom right", w / 2, h / 2, kWhite}};
  // For 32 x 24 the top left window is x in [4, 12) and y in [3, 9). Requiring 4 pixels per side
  // keeps each window at least one pixel wide, and the first quarter in list order that misses
  // ends the check.
  for (const Quarter& q : quarters) {
    // The middle half of each quarter, away from edges that compression blurs.
    const Rgb mean =
        MeanColour(bitmap, q.x0 + w / 8, q.y0 + h / 8, q.x0 + 3 * w / 8, q.y0 + 3 * h / 8);
    if (!Near(mean, q.expected, tolerance)) {
      return std::string(q.name) + " is " + ToString(mean) + ", expected " + ToString(q.expected);
    }
  }
  return "";
}

std::string MakeKoala() {
  // Layout by offset: 2 leading bytes, then 8000 bitmap bytes from 2, 1000 screen bytes from 8002,
  // and the background byte last at 10002.
  std::string file(10003, '\0');
  file[0] = 0x00;
  file[1] = 0x60;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 80; ++x) {       // multicolour pixels, two screen pixels wide
      const int bits = y < 100 ? 1 : 2;  // 01: screen high nibble, 10: low nibble
      // Each 8 x 8 cell holds 8 bytes of four 2-bit pixels, 40 cells to a 320-byte row; x = 5, y =
      // 9 lands at 2 + 8 + 1 + 320 = 331 with shift 6 - 2 = 4. Only cells 0 to 19 of each row are
      // set, so the right half stays pattern 00.
      const std::size_t at = 2 + (x / 4) * 8 + y % 8 + (y / 8) * 320;
      file[at] = static_cast<char>(file[at] | (bits << (6 - 2 * (x % 4))));
    }
  }
  for (int i = 0; i < 1000; ++i) file[2 + 8000 + i] = 0x26;  // red high, blue low
  file[10002] = 0x01;                                        // background white
  return file;
}

std::string MakePhotoCd() {
  const std::size_t base = 0x30000;
  // The base picture starts at offset 0x30000: 768 x 512 luma bytes plus two half-size chroma
  // planes, 1.5 bytes per pixel in all.
  std::string file(base + 768 * 512 * 3 / 2, '\0');
  file[72] = 8;  // upright
  std::size_t at = base;
  // Each pair of rows is 2 * 768 luma bytes followed by 384 bytes of each chroma, 2304 bytes per
  // pair. The 256 pairs fill the 589824 bytes after the base exactly, and the light value covers
  // rows below 256 and columns below 384.
  for (int pair = 0; pair < 256; ++pair) {
    for (int row = 0; row < 2; ++row) {
      const int y = pair * 2 + row;
      for (int x = 0; x < 768; ++x) file[at++] = static_cast<char>(y < 256 && x < 384 ? 200 : 40);
    }
    for (int x = 0; x < 384; ++x) file[at++] = static_cast<char>(156);  // neutral chroma
    for (int x = 0; x < 384; ++x) file[at++] = static_cast<char>(137);
  }
  return file;
}

void PaintQuarters(vcl::TBitmap& bitmap, int width, int height) {
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Odd sizes give the extra row and column to the bottom and right: with height 5, rows 0 and
      // 1 are top and rows 2 to 4 are bottom.
      const bool top = y < height / 2, left = x < width / 2;
      SetPixel(bitmap, x, y, top ? (left ? kRed : kGreen) : (left ? kBlue : kWhite));
    }
  }
}

std::string RepeatFirstScan(const std::string& jpeg, int copies) {
  // The search starts at 2, past the start-of-image marker; a file without a scan header comes
  // back unchanged.
  const std::size_t sos = jpeg.find("\xFF\xDA", 2);
  if (sos == std::string::npos) return jpeg;
  // The scan runs to the next marker that is neither stuffing nor a restart.
  std::size_t end = sos + 2;
  while (end + 1 < jpeg.size()) {
    const auto next = static_cast<std::uint8_t>(jpeg[end + 1]);
    // FF 00 is a stuffed data byte and FF D0 to D7 are restart markers, so both belong to the
    // scan. Any other FF pair ends it, which makes the copied range the scan header plus its data.
    if (static_cast<std::uint8_t>(jpeg[end]) == 0xFF && next != 0 && (next < 0xD0 || next > 0xD7)) {
      break;
    }
    ++end;
  }
  // Drops the last two bytes as the end marker, appends the copies, then puts the end marker back.
  std::string result = jpeg.substr(0, jpeg.size() - 2);
  for (int i = 0; i < copies; ++i) result += jpeg.substr(sos, end - sos);
  return result + "\xFF\xD9";
}

std::vector<unsigned char> MakeProfile(std::size_t size, unsigned char fill,
                                       const char* colourSpace) {
  std::vector<unsigned char> profile(size, fill);
  // Writes big-endian: 0x02100000 at 8 becomes the bytes 02 10 00 00.
  auto put32 = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) profile[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
  };
  auto putText = [&](std::size_t at, const char* text) { std::memcpy(&profile[at], text, 4); };
  // Bytes 0 to 131 (the ICC header and the tag count) are zeroed before the fields are set, so
  // fill shows only after them; size must therefore be at least 132.
  std::fill(profile.begin(), profile.begin() + 132, 0);
  put32(0, static_cast<std::uint32_t>(size));
  put32(8, 0x02100000);  // version 2.1
  putText(12, "mntr");
  putText(16, colourSpace);
  putText(20, "XYZ ");
  putText(36, "acsp");
  put32(68, 0x0000F6D6);  // the D50 illuminant
  put32(72, 0x00010000);
  put32(76, 0x0000D32D);
  put32(128, 0);  // no tags
  return profile;
}

std::string JpegBytes(const JpegLayout& layout,
                      const std::function<int(int x, int y, int c)>& sample) {
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(layout.width);
  info.image_height = static_cast<JDIMENSION>(layout.height);
  info.input_components = layout.components;
  // Any component count other than 1 or 3 is taken as CMYK. The input colour space must be set
  // before jpeg_set_defaults, which derives the stored colour space and components from it.
  info.in_color_space = layout.components == 1   ? JCS_GRAYSCALE
                        : layout.components == 3 ? JCS_RGB
                                                 : JCS_CMYK;
  jpeg_set_defaults(&info);
  if (layout.space != 0) jpeg_set_colorspace(&info, static_cast<J_COLOR_SPACE>(layout.space));
  // This can only switch off a marker that the defaults or jpeg_set_colorspace chose; adobeMarker
  // true never adds one.
  info.write_Adobe_marker = info.write_Adobe_marker && layout.adobeMarker;
  // TRUE limits the quantisation values to baseline range.
  jpeg_set_quality(&info, layout.quality, TRUE);
  if (layout.lumaSampling > 0) {
    // Only the first component changes and the others keep libjpeg's defaults, so 2 gives 4:2:0
    // and 1 gives 4:4:4.
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = layout.lumaSampling;
  }
  info.restart_in_rows = layout.restartRows;
  if (layout.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  // libjpeg takes extra markers only between jpeg_start_compress and the first scanline, so the
  // profile is written here.
  if (!layout.profile.empty()) {
    jpeg_write_icc_profile(&info, layout.profile.data(),
                           static_cast<unsigned>(layout.profile.size()));
  }
  std::vector<JSAMPLE> row(static_cast<std::size_t>(layout.width) * layout.components);
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < layout.width; ++x) {
      for (int c = 0; c < layout.components; ++c) {
        // One interleaved row is written at a time. Each sample is cast to JSAMPLE, so callers
        // keep values in 0 to 255.
        row[static_cast<std::size_t>(x * layout.components + c)] =
            static_cast<JSAMPLE>(sample(x, y, c));
      }
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The memory destination was allocated by libjpeg with malloc, so it is copied out and released
  // with free.
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  return bytes;
}

std::string FreeImageBytes(FIBITMAP* dib, int format, int flags) {
  FIMEMORY* out = FreeImage_OpenMemory();
  FreeImage_SaveToMemory(static_cast<FREE_IMAGE_FORMAT>(format), dib, out, flags);
  BYTE* data = nullptr;
  DWORD size = 0;
  // AcquireMemory points into the stream's own buffer, so the bytes are copied before CloseMemory
  // releases it.
  FreeImage_AcquireMemory(out, &data, &size);
  std::string file(reinterpret_cast<const char*>(data), size);
  FreeImage_CloseMemory(out);
  return file;
}

std::string QuartersWithProfile(int format, const std::vector<unsigned char>& profile) {
  // FreeImage_Initialise runs before any FreeImage load or save.
  FreeImage_Initialise(FALSE);
  const std::string png = DataBytes("quarters.png");
  FIMEMORY* in = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(png.data())),
                                      static_cast<DWORD>(png.size()));
  FIBITMAP* dib = FreeImage_LoadFromMemory(FIF_PNG, in, 0);
  FreeImage_CloseMemory(in);
  if (!profile.empty()) {
    // Attaching the profile to dib makes the save below embed it.
    FreeImage_CreateICCProfile(dib, const_cast<unsigned char*>(profile.data()),
                               static_cast<long>(profile.size()));
  }
  std::string file = FreeImageBytes(dib, format);
  FreeImage_Unload(dib);
  return file;
}

std::uint32_t Crc32(const std::string& bytes, std::size_t from, std::size_t length) {
  // Bitwise reflected CRC-32 as in zlib and PNG. 0u - (crc & 1) is all ones only when the low bit
  // is set, so the polynomial applies only then; "123456789" gives 0xCBF43926. [from, from +
  // length) must lie inside bytes.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < from + length; ++i) {
    crc ^= static_cast<std::uint8_t>(bytes[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The writers overwrite bytes already in b and never append: PutLe16(b, 0, 0x1234) stores 34 12,
// and PutBe16 stores 12 34.
void PutLe16(std::string& b, std::size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
void PutLe32(std::string& b, std::size_t at, unsigned v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutBe16(std::string& b, std::size_t at, unsigned v) {
  b[at] = static_cast<char>(v >> 8);
  b[at + 1] = static_cast<char>(v & 0xFF);
}
void PutBe32(std::string& b, std::size_t at, unsigned v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * (3 - i))) & 0xFF);
}
unsigned Le16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
unsigned Le32(const std::string& b, std::size_t at) {
  // Built from two 16-bit halves: the bytes 01 02 03 04 read as 0x04030201.
  return Le16(b, at) | (Le16(b, at + 2) << 16);
}
unsigned Be32(const std::string& b, std::size_t at) {
  unsigned v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::string MakeTiff(const TiffLayout& layout) {
  // The width of counts, offsets and value fields: 4 in classic TIFF, 8 in BigTIFF.
  const std::size_t valueBytes = layout.bigTiff ? 8 : 4;
  auto put = [&](std::string& out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
      // Big-endian puts the highest byte first, so 42 in 2 bytes is 00 2A; little-endian gives 2A
      // 00.
      const std::size_t shift = 8 * (layout.bigEndian ? bytes - 1 - i : i);
      out += static_cast<char>((value >> shift) & 0xFF);
    }
  };
  struct Entry {
    unsigned tag, type;
    std::uint64_t count, value;  // value: the value itself, or an offset
  };
  const std::uint64_t pixelBytes = std::uint64_t{3} * layout.width * layout.height;
  // After the header and the directory: the profile, then the pixels.
  const std::size_t header = layout.bigTiff ? 16 : 8;
  const std::size_t entries = layout.profile.empty() ? 10 : 11;
  const std::size_t directory =
      (layout.bigTiff ? 8 : 2) + entries * (layout.bigTiff ? 20 : 12) + valueBytes;
  const std::uint64_t profileAt = header + directory;
  const std::uint64_t pixelsAt = profileAt + layout.profile.size();
  const unsigned sideType = layout.shortSides ? 3 : 4;
  // Tags are in ascending order and the profile tag, the largest, goes last. Type 3 is SHORT, 4
  // LONG and 7 UNDEFINED, and rows per strip equals the height, so one strip holds every pixel.
  std::vector<Entry> table = {
      {256, sideType, 1, static_cast<std::uint64_t>(layout.width)},
      {257, sideType, 1, static_cast<std::uint64_t>(layout.height)},
      {258, 3, 1, 8},  // bits per sample, the same for all three
      {259, 3, 1, 1},  // no compression
      {262, 3, 1, 2},  // RGB
      {273, 4, 1, pixelsAt},
      {277, 3, 1, 3},  // samples per pixel
      {278, 4, 1, static_cast<std::uint64_t>(layout.height)},
      {279, 4, 1, pixelBytes},
      {284, 3, 1, 1},  // contiguous samples
  };
  if (!layout.profile.empty()) table.push_back({34675, 7, layout.profile.size(), profileAt});
  std::string out = layout.bigEndian ? "MM" : "II";
  put(out, layout.bigTiff ? 43 : 42, 2);
  if (layout.bigTiff) {
    put(out, 8, 2);
    put(out, 0, 2);
  }
  put(out, header, valueBytes);
  put(out, table.size(), layout.bigTiff ? 8 : 2);
  for (const Entry& e : table) {
    put(out, e.tag, 2);
    put(out, e.type, 2);
    put(out, e.count, valueBytes);
    // A value that fits the field sits at its start, in its own width.
    const std::size_t width = e.type == 3 && e.count == 1 ? 2 : (e.type == 4 ? 4 : valueBytes);
    put(out, e.value, width);
    out.append(valueBytes - width, '\0');
  }
  put(out, 0, valueBytes);  // no next directory
  out.append(layout.profile.begin(), layout.profile.end());
  // pixelBytes / 3 is width times height, so one colour triple is written per pixel, right after
  // the profile as pixelsAt assumed.
  for (std::uint64_t i = 0; i < pixelBytes / 3; ++i) {
    out += static_cast<char>(layout.colour.r);
    out += static_cast<char>(layout.colour.g);
    out += static_cast<char>(layout.colour.b);
  }
  return out;
}

}  // namespace fixtures
