#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QImage>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/SysUtils.h"
#include "platform/vcl/graphics/BitmapQt.h"
#include "platform/vcl/graphics/Graphics.h"
#include "tests/imaging/ImagingFixtures.h"

using fixtures::Rgb;

namespace {

void Fill(vcl::TBitmap& bitmap, Rgb colour) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) fixtures::SetPixel(bitmap, x, y, colour);
  }
}

// Bounding box of the pixels that differ from background.
struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool Empty() const { return x1 < 0; }
};
Box Changed(const vcl::TBitmap& bitmap, Rgb background) {
  Box box;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      if (fixtures::Near(fixtures::PixelAt(bitmap, x, y), background, 0)) continue;
      box.x0 = std::min(box.x0, x);
      box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x);
      box.y1 = std::max(box.y1, y);
    }
  }
  return box;
}

}  // namespace

TEST(TBitmapTest, ReusesItsAllocationWhenResized) {
  vcl::TBitmap bitmap;
  bitmap.SetSize(400, 300);
  const std::uint8_t* first = bitmap.Bits();
  const std::size_t capacity = bitmap.Capacity();
  EXPECT_EQ(bitmap.BytesPerLine(), 1200);

  bitmap.SetSize(10, 10);
  bitmap.SetSize(300, 400);  // the same bytes in another shape
  bitmap.SetHeight(200);
  EXPECT_EQ(bitmap.Width(), 300);
  EXPECT_EQ(bitmap.Height(), 200);
  bitmap.SetSize(400, 300);
  EXPECT_EQ(bitmap.Bits(), first) << "sizes within the allocation must not reallocate";
  EXPECT_EQ(bitmap.Capacity(), capacity);

  bitmap.SetSize(800, 300);  // larger: a new buffer
  EXPECT_GT(bitmap.Capacity(), capacity);
}

TEST(TBitmapTest, SizesRowsAndRefusesImpossibleSizes) {
  vcl::TBitmap bitmap;
  bitmap.SetSize(5, 3);
  EXPECT_EQ(bitmap.BytesPerLine(), 16) << "rows are padded to four bytes";
  EXPECT_EQ(bitmap.ScanLine(1) - bitmap.ScanLine(0), 16);
  EXPECT_THROW(bitmap.ScanLine(3), vcl::EInvalidGraphic);
  EXPECT_THROW(bitmap.ScanLine(-1), vcl::EInvalidGraphic);

  bitmap.SetSize(-4, 7);
  EXPECT_EQ(bitmap.Width(), 0);
  EXPECT_TRUE(bitmap.Empty());

  EXPECT_THROW(bitmap.SetSize(30000, 30000), vcl::EOutOfResources);
  EXPECT_EQ(bitmap.Width(), 0);
  EXPECT_EQ(bitmap.Height(), 0);
  EXPECT_EQ(bitmap.PixelFormat(), vcl::TPixelFormat::pf24bit);
}

TEST(TBitmapTest, AssignAndSwapPixels) {
  vcl::TBitmap a, b;
  fixtures::PaintQuarters(a, 8, 6);
  b.Canvas().Font.Height = -30;
  b.Assign(a);
  EXPECT_EQ(b.Width(), 8);
  EXPECT_EQ(fixtures::CheckQuarters(b, 0), "");
  EXPECT_EQ(b.Canvas().Font.Height, -30) << "Assign takes pixels, not canvas settings";

  vcl::TBitmap c;
  c.SetSize(2, 2);
  c.SwapPixels(a);
  EXPECT_EQ(a.Width(), 2);
  EXPECT_EQ(c.Width(), 8);
  EXPECT_EQ(fixtures::CheckQuarters(c, 0), "");
}

// A picture another process wrote into a sealed memory object becomes the
// bitmap's own: its writes stay in the bitmap, and an object that could
// still change is refused.
TEST(TBitmapTest, AdoptsPixelsOfASealedMemoryObjectAsItsOwn) {
  vcl::TBitmap painted;
  fixtures::PaintQuarters(painted, 7, 5);
  const std::size_t bytes = vcl::TBitmap::MemoryFor(7, 5);
  ASSERT_EQ(bytes,
            static_cast<std::size_t>(painted.BytesPerLine()) * 5 + vcl::TBitmap::kZeroBehind);
  auto memory = [&](int seals) {
    const int fd = memfd_create("pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    std::memcpy(map, painted.Bits(), static_cast<std::size_t>(painted.BytesPerLine()) * 5);
    static_cast<std::uint8_t*>(map)[bytes - 1] = 0xAA;  // behind the rows: zeroed when adopted
    munmap(map, bytes);
    EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
    return fd;
  };
  constexpr int kAll = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK;

  const int sealed = memory(kAll);
  vcl::TBitmap a;
  a.AdoptPixels(sealed, 7, 5);
  EXPECT_EQ(a.Width(), 7);
  EXPECT_EQ(a.Height(), 5);
  EXPECT_EQ(fixtures::CheckQuarters(a, 0), "");
  fixtures::SetPixel(a, 0, 0, fixtures::kBlue);
  std::uint8_t first[3];
  ASSERT_EQ(pread(sealed, first, 3, 0), 3);
  EXPECT_TRUE(fixtures::Near({first[2], first[1], first[0]}, fixtures::kRed, 0))
      << "the bitmap's writes stay its own";
  EXPECT_EQ(a.Capacity(), bytes);
  EXPECT_EQ(a.Bits()[bytes - 1], 0);
  close(sealed);  // the mapping keeps the pixels
  EXPECT_TRUE(fixtures::Near(fixtures::PixelAt(a, 6, 4), fixtures::PixelAt(painted, 6, 4), 0));

  for (int seals : {0, F_SEAL_GROW | F_SEAL_SHRINK, F_SEAL_WRITE | F_SEAL_SHRINK}) {
    SCOPED_TRACE(seals);
    const int open = memory(seals);
    vcl::TBitmap b;
    fixtures::PaintQuarters(b, 2, 2);
    EXPECT_THROW(b.AdoptPixels(open, 7, 5), vcl::EOutOfResources);
    EXPECT_TRUE(b.Empty());
    close(open);
  }
  const int small = memory(kAll);
  vcl::TBitmap c;
  EXPECT_THROW(c.AdoptPixels(small, 7, 6), vcl::EOutOfResources) << "one row more than it holds";
  EXPECT_THROW(c.AdoptPixels(-1, 7, 5), vcl::EOutOfResources);
  close(small);
  EXPECT_THROW(vcl::TBitmap::MemoryFor(100000, 100000), vcl::EOutOfResources);
}

namespace {

// A sealed memory object holding a picture of width x height whose bytes
// are all `value`, as the decoder process hands one over; the caller
// closes it.
int SealedPicture(int width, int height, std::uint8_t value) {
  const std::size_t bytes = vcl::TBitmap::MemoryFor(width, height);
  const int fd = memfd_create("adopted-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
  void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  EXPECT_NE(map, MAP_FAILED);
  std::memset(map, value, bytes - vcl::TBitmap::kZeroBehind);
  munmap(map, bytes);
  EXPECT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK), 0);
  return fd;
}

// The mappings of this process that still hold a memory object of SealedPicture.
int AdoptedMappings() {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/memfd:adopted-pixels") != std::string::npos) ++count;
  }
  return count;
}

// The system's shared memory (tmpfs and memory objects), in bytes.
std::int64_t SystemSharedMemory() {
  std::ifstream meminfo("/proc/meminfo");
  for (std::string line; std::getline(meminfo, line);) {
    if (line.rfind("Shmem:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

}  // namespace

// A bitmap sized again after adopting pixels (a JPEG decoded into it, a turn
// or a filter using it) takes fresh memory and lets the memory object go,
// whatever the new size; writing into the adopted pages would hold the
// picture twice.
TEST(TBitmapTest, AdoptedPixelsAreGivenBackWhenSizedAgain) {
  struct Case {
    const char* name;
    int width, height;
  } cases[] = {
      {"the same size", 64, 48},
      {"smaller", 20, 10},
      {"larger", 100, 80},
      {"empty", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = SealedPicture(64, 48, 0x40);
    vcl::TBitmap bitmap;
    bitmap.AdoptPixels(fd, 64, 48);
    close(fd);
    ASSERT_EQ(AdoptedMappings(), 1);
    bitmap.SetSize(c.width, c.height);
    EXPECT_EQ(AdoptedMappings(), 0);
    EXPECT_EQ(bitmap.Width(), c.width);
    EXPECT_EQ(bitmap.Height(), c.height);
    if (bitmap.Empty()) {
      EXPECT_EQ(bitmap.Capacity(), 0u);
      continue;
    }
    EXPECT_EQ(bitmap.Capacity(), vcl::TBitmap::MemoryFor(c.width, c.height));
    Fill(bitmap, fixtures::kBlue);
    EXPECT_TRUE(
        fixtures::Near(fixtures::PixelAt(bitmap, c.width - 1, c.height - 1), fixtures::kBlue, 0));
    // Fresh memory is the bitmap's own again: reused as before.
    const std::uint8_t* bits = bitmap.Bits();
    bitmap.SetSize(c.width / 2, c.height);
    bitmap.SetSize(c.width, c.height);
    EXPECT_EQ(bitmap.Bits(), bits);
  }
  // Swapped away (as a turn does), the adopted pages go with the other
  // bitmap and are given back when that one is sized.
  const int fd = SealedPicture(64, 48, 0x40);
  vcl::TBitmap adopted, scratch;
  adopted.AdoptPixels(fd, 64, 48);
  close(fd);
  scratch.SetSize(48, 64);
  adopted.SwapPixels(scratch);
  adopted.SetSize(48, 64);
  EXPECT_EQ(AdoptedMappings(), 1);
  scratch.SetSize(64, 48);
  EXPECT_EQ(AdoptedMappings(), 0);
}

// A run over pictures that mix decoder hand-overs with pictures decoded
// here reuses its bitmaps: the system's shared memory must not grow with
// every picture that passed through them.
TEST(TBitmapTest, SharedMemoryDoesNotGrowWithThePictures) {
  constexpr int kPictures = 8;
  constexpr int kWidth = 2048, kHeight = 2048;  // 12 MB each
  const std::int64_t pictures =
      static_cast<std::int64_t>(vcl::TBitmap::MemoryFor(kWidth, kHeight)) * kPictures;
  // The figure is the whole system's, and other processes' shared memory
  // comes and goes meanwhile (tests run side by side): the pictures held
  // twice would show in every attempt, someone else's memory hardly ever.
  std::int64_t grown = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::int64_t before = SystemSharedMemory();
    ASSERT_GE(before, 0);
    std::vector<std::unique_ptr<vcl::TBitmap>> kept;
    for (int i = 0; i < kPictures; ++i) {
      auto bitmap = std::make_unique<vcl::TBitmap>();
      const int fd = SealedPicture(kWidth, kHeight, 0x80);
      bitmap->AdoptPixels(fd, kWidth, kHeight);
      close(fd);
      bitmap->SetSize(kWidth, kHeight);  // the next picture, decoded here
      std::memset(bitmap->Bits(), 0x55, bitmap->Capacity());
      kept.push_back(std::move(bitmap));
    }
    grown = SystemSharedMemory() - before;
    EXPECT_EQ(AdoptedMappings(), 0);
    // Held twice, the growth would be all the pictures.
    if (grown < pictures / 2) break;
  }
  EXPECT_LT(grown, pictures / 2) << "shared memory grew by " << grown << " bytes";
}

TEST(TCanvasTest, StretchDrawTakesOneSourcePixelPerTargetPixel) {
  vcl::TBitmap source;
  fixtures::PaintQuarters(source, 2, 2);

  vcl::TBitmap up;
  up.SetSize(7, 5);
  up.Canvas().StretchDraw({0, 0, 7, 5}, source);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      const Rgb expected = fixtures::PixelAt(source, x * 2 / 7, y * 2 / 5);
      EXPECT_TRUE(fixtures::Near(fixtures::PixelAt(up, x, y), expected, 0))
          << "pixel " << x << "," << y;
    }
  }

  // Shrinking never mixes colours: every pixel is one of the four.
  vcl::TBitmap big;
  fixtures::PaintQuarters(big, 101, 77);
  vcl::TBitmap down;
  down.SetSize(13, 9);
  down.Canvas().StretchDraw({0, 0, 13, 9}, big);
  EXPECT_EQ(fixtures::CheckQuarters(down, 0), "");
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 13; ++x) {
      const Rgb c = fixtures::PixelAt(down, x, y);
      EXPECT_TRUE((c.r == 0 || c.r == 255) && (c.g == 0 || c.g == 255) && (c.b == 0 || c.b == 255))
          << "mixed colour " << fixtures::ToString(c) << " at " << x << "," << y;
    }
  }
}

TEST(TCanvasTest, StretchDrawCutsAtTheTargetsEdges) {
  vcl::TBitmap source;
  fixtures::PaintQuarters(source, 4, 4);
  vcl::TBitmap target;
  target.SetSize(4, 4);
  Fill(target, {1, 2, 3});
  target.Canvas().StretchDraw({2, 2, 10, 10}, source);  // only its top-left quarter lands
  EXPECT_TRUE(fixtures::Near(fixtures::PixelAt(target, 0, 0), {1, 2, 3}, 0));
  EXPECT_TRUE(fixtures::Near(fixtures::PixelAt(target, 3, 3), fixtures::kRed, 0));
  target.Canvas().StretchDraw({0, 0, 0, 4}, source);  // empty rectangle: nothing
  vcl::TBitmap empty;
  target.Canvas().StretchDraw({0, 0, 4, 4}, empty);
  EXPECT_TRUE(fixtures::Near(fixtures::PixelAt(target, 0, 0), {1, 2, 3}, 0));
}

TEST(TCanvasTest, TextIsPlacedByItsTopLeftCornerInTheFontColour) {
  vcl::TBitmap bitmap;
  bitmap.SetSize(200, 80);
  Fill(bitmap, fixtures::kWhite);
  vcl::TCanvas& canvas = bitmap.Canvas();
  canvas.Font.Height = -20;
  canvas.Font.Color = 0x0000FF;  // red in the low byte
  canvas.Brush.Style = vcl::TBrushStyle::bsClear;
  const int tw = canvas.TextWidth("Hg");
  const int th = canvas.TextHeight("Hg");
  EXPECT_GT(tw, 10);
  EXPECT_GE(th, 20);
  EXPECT_LT(th, 32);
  EXPECT_GT(canvas.TextWidth("HgHg"), tw);

  canvas.TextOut(30, 10, "Hg");
  const Box box = Changed(bitmap, fixtures::kWhite);
  ASSERT_FALSE(box.Empty());
  EXPECT_GE(box.x0, 30);
  EXPECT_GE(box.y0, 10);
  EXPECT_LT(box.y0, 10 + th / 2) << "the top of the text is near y, not above the baseline";
  EXPECT_LT(box.y1, 10 + th);
  EXPECT_LE(box.x1, 30 + tw);
  // The darkest changed pixel is red.
  const Rgb sample = fixtures::MeanColour(bitmap, box.x0, box.y0, box.x1 + 1, box.y1 + 1);
  EXPECT_GT(sample.r, sample.g + 20);
  EXPECT_EQ(fixtures::PixelAt(bitmap, 0, 0).g, 255) << "clear brush leaves the background";
}

TEST(TCanvasTest, SolidBrushFillsTheTextBoxAndOutsideTextIsCut) {
  vcl::TBitmap bitmap;
  bitmap.SetSize(100, 40);
  Fill(bitmap, fixtures::kWhite);
  vcl::TCanvas& canvas = bitmap.Canvas();
  canvas.Brush.Color = 0x00FF00;  // green
  canvas.TextOut(5, 5, "x");
  EXPECT_TRUE(fixtures::Near(fixtures::PixelAt(bitmap, 5, 5), fixtures::kGreen, 0));

  canvas.Brush.Style = vcl::TBrushStyle::bsClear;
  canvas.TextOut(-500, -500, "cut off");  // entirely outside: no change, no crash
  canvas.TextOut(90, 30, "WWWWWWWW");     // partly outside
  vcl::TBitmap empty;
  empty.Canvas().TextOut(0, 0, "nothing to draw on");
}

TEST(BitmapQtTest, QImageShowsTheSamePixels) {
  vcl::TBitmap bitmap;
  fixtures::PaintQuarters(bitmap, 6, 4);
  const QImage image = vcl::ToQImage(bitmap);
  ASSERT_EQ(image.width(), 6);
  ASSERT_EQ(image.height(), 4);
  EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(5, 0), QColor(0, 255, 0));
  EXPECT_EQ(image.pixelColor(0, 3), QColor(0, 0, 255));
  vcl::TBitmap empty;
  EXPECT_TRUE(vcl::ToQImage(empty).isNull());
  EXPECT_EQ(vcl::CanvasFont(vcl::TFont{}).pixelSize(), 11);
}
