// The byte checks before decoding: the picture size they read from a file's
// own header (which the decoder's answers must match), the files whose size
// cannot be read, and the in-memory rewrites, which stay inside the pixel
// data. Files the fuzzer found (tests/data/regress/image_checks/) go
// through the loader as the batch reads it and must be refused quickly:
//   bmp_rows_past_64_bits.bmp         a header whose pixel bytes (row bytes
//                                     x height) pass what 64 bits hold
//   bmp_rle8_offset_in_header.bmp     RLE8 with a pixel offset of 0: the
//                                     end-of-line rewrite would land in the
//                                     info header
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/imaging/ImageChecks.h"
#include "app/imaging/ImageLoader.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kRegressDir = fs::path(PELLUMBRA_IMAGING_DATA) / "../regress/image_checks";

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

using fixtures::Le32;
using fixtures::PutBe32;
using fixtures::PutLe16;
using fixtures::PutLe32;

// The offset of the first image descriptor of a GIF file.
std::size_t GifImageAt(const std::string& b) {
  std::size_t pos = 13;
  if (static_cast<unsigned char>(b[10]) & 0x80) pos += 3u << ((b[10] & 7) + 1);
  while (b[pos] == 0x21) {
    pos += 2;
    while (b[pos] != 0) pos += 1 + static_cast<unsigned char>(b[pos]);
    ++pos;
  }
  return pos;
}

// An icon file holding the given images, its directory claiming 16 x 16
// for each (the directory's sizes are not what FreeImage decodes by).
std::string Icon(const std::vector<std::string>& images) {
  std::string b(6 + 16 * images.size(), '\0');
  PutLe16(b, 2, 1);
  PutLe16(b, 4, static_cast<unsigned>(images.size()));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::size_t entry = 6 + 16 * i;
    b[entry] = b[entry + 1] = 16;
    PutLe32(b, entry + 8, static_cast<unsigned>(images[i].size()));
    PutLe32(b, entry + 12, static_cast<unsigned>(b.size()));
    b += images[i];
  }
  return b;
}

// The bitmap image (header, pixels, mask) of the committed icon fixture.
std::string IconBitmap() {
  const std::string ico = fixtures::DataBytes("quarters.ico");
  return ico.substr(Le32(ico, 18), Le32(ico, 14));
}

// A BMP file, 4 x 2 pixels in RLE8 with two colours, whose last row ends
// with an end-of-line code as ImageMagick writes it; pixel data at 62.
std::string Rle8Bmp() {
  std::string b(62, '\0');
  b[0] = 'B';
  b[1] = 'M';
  PutLe32(b, 10, 62);
  PutLe32(b, 14, 40);
  PutLe32(b, 18, 4);
  PutLe32(b, 22, 2);
  PutLe16(b, 26, 1);
  PutLe16(b, 28, 8);
  PutLe32(b, 30, 1);  // RLE8
  PutLe32(b, 34, 8);
  PutLe32(b, 46, 2);           // two colours
  PutLe32(b, 58, 0x00FFFFFF);  // colour 1 white
  b += std::string("\x04\x00\x00\x00\x04\x01\x00\x00", 8);
  PutLe32(b, 2, static_cast<unsigned>(b.size()));
  return b;
}

}  // namespace

// The size read from the header is the size FreeImage decodes, also where
// other numbers in the file say otherwise: the loader, which refuses any
// other size from the decoder, reads every one of these files.
TEST(ImageChecksTest, ClaimsAreTheSizeThatIsDecoded) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* extension;
    std::string bytes;
    std::int64_t width, height;
  };
  std::vector<Case> cases;
  std::string gif = fixtures::DataBytes("quarters.gif");
  PutLe16(gif, 6, 64);  // a logical screen larger than the first image
  PutLe16(gif, 8, 48);
  cases.push_back({"gif screen larger than its image", ".gif", gif, 32, 24});
  PutLe16(gif, 6, 16);
  PutLe16(gif, 8, 12);
  cases.push_back({"gif screen smaller than its image", ".gif", gif, 32, 24});
  const std::string png = fixtures::DataBytes("quarters.png");
  cases.push_back({"icon of a png image", ".ico", Icon({png}), 32, 24});
  cases.push_back({"icon of a bitmap (height with mask)", ".ico", Icon({IconBitmap()}), 32, 24});
  cases.push_back({"icon: the first of two images", ".ico", Icon({IconBitmap(), png}), 32, 24});
  std::string mixed = Icon({png, IconBitmap()});
  cases.push_back({"icon: a png first", ".ico", mixed, 32, 24});
  for (bool bigEndian : {false, true}) {
    for (bool bigTiff : {false, true}) {
      for (bool shortSides : {false, true}) {
        fixtures::TiffLayout layout;
        layout.width = 37;
        layout.height = 23;
        layout.bigEndian = bigEndian;
        layout.bigTiff = bigTiff;
        layout.shortSides = shortSides;
        cases.push_back({"tiff", ".tif", fixtures::MakeTiff(layout), 37, 23});
      }
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = ToBytes(c.bytes);
    imaging::FileClaim claim;
    ASSERT_TRUE(imaging::CheckImageBytes(imaging::FormatForExtension(c.extension), bytes, claim));
    EXPECT_EQ(claim.width, c.width);
    EXPECT_EQ(claim.height, c.height);
    const std::string path = dir / (std::string("picture") + c.extension);
    WriteFileBytes(path, c.bytes);
    vcl::TBitmap target;
    ASSERT_EQ(LoadImageFile(target, path, c.extension), imaging::LoadResult::kLoaded);
    EXPECT_EQ(target.Width(), c.width);
    EXPECT_EQ(target.Height(), c.height);
  }
}

// A file whose picture size its header does not tell (as FreeImage reads
// it) is refused before any decoder sees it.
TEST(ImageChecksTest, FilesWithoutAReadableSizeAreRefused) {
  struct Case {
    const char* name;
    int format;
    std::string bytes;
  };
  std::vector<Case> cases;
  std::string bmp = fixtures::DataBytes("quarters.bmp");
  PutLe32(bmp, 14, 64);  // an OS/2 2.x header, which FreeImage refuses
  cases.push_back({"bmp with a 64-byte header", imaging::kFormatBmp, bmp});
  const std::string png = fixtures::DataBytes("quarters.png");
  std::string late = png.substr(0, 8) + std::string("\0\0\0\0tEXt\0\0\0\0", 12) + png.substr(8);
  cases.push_back({"png chunk before its header", imaging::kFormatPng, late});
  std::string narrow = png;
  PutBe32(narrow, 16, 0);
  cases.push_back({"png 0 pixels wide", imaging::kFormatPng, narrow});
  cases.push_back({"png cut inside its header", imaging::kFormatPng, png.substr(0, 30)});
  const std::string tiff = fixtures::MakeTiff({});
  std::string noWidth = tiff;
  PutLe16(noWidth, 10, 999);  // the first entry, ImageWidth, becomes another tag
  cases.push_back({"tiff without its width", imaging::kFormatTiff, noWidth});
  std::string farDirectory = tiff;
  PutLe32(farDirectory, 4, static_cast<unsigned>(tiff.size()));
  cases.push_back({"tiff directory at the end", imaging::kFormatTiff, farDirectory});
  std::string manyEntries = tiff;
  PutLe16(manyEntries, 8, 60000);
  cases.push_back({"tiff directory past the end", imaging::kFormatTiff, manyEntries});
  std::string gif = fixtures::DataBytes("quarters.gif");
  PutLe16(gif, GifImageAt(gif) + 5, 0);
  cases.push_back({"gif image 0 pixels wide", imaging::kFormatGif, gif});
  std::string flat = IconBitmap();
  PutLe32(flat, 8, 1);  // one row, which is its mask
  cases.push_back({"icon bitmap without a pixel row", imaging::kFormatIco, Icon({flat})});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = ToBytes(c.bytes);
    imaging::FileClaim claim;
    EXPECT_FALSE(imaging::CheckImageBytes(c.format, bytes, claim));
  }
}

// The BMP rewrites change the pixel data (and the headers they replace),
// never a byte before the pixel offset of a file they leave the size of.
TEST(ImageChecksTest, RewritesStayInsideThePixelData) {
  const std::string rle = Rle8Bmp();
  Bytes bytes = ToBytes(rle);
  imaging::FileClaim claim;
  ASSERT_TRUE(imaging::CheckImageBytes(imaging::kFormatBmp, bytes, claim));
  Bytes expected = ToBytes(rle);
  expected[62 + 7] = 1;  // the last end of line became the end of the bitmap
  EXPECT_EQ(bytes, expected);
  TempDir dir;
  WriteFileBytes(dir / "rle8.bmp", rle);
  vcl::TBitmap target;
  ASSERT_EQ(LoadImageFile(target, dir / "rle8.bmp", ".bmp"), imaging::LoadResult::kLoaded);
  EXPECT_EQ(target.Width(), 4);
  EXPECT_TRUE(fixtures::Near(fixtures::PixelAt(target, 0, 0), {255, 255, 255}, 0));
  EXPECT_TRUE(fixtures::Near(fixtures::PixelAt(target, 0, 1), {0, 0, 0}, 0));

  // Pixel offsets inside the headers are refused before anything changes.
  for (unsigned offset : {0u, 17u, 53u}) {
    SCOPED_TRACE(offset);
    std::string inside = rle;
    PutLe32(inside, 10, offset);
    Bytes checked = ToBytes(inside);
    EXPECT_FALSE(imaging::CheckImageBytes(imaging::kFormatBmp, checked, claim));
    EXPECT_EQ(checked, ToBytes(inside));
  }
  const std::string found = ReadFileBytes((kRegressDir / "bmp_rle8_offset_in_header.bmp").string());
  Bytes checked = ToBytes(found);
  EXPECT_FALSE(imaging::CheckImageBytes(imaging::kFormatBmp, checked, claim));
  EXPECT_EQ(checked, ToBytes(found));
}

TEST(ImageChecksTest, FuzzFindingsAreRefusedQuickly) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(kRegressDir)) {
    const std::string path = entry.path().string();
    ++files;
    vcl::TBitmap target;
    const auto start = std::chrono::steady_clock::now();
    const imaging::LoadResult result =
        LoadImageFile(target, path, entry.path().extension().string());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result, imaging::LoadResult::kFailed) << path;
    EXPECT_EQ(target.Width(), 0) << path;
    EXPECT_LT(seconds, 5.0) << path;
  }
  EXPECT_GT(files, 0);
}
