// Files the fuzzer found (tests/data/regress/image_checks/): each goes
// through the loader as the batch reads it and must be refused quickly.
//   bmp_rows_past_64_bits.bmp  a header whose pixel bytes (row bytes x
//                              height) pass what 64 bits hold
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/imaging/ImageLoader.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRegressDir = fs::path(PELLUMBRA_IMAGING_DATA) / "../regress/image_checks";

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

}  // namespace
