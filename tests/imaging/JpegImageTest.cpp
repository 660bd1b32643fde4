#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/vcl/SysUtils.h"
#include "platform/vcl/graphics/Jpeg.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TempDir.h"

namespace {

// What a JPEG file says about itself, read with libjpeg directly.
struct JpegFacts {
  bool ok = false;
  int width = 0;
  int height = 0;
  int components = 0;
  int sampling[3][2] = {};
  bool progressive = false;
  bool jfif = false;
  std::vector<int> lumaTable;
  int decodedWidth = 0;  // of the decode at 1/scale, when one was asked for
  int decodedHeight = 0;
};

struct TestErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void TestOnError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<TestErrorManager*>(info->err)->jump, 1);
}

// Plain C style: nothing with a destructor lives across the setjmp. With
// pixels, also libjpeg's own decode at 1/scale into packed blue, green, red.
bool ReadFactsInto(const std::string* bytes, JpegFacts* facts, int scale = 1,
                   std::vector<unsigned char>* pixels = nullptr) {
  jpeg_decompress_struct info;
  TestErrorManager err;
  info.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = TestOnError;
  jpeg_create_decompress(&info);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
  jpeg_read_header(&info, TRUE);
  facts->width = static_cast<int>(info.image_width);
  facts->height = static_cast<int>(info.image_height);
  facts->components = info.num_components;
  for (int c = 0; c < info.num_components && c < 3; ++c) {
    facts->sampling[c][0] = info.comp_info[c].h_samp_factor;
    facts->sampling[c][1] = info.comp_info[c].v_samp_factor;
  }
  facts->progressive = info.progressive_mode;
  facts->jfif = info.saw_JFIF_marker;
  for (int i = 0; i < DCTSIZE2; ++i)
    facts->lumaTable.push_back(info.quant_tbl_ptrs[0]->quantval[i]);
  if (pixels) {
    info.out_color_space = JCS_EXT_BGR;
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(scale);
    jpeg_start_decompress(&info);
    const std::size_t rowBytes = std::size_t{3} * info.output_width;
    facts->decodedWidth = static_cast<int>(info.output_width);
    facts->decodedHeight = static_cast<int>(info.output_height);
    pixels->resize(rowBytes * info.output_height);
    while (info.output_scanline < info.output_height) {
      JSAMPROW r = pixels->data() + rowBytes * info.output_scanline;
      jpeg_read_scanlines(&info, &r, 1);
    }
    jpeg_finish_decompress(&info);
  }
  jpeg_destroy_decompress(&info);
  return true;
}

JpegFacts ReadFacts(const std::string& path) {
  JpegFacts facts;
  const std::string bytes = ReadFileBytes(path);
  facts.ok = !bytes.empty() && ReadFactsInto(&bytes, &facts);
  return facts;
}

// The luminance table libjpeg makes for a quality with baseline forced.
std::vector<int> ExpectedLumaTable(int quality) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  info.in_color_space = JCS_RGB;
  info.input_components = 3;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  std::vector<int> table;
  for (int i = 0; i < DCTSIZE2; ++i) table.push_back(info.quant_tbl_ptrs[0]->quantval[i]);
  jpeg_destroy_compress(&info);
  return table;
}

// A 16 x 16 file of one colour of `components` samples (1 grey, 4 CMYK).
void WriteSolidJpeg(const std::string& path, int components, const unsigned char* pixel) {
  fixtures::JpegLayout layout;
  layout.width = layout.height = 16;
  layout.components = components;
  layout.quality = 100;
  ASSERT_TRUE(
      WriteFileBytes(path, fixtures::JpegBytes(layout, [&](int, int, int c) { return pixel[c]; })));
}

}  // namespace

TEST(TJPEGImageTest, WritesJfifWithTheFixedSettingsAndReadsItBack) {
  TempDir dir;
  vcl::TJPEGImage jpeg;
  EXPECT_EQ(jpeg.CompressionQuality(), 90);
  EXPECT_FALSE(jpeg.ProgressiveEncoding());
  vcl::TBitmap bitmap;
  fixtures::PaintQuarters(bitmap, 64, 48);

  struct Case {
    int quality;
  } cases[] = {{90}, {50}, {10}, {100}};
  for (const Case& c : cases) {
    SCOPED_TRACE("quality " + std::to_string(c.quality));
    jpeg.SetCompressionQuality(c.quality);
    const std::string path = dir / ("q" + std::to_string(c.quality) + ".jpg");
    jpeg.SaveBitmapToFile(bitmap, path);
    const JpegFacts facts = ReadFacts(path);
    ASSERT_TRUE(facts.ok);
    EXPECT_EQ(facts.width, 64);
    EXPECT_EQ(facts.height, 48);
    EXPECT_EQ(facts.components, 3);
    EXPECT_TRUE(facts.jfif);
    EXPECT_FALSE(facts.progressive);
    EXPECT_EQ(facts.sampling[0][0], 2);
    EXPECT_EQ(facts.sampling[0][1], 2);
    EXPECT_EQ(facts.sampling[1][0], 1);
    EXPECT_EQ(facts.sampling[2][1], 1);
    EXPECT_EQ(facts.lumaTable, ExpectedLumaTable(c.quality));

    vcl::TJPEGImage reader;
    vcl::TBitmap back;
    reader.LoadFromFile(path);
    reader.DecodeInto(back);
    EXPECT_EQ(back.Width(), 64);
    EXPECT_EQ(fixtures::CheckQuarters(back, c.quality >= 50 ? 12 : 40), "");
  }
  EXPECT_EQ(jpeg.CompressionQuality(), 100) << "the quality stays on the object";
}

TEST(TJPEGImageTest, WritesProgressiveExactlyAfterReadingAProgressiveFile) {
  TempDir dir;
  vcl::TJPEGImage jpeg;
  vcl::TBitmap bitmap;
  fixtures::PaintQuarters(bitmap, 40, 30);

  jpeg.LoadFromFile(fixtures::DataPath("quarters_progressive.jpg"));
  EXPECT_TRUE(jpeg.ProgressiveEncoding());
  jpeg.SaveBitmapToFile(bitmap, dir / "p.jpg");
  EXPECT_TRUE(ReadFacts(dir / "p.jpg").progressive);
  vcl::TBitmap back;
  jpeg.LoadFromFile(dir / "p.jpg");
  jpeg.DecodeInto(back);
  EXPECT_EQ(fixtures::CheckQuarters(back, 12), "");

  // A file that cannot be read leaves the flag as it was.
  WriteFileBytes(dir / "text.jpg", "just text");
  EXPECT_THROW(jpeg.LoadFromFile(dir / "text.jpg"), vcl::EInvalidGraphic);
  EXPECT_TRUE(jpeg.ProgressiveEncoding());

  jpeg.LoadFromFile(fixtures::DataPath("quarters.jpg"));
  EXPECT_FALSE(jpeg.ProgressiveEncoding());
  jpeg.SaveBitmapToFile(bitmap, dir / "b.jpg");
  EXPECT_FALSE(ReadFacts(dir / "b.jpg").progressive);
}

TEST(TJPEGImageTest, EmptyBitmapGivesAnEmptyFile) {
  TempDir dir;
  vcl::TJPEGImage jpeg;
  vcl::TBitmap empty;
  empty.SetSize(120, 0);
  WriteFileBytes(dir / "old.jpg", "old content");
  EXPECT_NO_THROW(jpeg.SaveBitmapToFile(empty, dir / "old.jpg"));
  EXPECT_EQ(std::filesystem::file_size(dir / "old.jpg"), 0u);
}

TEST(TJPEGImageTest, RefusesReadOnlyFilesAndMissingFolders) {
  TempDir dir;
  vcl::TJPEGImage jpeg;
  vcl::TBitmap bitmap;
  fixtures::PaintQuarters(bitmap, 8, 8);
  const std::string locked = dir / "locked.jpg";
  WriteFileBytes(locked, "keep me");
  chmod(locked.c_str(), 0444);
  EXPECT_THROW(jpeg.SaveBitmapToFile(bitmap, locked), vcl::EFCreateError);
  EXPECT_EQ(ReadFileBytes(locked), "keep me");
  EXPECT_THROW(jpeg.SaveBitmapToFile(bitmap, dir / "missing/x.jpg"), vcl::EFCreateError);
  std::filesystem::create_directory(dir / "folder.jpg");
  EXPECT_THROW(jpeg.SaveBitmapToFile(bitmap, dir / "folder.jpg"), vcl::EFCreateError);
}

namespace {
// A 256 x 192 quarters picture as a baseline and as a progressive file:
// large enough that a cut leaves the header whole.
std::pair<std::string, std::string> BaselineAndProgressive(const TempDir& dir) {
  vcl::TBitmap picture;
  fixtures::PaintQuarters(picture, 256, 192);
  vcl::TJPEGImage writer;
  writer.SaveBitmapToFile(picture, dir / "baseline.jpg");
  writer.LoadFromFile(fixtures::DataPath("quarters_progressive.jpg"));
  writer.SaveBitmapToFile(picture, dir / "progressive.jpg");
  return {ReadFileBytes(dir / "baseline.jpg"), ReadFileBytes(dir / "progressive.jpg")};
}
}  // namespace

TEST(TJPEGImageTest, BadFilesRaiseTheClassLibrarysErrors) {
  TempDir dir;
  const auto [good, progressive] = BaselineAndProgressive(dir);
  std::string huge = good;
  // Frame header: FF C0, length, precision, height, width.
  const std::size_t sof = huge.find("\xFF\xC0", 2);
  ASSERT_NE(sof, std::string::npos);
  huge[sof + 5] = huge[sof + 7] = static_cast<char>(30000 >> 8);
  huge[sof + 6] = huge[sof + 8] = static_cast<char>(30000 & 0xFF);

  struct Case {
    const char* name;
    std::string bytes;
    bool failsOnLoad;  // else only the decoding fails
  } cases[] = {
      {"text", "This is not a picture.\n", true},
      {"empty", "", true},
      {"header only", good.substr(0, 20), true},
      {"cut in half", good.substr(0, good.size() / 2), false},
      {"last rows cut off", good.substr(0, good.size() - 300), false},
      {"progressive cut in half", progressive.substr(0, progressive.size() / 2), false},
      {"progressive without its last scan", progressive.substr(0, progressive.rfind("\xFF\xDA")),
       false},
      {"claims 30000 x 30000", huge, true},
  };
  vcl::TJPEGImage jpeg;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / (std::string(c.name) + ".jpg");
    WriteFileBytes(path, c.bytes);
    vcl::TBitmap target;
    fixtures::PaintQuarters(target, 4, 4);
    const auto start = std::chrono::steady_clock::now();
    if (c.failsOnLoad) {
      EXPECT_THROW(jpeg.LoadFromFile(path), vcl::EInvalidGraphic);
      EXPECT_THROW(jpeg.DecodeInto(target), vcl::EInvalidGraphic);
      EXPECT_EQ(target.Width(), 4) << "a file refused at its header leaves the bitmap";
    } else {
      EXPECT_NO_THROW(jpeg.LoadFromFile(path));
      EXPECT_THROW(jpeg.DecodeInto(target), vcl::EInvalidGraphic);
      EXPECT_TRUE(target.Empty());
      EXPECT_EQ(target.Capacity(), 0u) << "a refused picture's buffer is given back";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(ReadFileBytes(path), c.bytes) << "the source file is never changed";
  }
  EXPECT_THROW(jpeg.LoadFromFile(dir / "does not exist.jpg"), vcl::EFOpenError);
  EXPECT_THROW(jpeg.LoadFromFile(dir.path()), vcl::EFOpenError);
}

// Files whose picture data is all there load although libjpeg warns about
// them, and give the same pixels as the intact file.
TEST(TJPEGImageTest, IntactPicturesLoadDespiteWarnings) {
  TempDir dir;
  const auto [good, progressive] = BaselineAndProgressive(dir);
  ASSERT_EQ(good.substr(good.size() - 2), "\xFF\xD9");

  // Scan header: FF DA, length, count, 2 bytes per component, Ss, Se, Ah/Al.
  std::string oddScan = good;
  const std::size_t sos = oddScan.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  const std::size_t se = sos + 5 + 2 * static_cast<unsigned char>(oddScan[sos + 4]) + 1;
  oddScan[se] = 0;  // "Invalid SOS parameters for sequential JPEG"
  std::string strayBytes = good;
  strayBytes.insert(good.find("\xFF\xDB"), "\x00\x17\x42");  // between two markers

  struct Case {
    const char* name;
    std::string bytes;
    const std::string* intact;
  } cases[] = {
      {"no end marker", good.substr(0, good.size() - 2), &good},
      {"invalid scan parameters", oddScan, &good},
      {"stray bytes between markers", strayBytes, &good},
      {"progressive without end marker", progressive.substr(0, progressive.size() - 2),
       &progressive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vcl::TJPEGImage jpeg;
    vcl::TBitmap intact, damaged;
    WriteFileBytes(dir / "intact.jpg", *c.intact);
    jpeg.LoadFromFile(dir / "intact.jpg");
    jpeg.DecodeInto(intact);
    WriteFileBytes(dir / "case.jpg", c.bytes);
    ASSERT_NO_THROW(jpeg.LoadFromFile(dir / "case.jpg"));
    ASSERT_NO_THROW(jpeg.DecodeInto(damaged));
    ASSERT_EQ(damaged.Width(), intact.Width());
    ASSERT_EQ(damaged.Height(), intact.Height());
    for (int y = 0; y < intact.Height(); ++y) {
      ASSERT_EQ(std::memcmp(damaged.ScanLine(y), intact.ScanLine(y), intact.Width() * 3), 0)
          << "row " << y;
    }
  }
}

TEST(TJPEGImageTest, ProgressiveFileWithEndlessScansIsRefused) {
  // Every scan costs a pass over the whole picture: a few megabytes of
  // repeated scans would keep a large picture decoding for minutes.
  TempDir dir;
  const std::string progressive = fixtures::DataBytes("quarters_progressive.jpg");
  vcl::TJPEGImage jpeg;
  vcl::TBitmap target;
  WriteFileBytes(dir / "some.jpg", fixtures::RepeatFirstScan(progressive, 20));
  jpeg.LoadFromFile(dir / "some.jpg");
  EXPECT_NO_THROW(jpeg.DecodeInto(target)) << "a few odd scans are only warnings";
  EXPECT_EQ(target.Width(), 32);

  WriteFileBytes(dir / "flood.jpg", fixtures::RepeatFirstScan(progressive, 1000));
  jpeg.LoadFromFile(dir / "flood.jpg");
  ASSERT_GT(target.Capacity(), 0u);
  EXPECT_THROW(jpeg.DecodeInto(target), vcl::EInvalidGraphic);
  EXPECT_TRUE(target.Empty());
  EXPECT_EQ(target.Capacity(), 0u) << "the buffer sized for the refused picture is given back";
}

TEST(TJPEGImageTest, FileTooLargeForMemoryIsNotAPicture) {
  // A sparse file of a terabyte, say a disk image someone named .jpg: it is
  // refused with the class library's error before anything is allocated.
  TempDir dir;
  WriteFileBytes(dir / "disk.jpg", "");
  std::error_code error;
  std::filesystem::resize_file(dir / "disk.jpg", std::uintmax_t{1} << 40, error);
  if (error) GTEST_SKIP() << "no sparse files here: " << error.message();
  vcl::TJPEGImage jpeg;
  EXPECT_THROW(jpeg.LoadFromFile(dir / "disk.jpg"), vcl::EInvalidGraphic);
  vcl::TBitmap target;
  EXPECT_THROW(jpeg.DecodeInto(target), vcl::EInvalidGraphic);
}

TEST(TJPEGImageTest, ReadsGreyAndCmykFiles) {
  TempDir dir;
  const unsigned char grey[] = {128};
  WriteSolidJpeg(dir / "grey.jpg", 1, grey);
  // Adobe CMYK is stored inverted: 255 means no ink. No cyan ink, full
  // magenta and yellow, no black: red.
  const unsigned char red[] = {255, 0, 0, 255};
  WriteSolidJpeg(dir / "cmyk.jpg", 4, red);

  vcl::TJPEGImage jpeg;
  vcl::TBitmap bitmap;
  jpeg.LoadFromFile(dir / "grey.jpg");
  jpeg.DecodeInto(bitmap);
  EXPECT_TRUE(fixtures::Near(fixtures::MeanColour(bitmap, 0, 0, 16, 16), {128, 128, 128}, 3));
  jpeg.LoadFromFile(dir / "cmyk.jpg");
  jpeg.DecodeInto(bitmap);
  EXPECT_TRUE(fixtures::Near(fixtures::MeanColour(bitmap, 0, 0, 16, 16), fixtures::kRed, 8))
      << fixtures::ToString(fixtures::MeanColour(bitmap, 0, 0, 16, 16));
}

namespace {

// A grey profile with linear samples (gamma 1), made by Little CMS.
std::vector<unsigned char> LinearGreyProfile() {
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<unsigned char> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(linear);
  return bytes;
}

}  // namespace

// A grey or CMYK file's own profile turns its samples into sRGB colours (the
// copy then needs no profile); one Little CMS cannot use, or none, leaves
// the plain conversion.
TEST(TJPEGImageTest, GreyAndCmykSamplesAreConvertedByTheirProfile) {
  TempDir dir;
  // A press profile, installed with the test's packages.
  const std::string pressProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  const struct {
    const char* name;
    int components;
    std::vector<unsigned char> profile;
    fixtures::Rgb expected;
    int tolerance;
  } kCases[] = {
      // Linear grey 128 is sRGB 188.
      {"grey_linear.jpg", 1, LinearGreyProfile(), {188, 188, 188}, 3},
      {"grey_none.jpg", 1, {}, {128, 128, 128}, 2},
      {"grey_no_tags.jpg", 1, fixtures::MakeProfile(400, 0, "GRAY"), {128, 128, 128}, 2},
      // Full cyan ink, stored inverted: a press's cyan is far from (0, 255, 255).
      {"cyan_press.jpg",
       4,
       [&] {
         const std::string bytes = ReadFileBytes(pressProfile);
         return std::vector<unsigned char>(bytes.begin(), bytes.end());
       }(),
       {0, 175, 239},
       20},
      {"cyan_none.jpg", 4, {}, {0, 255, 255}, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "cyan_press.jpg") {
      ASSERT_FALSE(c.profile.empty()) << pressProfile << " (Debian's libgs-common)";
    }
    fixtures::JpegLayout layout;
    layout.width = layout.height = 16;
    layout.components = c.components;
    layout.profile = c.profile;
    WriteFileBytes(dir / c.name, fixtures::JpegBytes(layout, [&](int, int, int channel) {
                     return c.components == 1 ? 128 : channel == 0 ? 0 : 255;
                   }));
    vcl::TJPEGImage jpeg;
    jpeg.LoadFromFile(dir / c.name);
    EXPECT_TRUE(jpeg.IccProfile().empty());
    vcl::TBitmap bitmap;
    jpeg.DecodeInto(bitmap);
    const fixtures::Rgb mean = fixtures::MeanColour(bitmap, 0, 0, 16, 16);
    EXPECT_TRUE(fixtures::Near(mean, c.expected, c.tolerance)) << fixtures::ToString(mean);
  }
}

namespace {

// A picture with detail in every channel, so that every coefficient of a
// block matters, written by libjpeg directly with the given layout.
struct Layout {
  const char* name;
  bool progressive;
  int chromaSampling;  // 2: 4:2:0, 1: 4:4:4; 0: grey
  int restartRows;     // restart markers every so many MCU rows, 0: none
};

void WriteDetailedJpeg(const std::string& path, int width, int height, const Layout& layout) {
  fixtures::JpegLayout file;
  file.width = width;
  file.height = height;
  file.components = layout.chromaSampling == 0 ? 1 : 3;
  file.quality = 92;
  file.lumaSampling = layout.chromaSampling;
  file.restartRows = layout.restartRows;
  file.progressive = layout.progressive;
  ASSERT_TRUE(WriteFileBytes(path, fixtures::JpegBytes(file, [](int x, int y, int c) {
                               const int fine = ((x / 2) + (y / 3)) % 2 ? 50 : 0;
                               const int v =
                                   c == 0   ? x * 7 + y * 3 + fine
                                   : c == 1 ? x * y / 5 + fine
                                            : static_cast<int>(128 + 100 * std::sin(x / 3.0 + y));
                               return v & 0xFF;
                             })));
}

}  // namespace

// Every decode scale gives exactly libjpeg's own pixels, for baseline and
// progressive files of every layout; a progressive file at 1/8 is decoded
// without the scans no pixel needs, and one object decoding pictures of
// several sizes in turn reuses its memory without a trace of the last one.
TEST(TJPEGImageTest, ScaledDecodesGiveLibjpegsOwnPixels) {
  TempDir dir;
  const Layout layouts[] = {
      {"progressive 4:2:0", true, 2, 0}, {"progressive 4:4:4", true, 1, 0},
      {"progressive grey", true, 0, 0},  {"progressive 4:2:0 restarts", true, 2, 1},
      {"baseline 4:2:0", false, 2, 0},   {"baseline 4:4:4 restarts", false, 1, 2},
  };
  const std::pair<int, int> sizes[] = {{333, 201}, {96, 64}, {333, 201}};
  vcl::TJPEGImage jpeg;
  vcl::TBitmap decoded;
  for (const Layout& layout : layouts) {
    for (const auto& [width, height] : sizes) {
      const std::string path = dir / "picture.jpg";
      WriteDetailedJpeg(path, width, height, layout);
      const std::string bytes = ReadFileBytes(path);
      jpeg.LoadFromFile(path);
      for (const int scale : {8, 4, 2, 1}) {
        SCOPED_TRACE(std::string(layout.name) + ", " + std::to_string(width) + " x " +
                     std::to_string(height) + ", 1/" + std::to_string(scale));
        std::vector<unsigned char> expected;
        JpegFacts facts;
        ASSERT_TRUE(ReadFactsInto(&bytes, &facts, scale, &expected));
        const int w = facts.decodedWidth, h = facts.decodedHeight;
        ASSERT_NO_THROW(jpeg.DecodeInto(decoded, scale));
        ASSERT_EQ(decoded.Width(), w);
        ASSERT_EQ(decoded.Height(), h);
        for (int y = 0; y < h; ++y) {
          ASSERT_EQ(std::memcmp(decoded.ScanLine(y), expected.data() + std::size_t{3} * w * y,
                                std::size_t{3} * w),
                    0)
              << "row " << y;
        }
      }
    }
  }
}

// Scans left out at 1/8 are found by the file's own segment lengths and
// markers: a progressive file cut short, or with its last scan missing,
// is still refused at 1/8, as at full size.
TEST(TJPEGImageTest, DamagedProgressiveFilesAreRefusedAtEveryScale) {
  TempDir dir;
  WriteDetailedJpeg(dir / "p.jpg", 333, 201, {"progressive", true, 2, 0});
  const std::string progressive = ReadFileBytes(dir / "p.jpg");
  const std::string cases[] = {
      progressive.substr(0, progressive.size() / 2),
      progressive.substr(0, progressive.rfind("\xFF\xDA")),
      progressive.substr(0, progressive.find("\xFF\xDA") + 40),
  };
  vcl::TJPEGImage jpeg;
  for (const std::string& bytes : cases) {
    WriteFileBytes(dir / "case.jpg", bytes);
    for (const int scale : {8, 1}) {
      SCOPED_TRACE(std::to_string(bytes.size()) + " bytes, 1/" + std::to_string(scale));
      vcl::TBitmap target;
      ASSERT_NO_THROW(jpeg.LoadFromFile(dir / "case.jpg"));
      EXPECT_THROW(jpeg.DecodeInto(target, scale), vcl::EInvalidGraphic);
      EXPECT_TRUE(target.Empty());
    }
  }
}
