// Files that crash FreeImage 3.18, make it write past its buffers, read
// outside them or ask for gigabytes, read through the program's loader:
// each fails in bounded time and the next file still loads.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/imaging/ImageLoader.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TempDir.h"

namespace {

std::string RegressBytes(const std::string& name) {
  return ReadFileBytes(std::string(PELLUMBRA_REGRESS_DATA) + "/" + name);
}

}  // namespace

// Each file is refused, or (a picture whose only fault is a thumbnail the
// program never uses) read without it; quickly either way, and the next
// file still loads.
TEST(HostileFilesTest, EachFailsAndTheNextFileStillLoads) {
  struct Case {
    const char* file;
    const char* what;
    imaging::LoadResult result = imaging::LoadResult::kFailed;
  } cases[] = {
      {"psd_header_segfault.psd", "56 bytes that make the PSD reader segfault"},
      {"psd_rle_1x1_huge_thumbnail.psd", "a 1 x 1 RLE picture whose thumbnail asks for 12 GB",
       imaging::LoadResult::kLoaded},
      {"tga_colourmap_rle.tga", "colour-mapped RLE data that corrupts the heap"},
      {"tga_no_palette.tga", "a colour-mapped picture without its colour map"},
      {"ico_negative_width.ico", "an icon whose bitmap header has a negative width"},
      {"pcx_width_over_line.pcx", "a width larger than the bytes of a line"},
      {"psd_endless_resource.psd", "a 1 x 1 picture with a thumbnail resource of 4 GB"},
      {"psd_sides_beyond_32_bits.psd", "sides whose product overflows 64 bits"},
      {"psd_malformed_thumbnail.psd", "a thumbnail resource that stalls the reader",
       imaging::LoadResult::kLoaded},
  };
  TempDir dir;
  const std::string good = dir / "good.png";
  WriteFileBytes(good, fixtures::DataBytes("quarters.png"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.what);
    const std::string bytes = RegressBytes(c.file);
    ASSERT_FALSE(bytes.empty());
    const std::string path = dir / c.file;
    WriteFileBytes(path, bytes);
    vcl::TBitmap target;
    fixtures::PaintQuarters(target, 8, 8);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LoadImageFile(target, path, path.substr(path.rfind('.'))), c.result);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(target.Empty(), c.result != imaging::LoadResult::kLoaded);

    ASSERT_EQ(LoadImageFile(target, good, ".png"), imaging::LoadResult::kLoaded);
    EXPECT_EQ(fixtures::CheckQuarters(target, 0), "");
  }
}
