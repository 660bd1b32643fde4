#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/imaging/ImageResize.h"
#include "platform/vcl/graphics/Jpeg.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TempDir.h"

namespace {

using fixtures::Rgb;

// Fills a bitmap with pattern(x, y) as grey values.
template <typename Pattern>
void PaintGrey(vcl::TBitmap& bitmap, int width, int height, Pattern pattern) {
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const auto v = static_cast<std::uint8_t>(pattern(x, y));
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
    }
  }
}

// The largest distance of any channel from value, over the pixels at least
// `border` pixels inside the picture's edges.
int WorstDistance(const vcl::TBitmap& bitmap, int value, int border) {
  int worst = 0;
  for (int y = border; y < bitmap.Height() - border; ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    for (int i = border * 3; i < (bitmap.Width() - border) * 3; ++i) {
      worst = std::max(worst, std::abs(row[i] - value));
    }
  }
  return worst;
}

// Fine patterns reduced about ten times come out as the grey they average
// to, not as lines, dots or moiré; also for factors that are not whole.
TEST(ImageResizeTest, FinePatternsBecomeTheirAverageGrey) {
  struct Case {
    const char* name;
    int width, height, toWidth, toHeight;
    int (*pattern)(int x, int y);
  };
  const Case cases[] = {
      {"vertical lines", 1000, 800, 100, 80, [](int x, int) { return x % 2 ? 255 : 0; }},
      {"horizontal lines", 1000, 800, 100, 80, [](int, int y) { return y % 2 ? 255 : 0; }},
      {"checkerboard", 1000, 800, 100, 80, [](int x, int y) { return (x + y) % 2 ? 255 : 0; }},
      {"lines, uneven factor", 997, 803, 100, 80, [](int x, int) { return x % 2 ? 255 : 0; }},
      {"wide stripes", 1800, 1200, 180, 120, [](int x, int) { return x % 4 < 2 ? 255 : 0; }},
  };
  for (const Case& c : cases) {
    vcl::TBitmap source, target;
    PaintGrey(source, c.width, c.height, c.pattern);
    imaging::ResizeInto(source, target, c.toWidth, c.toHeight);
    ASSERT_EQ(target.Width(), c.toWidth) << c.name;
    ASSERT_EQ(target.Height(), c.toHeight) << c.name;
    EXPECT_LE(WorstDistance(target, 128, 1), 6) << c.name;
    // At the edges the filter repeats the outermost source line, so the
    // edge pixels lean a little towards its colour.
    EXPECT_LE(WorstDistance(target, 128, 0), 32) << c.name;
  }
}

// Sizes come out exactly as asked, smaller and larger alike, and a flat
// colour keeps its value; sizes below 1 give an empty picture.
TEST(ImageResizeTest, SizesAreExactAndFlatColoursStay) {
  struct Case {
    int width, height, toWidth, toHeight;
  };
  const Case cases[] = {{640, 480, 180, 135}, {7, 5, 64, 48},   {1, 1, 3, 2},
                        {3000, 2, 300, 1},    {33, 21, 33, 21}, {480, 640, 1, 480}};
  const Rgb colour{200, 100, 50};
  for (const Case& c : cases) {
    vcl::TBitmap source, target;
    source.SetSize(c.width, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) fixtures::SetPixel(source, x, y, colour);
    }
    imaging::ResizeInto(source, target, c.toWidth, c.toHeight);
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " to " +
                             std::to_string(c.toWidth) + "x" + std::to_string(c.toHeight);
    ASSERT_EQ(target.Width(), c.toWidth) << name;
    ASSERT_EQ(target.Height(), c.toHeight) << name;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{c.toWidth - 1, c.toHeight - 1},
                               std::pair{c.toWidth / 2, c.toHeight / 2}}) {
      EXPECT_TRUE(fixtures::Near(fixtures::PixelAt(target, x, y), colour, 1))
          << name << " at " << x << "," << y << ": "
          << fixtures::ToString(fixtures::PixelAt(target, x, y));
    }
  }
  vcl::TBitmap source, target;
  source.SetSize(10, 10);
  imaging::ResizeInto(source, target, 0, 5);
  EXPECT_TRUE(target.Empty());
}

// Enlarging blends neighbouring pixels instead of repeating them in blocks.
TEST(ImageResizeTest, EnlargingIsSmooth) {
  vcl::TBitmap source, target;
  PaintGrey(source, 8, 8, [](int x, int) { return x < 4 ? 0 : 255; });
  imaging::ResizeInto(source, target, 40, 40);
  int between = 0;
  for (int x = 0; x < 40; ++x) {
    const int v = fixtures::PixelAt(target, x, 20).g;
    if (v > 30 && v < 225) ++between;
  }
  EXPECT_GE(between, 3);
  EXPECT_LT(fixtures::PixelAt(target, 0, 20).g, 30);
  EXPECT_GT(fixtures::PixelAt(target, 39, 20).g, 225);
}

// At 1/2 the filter needs a reduction of 1.25 after the decode, at 1/4 and
// 1/8 one of 1.5; the cases sit on both sides of each limit.
TEST(ImageResizeTest, DecodeScaleLeavesTheFilterEnoughReduction) {
  struct Case {
    int width, height, toWidth, toHeight, scale;
  };
  const Case cases[] = {
      {6000, 4000, 1600, 1066, 2}, {6000, 4000, 2400, 1600, 2}, {6000, 4000, 2401, 1600, 1},
      {6000, 4000, 2400, 1601, 1}, {4032, 3024, 1600, 1200, 2}, {3264, 2448, 1600, 1200, 1},
      {6000, 4000, 1000, 666, 4},  {6000, 4000, 1001, 666, 2},  {6000, 4000, 1000, 667, 2},
      {6000, 4000, 500, 333, 8},   {6000, 4000, 501, 333, 4},   {6000, 4000, 500, 334, 4},
      {4032, 3024, 800, 600, 2},   {5472, 3648, 800, 533, 4},   {300, 200, 100, 66, 2},
      {100, 100, 200, 200, 1},     {4000, 10, 250, 0, 4},       {10, 4000, 1, 250, 4},
      {1000, 1000, 1000, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(imaging::DecodeScale(c.width, c.height, c.toWidth, c.toHeight), c.scale)
        << c.width << "x" << c.height << " to " << c.toWidth << "x" << c.toHeight;
  }
}

// A photo-like picture: smooth gradients, hard edges and fine detail.
void PaintScene(vcl::TBitmap& bitmap, int width, int height) {
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const double dx = x - width / 2.0, dy = y - height / 2.0;
      const bool disc = dx * dx + dy * dy < height * height / 9.0;
      const int fine = ((x / 3) + (y / 5)) % 2 ? 40 : 0;
      row[3 * x] = static_cast<std::uint8_t>(disc ? 230 : x * 200 / width + fine);
      row[3 * x + 1] = static_cast<std::uint8_t>(disc ? 40 : y * 220 / height);
      row[3 * x + 2] = static_cast<std::uint8_t>(disc ? 60 : 128 + 100 * std::sin(x / 37.0));
    }
  }
}

// Decoding at 1/2, 1/4 and 1/8 and filtering the rest of the way gives
// what a full decode filtered all the way gives, within a small tolerance.
TEST(ImageResizeTest, ScaledDecodeMatchesFullDecodeAndFilter) {
  TempDir dir;
  vcl::TBitmap scene;
  PaintScene(scene, 1600, 1200);
  vcl::TJPEGImage writer;
  writer.SetCompressionQuality(95);
  writer.SaveBitmapToFile(scene, dir / "scene.jpg");

  vcl::TJPEGImage reader;
  reader.LoadFromFile(dir / "scene.jpg");
  vcl::TBitmap full, decoded, viaFull, viaScaled;
  reader.DecodeInto(full);
  for (const int scale : {2, 4, 8}) {
    reader.DecodeInto(decoded, scale);
    EXPECT_EQ(decoded.Width(), 1600 / scale);
    EXPECT_EQ(decoded.Height(), 1200 / scale);
    const int width = 1600 / scale * 3 / 4, height = 1200 / scale * 3 / 4;
    imaging::ResizeInto(full, viaFull, width, height);
    imaging::ResizeInto(decoded, viaScaled, width, height);
    double sum = 0;
    int worst = 0;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* a = viaFull.ScanLine(y);
      const std::uint8_t* b = viaScaled.ScanLine(y);
      for (int i = 0; i < width * 3; ++i) {
        sum += std::abs(a[i] - b[i]);
        worst = std::max(worst, std::abs(a[i] - b[i]));
      }
    }
    const double mean = sum / (width * height * 3.0);
    EXPECT_LT(mean, 2.0) << "scale 1/" << scale;
    EXPECT_LT(worst, 48) << "scale 1/" << scale;
  }
}

}  // namespace

namespace {

bool SamePixels(const vcl::TBitmap& a, const vcl::TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y) {
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<std::size_t>(a.Width()) * 3) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The same picture gives the same pixels whatever else was resized in
// between (set-ups kept for several pairs of sizes) and whatever its buffer
// held or holds behind its last row; also for pictures so narrow that the
// filter's reads past a row's end reach over several rows.
TEST(ImageResizeTest, SamePictureSamePixelsWhateverCameBefore) {
  struct Case {
    int width, height, toWidth, toHeight;
  };
  const Case cases[] = {{640, 480, 250, 170}, {41, 300, 17, 100}, {5, 90, 2, 30}, {300, 3, 97, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    vcl::TBitmap tight, first;
    PaintScene(tight, c.width, c.height);
    imaging::ResizeInto(tight, first, c.toWidth, c.toHeight);

    // Other pairs of sizes, more than the filter keeps set-ups for.
    vcl::TBitmap other, scratch;
    for (int i = 0; i < 6; ++i) {
      PaintScene(other, 200 + 37 * i, 150 + 11 * i);
      imaging::ResizeInto(other, scratch, 90 + i, 60 + i);
      imaging::ResizeInto(tight, scratch, c.toWidth, c.toHeight);
      EXPECT_TRUE(SamePixels(scratch, first)) << "after set-up " << i;
    }

    // The same picture in a buffer that held a larger, brighter one.
    vcl::TBitmap used, again;
    used.SetSize(c.width + 64, c.height + 64);
    std::memset(used.Bits(), 0xEE, used.Capacity());
    PaintScene(used, c.width, c.height);
    imaging::ResizeInto(used, again, c.toWidth, c.toHeight);
    EXPECT_TRUE(SamePixels(again, first));
  }
}
