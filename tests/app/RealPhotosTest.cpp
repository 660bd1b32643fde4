// Photos as they come from phones, cameras and shares, through the main
// window's batch: orientation tags, clashing names, thin strips, pictures
// too large for memory, and the start question's caption.
#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/vcl/graphics/Jpeg.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/AppEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

namespace fs = std::filesystem;

using fixtures::Rgb;

// How far a colour read back from a JPEG copy may be off, per channel.
constexpr int kTolerance = 23;

// bitmap as the program's JPEG object writes it at its default quality.
std::string Encoded(const vcl::TBitmap& bitmap, bool progressive = false) {
  const std::vector<unsigned char> bytes = vcl::TJPEGImage::EncodeBitmap(bitmap, 90, progressive);
  return std::string(bytes.begin(), bytes.end());
}

// A w x h JPEG: the left half in `left`, the right half in `right`.
std::string JpegBytes(int w, int h, Rgb left, Rgb right) {
  vcl::TBitmap bmp;
  bmp.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) fixtures::SetPixel(bmp, x, y, x < w / 2 ? left : right);
  return Encoded(bmp);
}

// jpeg with an Exif segment (big-endian, as many cameras write it) that
// carries one orientation tag.
std::string WithOrientation(const std::string& jpeg, int orientation) {
  const std::string exif =
      std::string("Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 25) +
      static_cast<char>(orientation) + std::string("\0\0\0\0\0\0", 6);
  const std::string length{static_cast<char>(0), static_cast<char>(exif.size() + 2)};
  return jpeg.substr(0, 2) + "\xFF\xE1" + length + exif + jpeg.substr(2);
}

Rgb CentreOf(const std::string& path, int& w, int& h) {
  vcl::TJPEGImage jpeg;
  vcl::TBitmap bmp;
  jpeg.LoadFromFile(path);
  jpeg.DecodeInto(bmp);
  w = bmp.Width();
  h = bmp.Height();
  return fixtures::PixelAt(bmp, w / 2, h / 2);
}

class RealPhotosTest : public MainWindowFixture {
 protected:
  // Opens the photos folder, then starts a run; boxes keeps only the run's
  // messages.
  void Run(MessageBoxRecorder& boxes) {
    form_->SelectFileByPath(photos_.path());
    boxes.calls.clear();
    form_->AStartBatch->Execute();
  }
};

TEST_F(RealPhotosTest, PhotoTaggedAsTurnedComesOutUpright) {
  MessageBoxRecorder boxes;
  // Stored as 400 x 300 landscape pixels, red left and blue right, tagged
  // "turn 90 degrees clockwise": upright it is 300 x 400, red on top.
  const Rgb red{220, 30, 30}, blue{30, 30, 220};
  WriteFileBytes(photos_ / "phone.jpg", WithOrientation(JpegBytes(400, 300, red, blue), 6));
  form_->SelectFileByPath(photos_ / "phone.jpg");
  EXPECT_EQ(form_->Label5->Caption(), "300");  // the size labels see the upright picture
  EXPECT_EQ(form_->Label6->Caption(), "400");
  form_->AStartBatch->Execute();
  ASSERT_EQ(form_->GalleryImages->size(), 1u);
  int w = 0, h = 0;
  CentreOf(Out("images/phone.jpg"), w, h);
  EXPECT_EQ(w, 150);
  EXPECT_EQ(h, 200);
  CentreOf(Out("images/thumbs/phone.jpg"), w, h);
  EXPECT_EQ(w, 135);
  EXPECT_EQ(h, 180);

  vcl::TJPEGImage jpeg;
  vcl::TBitmap copy;
  jpeg.LoadFromFile(Out("images/phone.jpg"));
  jpeg.DecodeInto(copy);
  EXPECT_TRUE(fixtures::Near(fixtures::PixelAt(copy, 75, 20), red, kTolerance));
  EXPECT_TRUE(fixtures::Near(fixtures::PixelAt(copy, 75, 180), blue, kTolerance));
}

TEST_F(RealPhotosTest, SourcesWithTheSameWebNameKeepCopiesOfTheirOwn) {
  MessageBoxRecorder boxes;
  const Rgb red{220, 30, 30}, green{30, 200, 30}, blue{30, 30, 220};
  WriteFileBytes(photos_ / "Foto 1.jpg", JpegBytes(80, 60, red, red));
  WriteFileBytes(photos_ / "Foto_1.jpg", JpegBytes(80, 60, green, green));
  WriteFileBytes(photos_ / "foto_1.JPG", JpegBytes(80, 60, blue, blue));
  WriteFileBytes(photos_ / "Foto_2.jpg", JpegBytes(80, 60, blue, blue));
  Run(boxes);
  ASSERT_EQ(form_->GalleryImages->size(), 4u);
  const struct {
    const char* name;
    Rgb colour;
  } expected[] = {
      {"Foto_1.jpg", red}, {"Foto_1_2.jpg", green}, {"foto_1_3.jpg", blue}, {"Foto_2.jpg", blue}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& rec = *(*form_->GalleryImages)[i];
    EXPECT_EQ(rec.ImageName, expected[i].name);
    EXPECT_EQ(rec.ImageUrl, std::string("images/") + expected[i].name);
    EXPECT_EQ(rec.ThumbUrl, std::string("images/thumbs/") + expected[i].name);
    int w = 0, h = 0;
    EXPECT_TRUE(fixtures::Near(CentreOf(Out(std::string("images/") + expected[i].name), w, h),
                               expected[i].colour, kTolerance))
        << expected[i].name;
    EXPECT_TRUE(
        fixtures::Near(CentreOf(Out(std::string("images/thumbs/") + expected[i].name), w, h),
                       expected[i].colour, kTolerance))
        << expected[i].name;
  }
}

TEST_F(RealPhotosTest, ThinStripGivesOnePixelNotAnEmptyFile) {
  MessageBoxRecorder boxes;
  const Rgb grey{128, 128, 128};
  WriteFileBytes(photos_ / "strip.jpg", JpegBytes(4000, 10, grey, grey));
  Run(boxes);
  ASSERT_EQ(form_->GalleryImages->size(), 1u);
  int w = 0, h = 0;
  CentreOf(Out("images/strip.jpg"), w, h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 1);
  CentreOf(Out("images/thumbs/strip.jpg"), w, h);
  EXPECT_EQ(w, 180);
  EXPECT_EQ(h, 1);
}

TEST_F(RealPhotosTest, PictureTooLargeForMemoryIsReportedAsSuch) {
  MessageBoxRecorder boxes;
  const Rgb grey{128, 128, 128};
  std::string big = JpegBytes(64, 64, grey, grey);
  // The frame header claims 60000 x 60000; the file is padded to a size
  // that could hold such a picture, so it is refused for its size alone.
  const std::size_t sof = big.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  big[sof + 5] = big[sof + 7] = static_cast<char>(60000 >> 8);
  big[sof + 6] = big[sof + 8] = static_cast<char>(60000 & 0xFF);
  big.append(300000, '\0');
  WriteFileBytes(photos_ / "huge.jpg", big);
  Run(boxes);
  ASSERT_EQ(boxes.calls.size(), 2u) << "the start question and the message";
  EXPECT_NE(boxes.calls[1].text.find("zu groß"), std::string::npos) << boxes.calls[1].text;
  EXPECT_EQ(boxes.calls[1].caption, "Fehler");
  EXPECT_TRUE(form_->GalleryImages->empty());
}

TEST_F(RealPhotosTest, EmptyAttentionTextGivesTheStartQuestionNoTitle) {
  MessageBoxRecorder boxes;
  boxes.answers = {vcl::IDNO};
  const Rgb grey{128, 128, 128};
  WriteFileBytes(photos_ / "a.jpg", JpegBytes(16, 16, grey, grey));
  form_->Attention.clear();
  Run(boxes);
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_EQ(boxes.calls[0].caption, "");
}

// A slow picture: a large progressive file with many repeated scans (below
// the limit), which takes most of a second to decode. The window must keep
// taking clicks meanwhile: the cancel click lands while it decodes, not
// after, and the question comes before the next file.
TEST_F(RealPhotosTest, WindowTakesTheCancelClickWhileAPictureDecodes) {
  MessageBoxRecorder boxes;
  vcl::TBitmap big;
  fixtures::PaintQuarters(big, 4000, 3000);
  WriteFileBytes(photos_ / "a_slow.jpg",
                 fixtures::RepeatFirstScan(Encoded(big, /*progressive=*/true), 80));
  const Rgb grey{128, 128, 128};
  WriteFileBytes(photos_ / "b.jpg", JpegBytes(64, 48, grey, grey));

  form_->CheckBox3->SetChecked(false);  // no preview decode before the run
  form_->SelectFileByPath(photos_.path());
  boxes.calls.clear();
  boxes.answers = {vcl::IDYES, vcl::IDYES};  // start; then cancel
  bool clicked = false;
  bool slowFileDone = false;
  // The click comes while the window waits for the slow picture, however
  // long the run takes to set up on a busy machine: the run's loop lets the
  // window answer once before each file, so the third answer after the
  // output folder is made comes while the first file is being made.
  QTimer poll;
  poll.setInterval(2);
  int answers = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (clicked || !fs::exists(photos_ / "_Pellumbra/images")) return;
    if (++answers < 3) return;
    clicked = true;
    poll.stop();
    slowFileDone = fs::exists(photos_ / "_Pellumbra/images/a_slow.jpg");
    form_->BCancelProc->Click();
  });
  poll.start();
  form_->AStartBatch->Execute();
  poll.stop();
  ASSERT_TRUE(clicked);
  EXPECT_FALSE(slowFileDone) << "the click waited for the decode";
  ASSERT_EQ(boxes.calls.size(), 2u);
  EXPECT_EQ(boxes.calls[1].text, "Wollen Sie die Verarbeitung abbrechen?");
  ASSERT_EQ(form_->GalleryImages->size(), 1u) << "the slow file is done, b.jpg is not";
  EXPECT_EQ((*form_->GalleryImages)[0]->ImageName, "a_slow.jpg");
  EXPECT_FALSE(JpegImage->OnProgress) << "the hook is the run's only";
}

}  // namespace
