/*
 * Tests image loading through LoadImageFile, which picks a decoder from the file's extension and
 * writes into a vcl::TBitmap. ExtensionOf and Load give each test the extension of the path it
 * writes, and the kFixtures table drives the tests that read every format and the damaged-file
 * tests. HugeCases rewrites headers to claim large pictures. Besides reading good files, the tests
 * check that bad, cut or oversized files fail within a time bound and leave the target 0 x 0. They
 * also check that pictures too large for memory report kTooLarge, that the caller's hook runs
 * during slow decodes, and that TIFF reads write nothing to stderr.
 */
#include <FreeImage.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "app/imaging/ImageLoader.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TempDir.h"

using imaging::LoadResult;

namespace {

// Takes the suffix from the last dot, dot included and case kept, so "/d/picture.PNG" gives
// ".PNG". A dot before the last slash belongs to a folder, so "/d/a.b/picture" gives "". A
// backslash is not a separator, so "back\\slash.png" still gives ".png".
std::string ExtensionOf(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

LoadResult Load(vcl::TBitmap& target, const std::string& path) {
  return LoadImageFile(target, path, ExtensionOf(path));
}

// One committed file and the extension it is saved under; several rows reuse a file under another
// spelling so that case and .jpeg/.jpg are both covered.
struct FormatFixture {
  const char* file;       // committed fixture
  const char* extension;  // saved under this extension
  // Passed to CheckQuarters as the allowed difference; the lossy JPEG fixtures need 12, the 48-bit
  // PNG 1.
  int tolerance;          // of the quarters check
};

// Every format of the extension table (KOA and PCD are made by hand below).
const FormatFixture kFixtures[] = {
    {"quarters.bmp", ".bmp", 0},
    {"quarters_v5.bmp", ".bmp", 0},      // 124-byte info header
    {"quarters_pal_v5.bmp", ".BMP", 0},  // 124-byte info header with a palette
    {"quarters.jpg", ".jpeg", 12},       // .jpeg goes through the loader
    {"quarters.jpg", ".jpg", 12},        // as the dropped-file preview does
    {"quarters_progressive.jpg", ".jpeg", 12},
    {"quarters.tif", ".tif", 0},
    {"quarters.tif", ".TIFF", 0},
    {"quarters.gif", ".gif", 0},
    {"quarters.png", ".PNG", 0},
    {"quarters_48bit.png", ".png", 1},
    {"quarters.ico", ".ico", 0},
    {"quarters.psd", ".psd", 0},
    {"quarters.pcx", ".pcx", 0},
    {"quarters_pal.pcx", ".pcx", 0},
    {"quarters.tga", ".tga", 0},
    {"quarters_raw.tga", ".tga", 0},
    {"quarters.lbm", ".lbm", 0},
};

using fixtures::Le16;
using fixtures::Le32;
using fixtures::PutBe16;
using fixtures::PutBe32;
using fixtures::PutLe16;
using fixtures::PutLe32;

// A PNG header (at offset at) claiming width x height, with its checksum.
void ClaimPng(std::string& b, std::size_t at, unsigned width, unsigned height) {
  // PNG layout: 8 signature bytes, then the IHDR chunk's length (4) and type (4), so width sits at
  // at+16 and height at at+20, both big-endian.
  PutBe32(b, at + 16, width);
  PutBe32(b, at + 20, height);
  // The CRC covers the chunk type and its 13 data bytes (17 bytes from at+12) and follows them at
  // at+29; without it the file would fail as damaged rather than for its claimed size.
  PutBe32(b, at + 29, fixtures::Crc32(b, at + 12, 17));
}

// 30000 x 30000 is 900 million pixels, while each patched file keeps its original small size.
constexpr unsigned kHuge = 30000;

// The fixtures rewritten to claim a picture of 30000 x 30000 pixels.
struct HugeCase {
  const char* name;
  const char* file;
  const char* extension;
  // Rewrites the fixture's bytes in place so its header claims kHuge x kHuge.
  std::function<void(std::string&)> patch;
};

std::vector<HugeCase> HugeCases() {
  return {
      {"bmp", "quarters.bmp", ".bmp",
       [](std::string& b) {
         // BITMAPINFOHEADER width at 18 and height at 22, little-endian.
         PutLe32(b, 18, kHuge);
         PutLe32(b, 22, kHuge);
       }},
      {"png", "quarters.png", ".png", [](std::string& b) { ClaimPng(b, 0, kHuge, kHuge); }},
      {"gif", "quarters.gif", ".gif",
       [](std::string& b) {
         // Both the logical screen (6 and 8) and the first image descriptor are patched, so
         // neither size can be the smaller one.
         PutLe16(b, 6, kHuge);
         PutLe16(b, 8, kHuge);
         std::size_t pos = 13;
         // Skips the global colour table when flag bit 0x80 is set: 3 bytes per entry, 2^(n+1)
         // entries, e.g. n = 7 gives 3 << 8 = 768 bytes.
         if (static_cast<unsigned char>(b[10]) & 0x80) pos += 3u << ((b[10] & 7) + 1);
         while (b[pos] == 0x21) {  // extensions before the image
           // Skips the introducer and label, then length-prefixed sub-blocks until the zero-length
           // terminator.
           pos += 2;
           while (b[pos] != 0) pos += 1 + static_cast<unsigned char>(b[pos]);
           ++pos;
         }
         // In the image descriptor, separator (1), left (2) and top (2) come before width at +5
         // and height at +7.
         PutLe16(b, pos + 5, kHuge);
         PutLe16(b, pos + 7, kHuge);
       }},
      {"tga", "quarters_raw.tga", ".tga",
       [](std::string& b) {
         // TGA width at 12 and height at 14.
         PutLe16(b, 12, kHuge);
         PutLe16(b, 14, kHuge);
       }},
      {"pcx", "quarters.pcx", ".pcx",
       [](std::string& b) {
         // PCX stores the last column and row, not a count, so kHuge - 1 claims kHuge pixels when
         // the minimum is 0.
         PutLe16(b, 8, kHuge - 1);
         PutLe16(b, 10, kHuge - 1);
       }},
      {"lbm", "quarters.lbm", ".lbm",
       [](std::string& b) {
         // In an IFF BMHD chunk, the 4-byte type and 4-byte length precede width (+8) and height
         // (+10), big-endian.
         const std::size_t at = b.find("BMHD");
         PutBe16(b, at + 8, kHuge);
         PutBe16(b, at + 10, kHuge);
       }},
      {"psd", "quarters.psd", ".psd",
       [](std::string& b) {
         // Both fields get the same value, so it does not matter which of the two is rows and
         // which columns.
         PutBe32(b, 14, kHuge);
         PutBe32(b, 18, kHuge);
       }},
      {"tif", "quarters.tif", ".tif",
       [](std::string& b) {
         // Only a little-endian fixture is walked; a failed ASSERT here returns from the lambda
         // only, leaving the file unpatched.
         ASSERT_EQ(b.substr(0, 2), "II");
         const std::size_t ifd = Le32(b, 4);
         const unsigned count = Le16(b, ifd);
         // Each IFD entry is 12 bytes after the 2-byte count: tag, type, count, then the value at
         // +8.
         for (unsigned i = 0; i < count; ++i) {
           const std::size_t entry = ifd + 2 + 12 * i;
           const unsigned tag = Le16(b, entry);
           // Tags 256 and 257 are ImageWidth and ImageLength; the others are left as they are.
           if (tag != 256 && tag != 257) continue;
           // Type 3 is SHORT, so the value is 16 bits wide; otherwise it is written as a 32-bit
           // LONG.
           if (Le16(b, entry + 2) == 3) {
             PutLe16(b, entry + 8, kHuge);
           } else {
             PutLe32(b, entry + 8, kHuge);
           }
         }
       }},
      {"ico", "quarters.ico", ".ico",
       [](std::string& b) {
         // The first directory entry starts at 6, and its image offset field is at 6 + 12 = 18.
         const std::size_t image = Le32(b, 6 + 12);
         if (b.compare(image, 4, "\x89PNG") == 0) {
           ClaimPng(b, image, kHuge, kHuge);
         } else {
           PutLe32(b, image + 4, kHuge);
           // An icon bitmap's height counts the pixel rows and the AND mask together, hence twice
           // kHuge.
           PutLe32(b, image + 8, 2 * kHuge);
         }
       }},
      {"jpeg", "quarters.jpg", ".jpeg",
       [](std::string& b) {
         // SOF0 holds marker (2), length (2) and precision (1), then height at +5 and width at +7;
         // the search starts at 2 to pass the SOI marker.
         const std::size_t sof = b.find("\xFF\xC0", 2);
         PutBe16(b, sof + 5, kHuge);
         PutBe16(b, sof + 7, kHuge);
       }},
  };
}

}  // namespace

TEST(ImageLoaderTest, ExtensionTable) {
  struct Case {
    const char* extension;
    int format;
  } cases[] = {
      {".bmp", 0},   {".BMP", 0},  {".jpg", 2},   {".JPEG", 2}, {".jpeg", 2}, {".tif", 18},
      {".Tiff", 18}, {".gif", 25}, {".png", 13},  {".ico", 1},  {".psd", 20}, {".pcd", 9},
      {".pcx", 10},  {".tga", 17}, {".lbm", 5},   {".KOA", 4},  {".jpe", -1}, {".webp", -1},
      {"", -1},      {"bmp", -1},  {".bmp ", -1}, {".iff", -1},
  };
  // Matching ignores case but nothing else: a missing dot, a trailing blank, ".jpe" and ".iff" all
  // give -1, as does the empty string.
  for (const Case& c : cases) {
    EXPECT_EQ(imaging::FormatForExtension(c.extension), c.format) << '"' << c.extension << '"';
  }
}

// Each fixture must load at 32 x 24 with its quarters colours, and the file on disk must still
// hold the same bytes.
TEST(ImageLoaderTest, ReadsEveryFormatOfTheTable) {
  TempDir dir;
  for (const FormatFixture& f : kFixtures) {
    SCOPED_TRACE(std::string(f.file) + " as " + f.extension);
    const std::string bytes = fixtures::DataBytes(f.file);
    ASSERT_FALSE(bytes.empty());
    const std::string path = dir / (std::string("picture") + f.extension);
    WriteFileBytes(path, bytes);
    vcl::TBitmap target;
    // Every format tells its size before its pixels are decoded (memory is
    // reserved by it), also those without a header read in FreeImage.
    std::vector<std::pair<std::int64_t, std::int64_t>> told;
    // The last argument reports the claimed size; it must be called exactly once, while the target
    // is still empty, with 32 x 24.
    ASSERT_EQ(LoadImageFile(target, path, ExtensionOf(path), nullptr, {}, nullptr,
                            [&](std::int64_t width, std::int64_t height) {
                              EXPECT_TRUE(target.Empty()) << "told before decoding";
                              told.emplace_back(width, height);
                            }),
              LoadResult::kLoaded);
    EXPECT_EQ(told, (std::vector<std::pair<std::int64_t, std::int64_t>>{{32, 24}}));
    EXPECT_EQ(target.Width(), 32);
    EXPECT_EQ(target.Height(), 24);
    EXPECT_EQ(fixtures::CheckQuarters(target, f.tolerance), "");
    EXPECT_EQ(ReadFileBytes(path), bytes) << "the source file is never changed";
  }
}

TEST(ImageLoaderTest, ReadsKoalaAndPhotoCdFiles) {
  TempDir dir;
  vcl::TBitmap target;
  const std::string koala = fixtures::MakeKoala();
  // The second variant drops the first two bytes, so both file lengths must be accepted.
  for (const std::string& bytes : {koala, koala.substr(2)}) {  // with and without load address
    SCOPED_TRACE(bytes.size());
    WriteFileBytes(dir / "c64.koa", bytes);
    std::int64_t told = 0;
    ASSERT_EQ(
        LoadImageFile(target, dir / "c64.koa", ".koa", nullptr, {}, nullptr,
                      [&](std::int64_t width, std::int64_t height) { told = width * height; }),
        LoadResult::kLoaded);
    // The size callback reports 320 x 200 = 64000 pixels before decoding.
    EXPECT_EQ(told, 320 * 200) << "its size counts before it is decoded";
    EXPECT_EQ(target.Width(), 320);
    EXPECT_EQ(target.Height(), 200);
    const fixtures::Rgb topLeft = fixtures::MeanColour(target, 10, 10, 150, 90);
    const fixtures::Rgb bottomLeft = fixtures::MeanColour(target, 10, 110, 150, 190);
    const fixtures::Rgb right = fixtures::MeanColour(target, 170, 10, 310, 190);
    // Mean colours over inner rectangles, clear of the edges, check the picture's layout:
    // red-leaning top left, blue-leaning bottom left and a bright right half.
    EXPECT_GT(topLeft.r, topLeft.b + 30) << fixtures::ToString(topLeft);
    EXPECT_GT(bottomLeft.b, bottomLeft.r + 30) << fixtures::ToString(bottomLeft);
    EXPECT_GT(right.r + right.g + right.b, 600) << fixtures::ToString(right);
  }

  const std::string pcd = fixtures::MakePhotoCd();
  WriteFileBytes(dir / "photo.pcd", pcd);
  ASSERT_EQ(Load(target, dir / "photo.pcd"), LoadResult::kLoaded);
  EXPECT_EQ(target.Width(), 768);
  EXPECT_EQ(target.Height(), 512);
  const fixtures::Rgb light = fixtures::MeanColour(target, 20, 20, 360, 240);
  const fixtures::Rgb darkRight = fixtures::MeanColour(target, 400, 20, 760, 240);
  const fixtures::Rgb darkBottom = fixtures::MeanColour(target, 20, 270, 360, 500);
  EXPECT_GT(light.g, darkRight.g + 60);
  // The light area must be top left; a picture decoded upside down would put the dark half there.
  EXPECT_GT(light.g, darkBottom.g + 60) << "the picture is upright";
  EXPECT_TRUE(fixtures::Near(light, {light.g, light.g, light.g}, 40)) << "neutral grey";
}

TEST(ImageLoaderTest, DamagedAndCutShortFilesFailCleanly) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string extension;
    std::string bytes;
  };
  std::vector<Case> cases;
  // Every fixture fails three ways: cut in half, its first 16 bytes zeroed, and empty.
  for (const FormatFixture& f : kFixtures) {
    const std::string bytes = fixtures::DataBytes(f.file);
    cases.push_back(
        {std::string(f.file) + " cut in half", f.extension, bytes.substr(0, bytes.size() / 2)});
    std::string zeroed = bytes;
    std::memset(zeroed.data(), 0, 16);
    cases.push_back({std::string(f.file) + " header zeroed", f.extension, zeroed});
    cases.push_back({std::string(f.file) + " empty", f.extension, ""});
  }
  // Formats whose decoder would take a file one byte short as complete.
  for (const char* file : {"quarters.bmp", "quarters_v5.bmp", "quarters_raw.tga", "quarters.tga",
                           "quarters.pcx", "quarters_pal.pcx", "quarters.ico"}) {
    const std::string bytes = fixtures::DataBytes(file);
    cases.push_back({std::string(file) + " one byte short", ExtensionOf(file),
                     bytes.substr(0, bytes.size() - 1)});
  }
  const std::string koala = fixtures::MakeKoala();
  cases.push_back({"koala one byte short", ".koa", koala.substr(0, koala.size() - 1)});
  // A Koala file is refused at any length other than the two accepted ones, so one byte extra
  // fails too.
  cases.push_back({"koala one byte long", ".koa", koala + "x"});
  const std::string pcd = fixtures::MakePhotoCd();
  cases.push_back({"photo cd cut short", ".pcd", pcd.substr(0, pcd.size() - 1000)});
  cases.push_back({"text named .jpeg", ".jpeg", "Hello, this is text.\n"});
  cases.push_back({"text named .tif", ".tif", "Hello, this is text.\n"});
  // The extension alone picks the decoder: valid data of another format under the wrong name fails
  // instead of being read by its content.
  cases.push_back({"png named .bmp", ".bmp", fixtures::DataBytes("quarters.png")});
  cases.push_back({"bmp named .png", ".png", fixtures::DataBytes("quarters.bmp")});
  cases.push_back({"gif named .psd", ".psd", fixtures::DataBytes("quarters.gif")});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / ("bad" + c.extension);
    WriteFileBytes(path, c.bytes);
    vcl::TBitmap target;
    // Pre-painting the target makes the Empty check below prove that a failed read clears it.
    fixtures::PaintQuarters(target, 8, 8);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Load(target, path), LoadResult::kFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(target.Empty()) << "a failed read leaves the target 0 x 0";
    EXPECT_EQ(ReadFileBytes(path), c.bytes);
  }
}

TEST(ImageLoaderTest, CutShortIffFilesNeverHang) {
  TempDir dir;
  const std::string lbm = fixtures::DataBytes("quarters.lbm");
  const auto start = std::chrono::steady_clock::now();
  // Every prefix from 0 bytes up to one byte short must fail, all within 5 seconds in total.
  for (std::size_t size = 0; size < lbm.size(); ++size) {
    WriteFileBytes(dir / "cut.lbm", lbm.substr(0, size));
    vcl::TBitmap target;
    EXPECT_EQ(Load(target, dir / "cut.lbm"), LoadResult::kFailed) << "cut at " << size;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(ImageLoaderTest, JpegWithEndlessScansIsRefused) {
  TempDir dir;
  const std::string progressive = fixtures::DataBytes("quarters_progressive.jpg");
  vcl::TBitmap target;
  WriteFileBytes(dir / "some.jpeg", fixtures::RepeatFirstScan(progressive, 20));
  // The same target is reused, so after the first load succeeds the failed second load must still
  // empty it.
  EXPECT_EQ(Load(target, dir / "some.jpeg"), LoadResult::kLoaded);
  WriteFileBytes(dir / "flood.jpeg", fixtures::RepeatFirstScan(progressive, 1000));
  EXPECT_EQ(Load(target, dir / "flood.jpeg"), LoadResult::kFailed);
  EXPECT_TRUE(target.Empty());
}

TEST(ImageLoaderTest, HugeClaimsAreRefusedBeforeDecoding) {
  TempDir dir;
  for (const HugeCase& c : HugeCases()) {
    SCOPED_TRACE(c.name);
    std::string bytes = fixtures::DataBytes(c.file);
    c.patch(bytes);
    const std::string path = dir / (std::string("huge") + c.extension);
    WriteFileBytes(path, bytes);
    vcl::TBitmap target;
    const auto start = std::chrono::steady_clock::now();
    // The patched files keep their small size, so the data cannot hold the claim; they must fail
    // within 2 seconds without decoding.
    EXPECT_EQ(Load(target, path), LoadResult::kFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(target.Empty());
  }
}

// A file big enough to hold what its header claims, but a picture larger
// than this machine can hold: told apart from a damaged file, and quickly.
TEST(ImageLoaderTest, RealPicturesTooLargeForMemoryAreToldApart) {
  TempDir dir;
  constexpr unsigned kSide = 60000;  // 3.6 gigapixels, beyond every machine's bound
  // Checked so the test keeps meaning something should the bitmap bound rise past 3.6 gigapixels.
  ASSERT_GT(std::int64_t{kSide} * kSide, vcl::MaxBitmapPixels());
  struct Case {
    const char* file;
    const char* extension;
    std::function<void(std::string&)> patch;
  } cases[] = {
      {"quarters.png", ".png", [](std::string& b) { ClaimPng(b, 0, kSide, kSide); }},
      {"quarters.jpg", ".jpeg",
       [](std::string& b) {
         const std::size_t sof = b.find("\xFF\xC0", 2);
         PutBe16(b, sof + 5, kSide);
         PutBe16(b, sof + 7, kSide);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string bytes = fixtures::DataBytes(c.file);
    c.patch(bytes);
    // The padding makes the file big enough for its claim, so the loader must answer kTooLarge
    // rather than kFailed.
    bytes.append(400000, '\0');  // as much as such a picture needs at the very least
    WriteFileBytes(dir / (std::string("big") + c.extension), bytes);
    vcl::TBitmap target;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Load(target, dir / (std::string("big") + c.extension)), LoadResult::kTooLarge);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(target.Empty());
  }
}

// While a large picture decodes, the caller's hook gets its turns, through
// the decoder process (PNG) and through libjpeg (.jpeg) alike.
TEST(ImageLoaderTest, SlowPicturesLetTheCallerWorkMeanwhile) {
  TempDir dir;
  constexpr int kW = 3000, kH = 2000;
  FIBITMAP* dib = FreeImage_Allocate(kW, kH, 24);
  ASSERT_NE(dib, nullptr);
  // Pseudo-random bytes from a linear congruential step (top byte of each value) leave little to
  // compress, so the 6-megapixel decode takes noticeable time.
  std::uint32_t noise = 12345;
  for (int y = 0; y < kH; ++y) {
    BYTE* row = FreeImage_GetScanLine(dib, y);
    for (int x = 0; x < kW * 3; ++x) {
      noise = noise * 1664525u + 1013904223u;
      row[x] = static_cast<BYTE>(noise >> 24);
    }
  }
  const std::string png = dir / "big.png";
  const std::string jpeg = dir / "big.jpeg";
  ASSERT_TRUE(FreeImage_Save(FIF_PNG, dib, png.c_str(), PNG_Z_BEST_SPEED));
  ASSERT_TRUE(FreeImage_Save(FIF_JPEG, dib, jpeg.c_str(), JPEG_QUALITYSUPERB | JPEG_PROGRESSIVE));
  FreeImage_Unload(dib);
  for (const std::string& path : {png, jpeg}) {
    SCOPED_TRACE(path);
    int turns = 0;
    vcl::TBitmap target;
    const auto start = std::chrono::steady_clock::now();
    // The fifth argument is a hook with no parameters, counted here for every turn the loader
    // gives the caller.
    ASSERT_EQ(LoadImageFile(target, path, ExtensionOf(path), nullptr, [&] { ++turns; }),
              LoadResult::kLoaded);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(target.Width(), kW);
    // Turns are required only when decoding took over 300 ms, so a fast machine cannot fail the
    // test.
    if (took > std::chrono::milliseconds(300)) {
      EXPECT_GE(turns, 1) << "decoding took "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                          << " ms";
    }
  }
}

TEST(ImageLoaderTest, MissingFilesFoldersAndUnknownExtensions) {
  TempDir dir;
  vcl::TBitmap target;
  fixtures::PaintQuarters(target, 8, 8);
  // A missing file fails and empties a painted target; a folder named like a picture fails too.
  EXPECT_EQ(Load(target, dir / "vanished.png"), LoadResult::kFailed);
  EXPECT_TRUE(target.Empty());
  std::filesystem::create_directory(dir / "folder.png");
  EXPECT_EQ(Load(target, dir / "folder.png"), LoadResult::kFailed);

  WriteFileBytes(dir / "picture.webp", fixtures::DataBytes("quarters.png"));
  fixtures::PaintQuarters(target, 8, 8);
  // An unknown extension gives kNoFormat, even with valid PNG bytes, and still clears the target;
  // so does an empty extension.
  EXPECT_EQ(Load(target, dir / "picture.webp"), LoadResult::kNoFormat);
  EXPECT_TRUE(target.Empty());
  EXPECT_EQ(LoadImageFile(target, dir / "picture.webp", ""), LoadResult::kNoFormat);
}

TEST(ImageLoaderTest, NamesWithBlanksUmlautsQuotesAndOtherLetters) {
  TempDir dir;
  const std::string png = fixtures::DataBytes("quarters.png");
  // Blanks, non-ASCII letters, quotes, shell characters and a backslash must all reach the file
  // unchanged.
  for (const char* name : {"mit Leerzeichen.png", "Grüße aus Köln.png", "it's \"quoted\".png",
                           "#1 100%.png", "фото.png", "写真 $(x) `y`.png", "back\\slash.png"}) {
    SCOPED_TRACE(name);
    WriteFileBytes(dir / name, png);
    vcl::TBitmap target;
    EXPECT_EQ(Load(target, dir / name), LoadResult::kLoaded);
    EXPECT_EQ(fixtures::CheckQuarters(target, 0), "");
  }
}

TEST(ImageLoaderTest, TiffReadsPrintNothing) {
  TempDir dir;
  // A TIFF with private tags makes libtiff warn; any TIFF must stay quiet.
  WriteFileBytes(dir / "quiet.tif", fixtures::DataBytes("quarters.tif"));
  WriteFileBytes(dir / "broken.tif", fixtures::DataBytes("quarters.tif").substr(0, 200));
  testing::internal::CaptureStderr();
  vcl::TBitmap target;
  EXPECT_EQ(Load(target, dir / "quiet.tif"), LoadResult::kLoaded);
  EXPECT_EQ(Load(target, dir / "broken.tif"), LoadResult::kFailed);
  // stderr is flushed before the capture is read, so buffered output from libtiff is counted.
  std::fflush(stderr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
