/*
 * Tests the per-file image pipeline from source file to written output. Each test writes source
 * pictures into a temporary folder, sets fields of one RunSettings and calls ProcessImageFile
 * through the fixture, which hands every call the same XTool, the same three bitmaps and the same
 * JPEG object. Results are checked in two places: the returned ImageOutcome (status, error keys,
 * sizes, web name, record) and the JPEG files read back from out/images and out/images/thumbs.
 * Because the shared objects live for the whole test, several tests process files in a set order
 * to show which state carries from one file to the next: progressive encoding, colour profile and
 * buffer capacity. Some tests call LoadSourcePicture, OutputSize and ThumbnailSize directly,
 * either to compare the two JPEG loaders or to work out expected sizes.
 */
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/imaging/ImagePipeline.h"
#include "app/imaging/RotateMirror.h"
#include "common/XTool.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/FolderHandle.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TempDir.h"

using imaging::ImageStatus;

namespace {

// A source folder, an output folder with images/ and images/thumbs/, and
// the shared objects of a run.
class PipelineTest : public testing::Test {
 protected:
  // The output tree, parents included, is made before any test body runs, because the pipeline
  // writes copies into images/ and thumbnails into images/thumbs/ and does not create them itself
  // in these tests.
  PipelineTest() {
    std::filesystem::create_directories(dir_ / "out/images/thumbs");
    settings_.outputDir = dir_ / "out/";
  }

  // Writes a quarters picture as a JPEG source file.
  void WriteJpegSource(const std::string& name, int width, int height) {
    // PaintQuarters draws the pattern that CheckQuarters looks for later; quality 95 keeps JPEG
    // loss small enough for those checks to pass with their tolerance of 16 or 24.
    vcl::TBitmap bitmap;
    fixtures::PaintQuarters(bitmap, width, height);
    vcl::TJPEGImage writer;
    writer.SetCompressionQuality(95);
    writer.SaveBitmapToFile(bitmap, dir_ / name);
  }

  // Processes one file as a run of its own, or as part of the run whose
  // names are given.
  imaging::ImageOutcome Run(const std::string& name, imaging::WebNames* names = nullptr) {
    // Without a names object, each call gets a fresh WebNames and counts as a run of its own;
    // passing one object to several calls makes them share a run.
    imaging::WebNames fresh;
    return imaging::ProcessImageFile(dir_.path(), name, settings_, images_, tool_,
                                     names ? *names : fresh);
  }

  // Reads an output file back; false when it is not a JPEG.
  bool ReadBack(const std::string& relative, vcl::TBitmap& bitmap, bool* progressive = nullptr) {
    // A new reader is used here instead of the shared jpeg_, so reading results back leaves
    // untouched the state the pipeline keeps between files. Any vcl::Exception from loading or
    // decoding gives false, and progressive is written only on success.
    vcl::TJPEGImage reader;
    try {
      reader.LoadFromFile(dir_ / ("out/" + relative));
      reader.DecodeInto(bitmap);
    } catch (const vcl::Exception&) {
      return false;
    }
    if (progressive) *progressive = reader.ProgressiveEncoding();
    return true;
  }

  // dir_ is declared first, so it is constructed before the constructor body uses it and destroyed
  // after everything that might still refer to its files.
  TempDir dir_;
  XTool tool_;
  // These bitmaps and jpeg_ must be declared before images_: members are initialised in
  // declaration order, and images_ is built from references to them.
  vcl::TBitmap source_, output_, turn_;
  vcl::TJPEGImage jpeg_;
  // Arguments go in the order source, output, jpeg, turn, which differs from the declaration order
  // above.
  imaging::SharedImages images_{source_, output_, jpeg_, turn_};
  imaging::RunSettings settings_;
};

}  // namespace

// With the default settings the affix follows the stem. The space becomes an underscore and ".JPG"
// becomes ".jpg", giving "Mein_Bild_web.jpg".
TEST_F(PipelineTest, JpegSourceBecomesResizedCopyThumbnailAndRecord) {
  WriteJpegSource("Mein Bild.JPG", 300, 200);
  const std::string before = ReadFileBytes(dir_ / "Mein Bild.JPG");
  settings_.targetWidth = settings_.targetHeight = 100;
  settings_.affix = "_web";

  const imaging::ImageOutcome outcome = Run("Mein Bild.JPG");
  ASSERT_EQ(outcome.status, ImageStatus::kDone);
  EXPECT_TRUE(outcome.errorKeys.empty());
  EXPECT_TRUE(outcome.copySaved);
  EXPECT_TRUE(outcome.thumbSaved);
  EXPECT_EQ(outcome.webName, "Mein_Bild_web.jpg");
  // The 100 by 100 box limits the width: the height is 200 * 100 / 300 = 66.67, truncated to 66.
  EXPECT_EQ(outcome.output.width, 100);
  EXPECT_EQ(outcome.output.height, 66);
  // The thumbnail is scaled from the copy, not the source, to a width of 180 even though that
  // enlarges it: 66 * 180 / 100 = 118.8 gives 118.
  EXPECT_EQ(outcome.thumbnail.width, 180);
  EXPECT_EQ(outcome.thumbnail.height, 118);
  ASSERT_TRUE(outcome.record);
  // Both reserved fields of the record are expected to be zero.
  EXPECT_EQ(outcome.record->Reserved1, 0);
  EXPECT_EQ(outcome.record->Reserved2, 0);
  EXPECT_EQ(outcome.record->ThumbUrl, "images/thumbs/Mein_Bild_web.jpg");
  EXPECT_EQ(outcome.record->ImageName, "Mein_Bild_web.jpg");
  EXPECT_EQ(outcome.record->ImageUrl, "images/Mein_Bild_web.jpg");

  vcl::TBitmap copy, thumb;
  ASSERT_TRUE(ReadBack("images/Mein_Bild_web.jpg", copy));
  EXPECT_EQ(copy.Width(), 100);
  EXPECT_EQ(copy.Height(), 66);
  EXPECT_EQ(fixtures::CheckQuarters(copy, 16), "");
  ASSERT_TRUE(ReadBack("images/thumbs/Mein_Bild_web.jpg", thumb));
  EXPECT_EQ(thumb.Width(), 180);
  EXPECT_EQ(thumb.Height(), 118);
  EXPECT_EQ(fixtures::CheckQuarters(thumb, 16), "");
  EXPECT_EQ(ReadFileBytes(dir_ / "Mein Bild.JPG"), before) << "the source is never changed";
  // output_ is shared, so after the call it still holds the finished copy at its output size.
  EXPECT_EQ(output_.Width(), 100) << "OutputBitmap holds the copy for the preview";
}

// The PNG fixture is 32 wide and 24 high. Turned right, it comes out 24 by 32 at its own size,
// because resize is off.
TEST_F(PipelineTest, OtherFormatsAreTurnedAndKeepTheirSizeWithoutResizing) {
  WriteFileBytes(dir_ / "q.png", fixtures::DataBytes("quarters.png"));
  settings_.resize = false;
  settings_.targetWidth = 5;  // plays no part
  settings_.rotateFlags = RotateRight90;
  settings_.postfix = false;
  // With postfix off the affix goes before the stem, and the extension becomes ".jpg" because
  // every output is a JPEG.
  settings_.affix = "x_";

  const imaging::ImageOutcome outcome = Run("q.png");
  ASSERT_EQ(outcome.status, ImageStatus::kDone);
  EXPECT_EQ(outcome.webName, "x_q.jpg");
  EXPECT_EQ(outcome.output.width, 24);
  EXPECT_EQ(outcome.output.height, 32);
  // Turned right: blue (bottom left) is now top left, red top right.
  EXPECT_TRUE(fixtures::Near(fixtures::MeanColour(output_, 2, 2, 10, 14), fixtures::kBlue, 0));
  EXPECT_TRUE(fixtures::Near(fixtures::MeanColour(output_, 14, 2, 22, 14), fixtures::kRed, 0));
  vcl::TBitmap copy;
  ASSERT_TRUE(ReadBack("images/x_q.jpg", copy));
  EXPECT_EQ(copy.Width(), 24);
  EXPECT_EQ(copy.Height(), 32);
}

TEST_F(PipelineTest, StampIsDrawnAtItsPlaceWhenSwitchedOn) {
  WriteJpegSource("white.jpg", 10, 10);  // replaced below by a white picture
  vcl::TBitmap white;
  white.SetSize(400, 300);
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) fixtures::SetPixel(white, x, y, fixtures::kWhite);
  }
  vcl::TJPEGImage().SaveBitmapToFile(white, dir_ / "white.jpg");
  settings_.resize = false;
  settings_.stampText = "Stempel";
  // The font is set on output_'s canvas before measuring, so the measured stamp size is that of
  // this font. The pipeline draws with the same shared canvas. 0x0000FF is read back below as a
  // strong red channel.
  output_.Canvas().Font.Height = -16;
  output_.Canvas().Font.Color = 0x0000FF;
  const imaging::Size text = imaging::MeasureStamp(output_.Canvas(), settings_.stampText);
  settings_.stampWidth = text.width;
  settings_.stampHeight = text.height;
  // A clear brush means the text is drawn without a filled background rectangle, so only the
  // glyphs darken the white.
  EXPECT_EQ(output_.Canvas().Brush.Style, vcl::TBrushStyle::bsClear);

  Run("white.jpg");
  // The first run keeps the default stamp setting: the green mean above 250 shows nothing was
  // drawn.
  const fixtures::Rgb untouched = fixtures::MeanColour(output_, 0, 0, 400, 300);
  EXPECT_GT(untouched.g, 250) << "no stamp while it is switched off";

  settings_.stamp = true;
  Run("white.jpg");
  // The default place is bottom right. The corner region has exactly the measured text size, and
  // the rest region excludes it.
  const fixtures::Rgb corner =
      fixtures::MeanColour(output_, 400 - text.width, 300 - text.height, 400, 300);
  const fixtures::Rgb rest =
      fixtures::MeanColour(output_, 0, 0, 400 - text.width, 300 - text.height);
  EXPECT_LT(corner.g, 245) << "text in the bottom-right corner";
  EXPECT_GT(corner.r, corner.g + 5) << "drawn in the stamp colour";
  EXPECT_GT(rest.g, 250);

  settings_.stampHorizontal = imaging::HorizontalPlace::kLeft;
  settings_.stampVertical = imaging::VerticalPlace::kTop;
  Run("white.jpg");
  // After moving the stamp to top left, the top-left text box darkens and the lower-right quarter
  // stays white.
  EXPECT_LT(fixtures::MeanColour(output_, 0, 0, text.width, text.height).g, 245);
  EXPECT_GT(fixtures::MeanColour(output_, 200, 150, 400, 300).g, 250);
}

// The error key follows the extension, not the content. Bad or missing ".jpg" files give the
// invalid-file key, while PNG data under ".bmp" or a missing ".png" gives the load key. ".webp" is
// skipped with no key at all.
TEST_F(PipelineTest, LoadFailuresAreReportedAndWriteNothing) {
  WriteFileBytes(dir_ / "text.jpg", "not a picture");
  WriteFileBytes(dir_ / "png.bmp", fixtures::DataBytes("quarters.png"));
  const std::string jpg = fixtures::DataBytes("quarters.jpg");
  WriteFileBytes(dir_ / "cut.JPG", jpg.substr(0, jpg.size() / 2));
  WriteFileBytes(dir_ / "other.webp", fixtures::DataBytes("quarters.png"));
  struct Case {
    const char* file;
    ImageStatus status;
    const char* key;  // "" for none
  } cases[] = {
      {"text.jpg", ImageStatus::kLoadFailed, imaging::kErrorMsgInvalidFile},
      {"cut.JPG", ImageStatus::kLoadFailed, imaging::kErrorMsgInvalidFile},
      {"vanished.jpg", ImageStatus::kLoadFailed, imaging::kErrorMsgInvalidFile},
      {"png.bmp", ImageStatus::kLoadFailed, imaging::kErrorMsgLoadFile},
      {"vanished.png", ImageStatus::kLoadFailed, imaging::kErrorMsgLoadFile},
      {"other.webp", ImageStatus::kSkipped, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const imaging::ImageOutcome outcome = Run(c.file);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.errorKeys, std::string(c.key).empty() ? std::vector<std::string>{}
                                                            : std::vector<std::string>{c.key});
    EXPECT_FALSE(outcome.record);
  }
  // No case writes anything: thumbs/ stays empty and images/ holds only the thumbs folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "out/images/thumbs"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "out/images"),
                          std::filesystem::directory_iterator()),
            1)
      << "only thumbs/";
}

// The copy's target is made read-only so saving it fails. The thumbnail is still written, the
// status stays kDone and the record is still made.
TEST_F(PipelineTest, SaveFailuresAreReportedAndTheRecordIsStillMade) {
  WriteJpegSource("a.jpg", 64, 48);
  const std::string locked = dir_ / "out/images/a.jpg";
  WriteFileBytes(locked, "protected");
  chmod(locked.c_str(), 0444);

  imaging::ImageOutcome outcome = Run("a.jpg");
  EXPECT_EQ(outcome.status, ImageStatus::kDone);
  EXPECT_EQ(outcome.errorKeys, std::vector<std::string>{imaging::kErrorMsgSaveFile});
  EXPECT_FALSE(outcome.copySaved);
  EXPECT_TRUE(outcome.thumbSaved);
  EXPECT_TRUE(outcome.record);
  EXPECT_EQ(ReadFileBytes(locked), "protected");

  // Removing thumbs/ makes the thumbnail save fail too. That gives two save-failure keys, one for
  // the copy and one for the thumbnail.
  std::filesystem::remove_all(dir_ / "out/images/thumbs");
  outcome = Run("a.jpg");
  EXPECT_EQ(outcome.errorKeys,
            (std::vector<std::string>{imaging::kErrorMsgSaveFile, imaging::kErrorMsgSaveFile}));
  EXPECT_TRUE(outcome.record);
}

// Rule 1 fixes the width at 200. The height would be 10 * 200 / 4000 = 0.5, which truncates to 0,
// but it is kept at 1, and the thumbnail likewise at 180 by 1.
TEST_F(PipelineTest, LongThinPictureKeepsOnePixelOnItsShortSide) {
  WriteJpegSource("strip.jpg", 4000, 10);
  settings_.sizeRule = 1;
  settings_.targetWidth = 200;
  const imaging::ImageOutcome outcome = Run("strip.jpg");
  EXPECT_EQ(outcome.status, ImageStatus::kDone);
  EXPECT_TRUE(outcome.errorKeys.empty());
  EXPECT_EQ(outcome.output.width, 200);
  EXPECT_EQ(outcome.output.height, 1);
  vcl::TBitmap copy, thumb;
  ASSERT_TRUE(ReadBack("images/strip.jpg", copy));
  ASSERT_TRUE(ReadBack("images/thumbs/strip.jpg", thumb));
  EXPECT_EQ(copy.Width(), 200);
  EXPECT_EQ(copy.Height(), 1);
  EXPECT_EQ(thumb.Width(), 180);
  EXPECT_EQ(thumb.Height(), 1);
  EXPECT_TRUE(outcome.record);
}

// Non-JPEG sources take their encoding from whatever jpeg_ last read. q.png starts baseline, turns
// progressive after p.jpg and goes back to baseline after b.jpg.
TEST_F(PipelineTest, ProgressiveOutputFollowsTheLastJpegRead) {
  WriteFileBytes(dir_ / "p.jpg", fixtures::DataBytes("quarters_progressive.jpg"));
  WriteFileBytes(dir_ / "b.jpg", fixtures::DataBytes("quarters.jpg"));
  WriteFileBytes(dir_ / "q.png", fixtures::DataBytes("quarters.png"));
  settings_.postfix = true;
  struct Step {
    const char* file;
    const char* web;
    bool progressive;
  } steps[] = {
      {"q.png", "q.jpg", false}, {"p.jpg", "p.jpg", true},  {"q.png", "q.jpg", true},
      {"b.jpg", "b.jpg", false}, {"q.png", "q.jpg", false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.file);
    ASSERT_EQ(Run(s.file).status, ImageStatus::kDone);
    for (const std::string& out :
         {std::string("images/") + s.web, std::string("images/thumbs/") + s.web}) {
      vcl::TBitmap back;
      // The flag starts at the opposite of the expected value, so a read that never sets it cannot
      // pass.
      bool progressive = !s.progressive;
      ASSERT_TRUE(ReadBack(out, back, &progressive));
      EXPECT_EQ(progressive, s.progressive) << out;
    }
  }
}

// Both sources have the same pixel count, and the left turn swaps their sides. After the first run
// the buffers are large enough for either, so any reallocation would show as a larger sum.
TEST_F(PipelineTest, SharedBitmapsAreReusedBetweenFiles) {
  WriteJpegSource("one.jpg", 640, 480);
  WriteJpegSource("two.jpg", 480, 640);
  settings_.rotateFlags = RotateLeft90;
  ASSERT_EQ(Run("one.jpg").status, ImageStatus::kDone);
  const std::size_t capacities = source_.Capacity() + turn_.Capacity() + output_.Capacity();
  ASSERT_EQ(Run("two.jpg").status, ImageStatus::kDone);
  ASSERT_EQ(Run("one.jpg").status, ImageStatus::kDone);
  EXPECT_EQ(source_.Capacity() + turn_.Capacity() + output_.Capacity(), capacities);
}

namespace {

// The callback receives the finished output once, before the copy is saved. With the default
// settings the 64-pixel source comes out 200 wide.
TEST_F(PipelineTest, OutputIsShownBeforeItIsWritten) {
  WriteJpegSource("a.jpg", 64, 48);
  imaging::WebNames names;
  int shown = 0;
  imaging::ProcessImageFile(dir_.path(), "a.jpg", settings_, images_, tool_, names,
                            [&](const vcl::TBitmap& output) {
                              ++shown;
                              EXPECT_EQ(output.Width(), 200);
                              EXPECT_FALSE(std::filesystem::exists(dir_ / "out/images/a.jpg"));
                            });
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out/images/a.jpg"));
}

// ".jpg" goes to the shared JPEG object and ".jpeg" to the loader: both
// take and refuse the same files.
TEST_F(PipelineTest, JpgAndJpegAgree) {
  vcl::TBitmap picture;
  fixtures::PaintQuarters(picture, 256, 192);
  WriteJpegSource("good.jpg", 256, 192);
  const std::string good = ReadFileBytes(dir_ / "good.jpg");
  const std::string progressive = fixtures::DataBytes("quarters_progressive.jpg");
  std::string stray = good;
  stray.insert(good.find("\xFF\xDB"), "\x00\x17\x42");
  struct Case {
    const char* name;
    std::string bytes;
    bool loads;
  } cases[] = {
      {"intact", good, true},
      {"no end marker", good.substr(0, good.size() - 2), true},
      {"stray bytes between markers", stray, true},
      {"cut short", good.substr(0, good.size() - 300), false},
      {"endless scans", fixtures::RepeatFirstScan(progressive, 1000), false},
      {"text", "not a picture", false},
  };
  // Each case is written under both extensions. Both loaders must agree on whether it loads, but
  // they report a refusal differently: kInvalidJpeg for ".jpg" and kFailed for ".jpeg".
  for (const Case& c : cases) {
    for (const char* extension : {".jpg", ".jpeg"}) {
      SCOPED_TRACE(std::string(c.name) + extension);
      const std::string path = dir_ / (std::string("case") + extension);
      WriteFileBytes(path, c.bytes);
      // Fresh target and scratch bitmaps for each attempt keep an earlier decode from hiding a
      // failed one.
      vcl::TBitmap target, scratch;
      const imaging::SourceLoad result =
          imaging::LoadSourcePicture(path, extension, jpeg_, target, scratch);
      EXPECT_EQ(result == imaging::SourceLoad::kLoaded, c.loads);
      if (!c.loads) {
        EXPECT_EQ(result, std::string(extension) == ".jpg" ? imaging::SourceLoad::kInvalidJpeg
                                                           : imaging::SourceLoad::kFailed);
      }
    }
  }
}

}  // namespace

// Copies and thumbnails are made with a filter: a source of fine lines
// comes out as the grey the lines average to, also in the thumbnail.
TEST_F(PipelineTest, FineLinesComeOutGrey) {
  // Alternating black and white columns, reduced by 3 into the 600 box (600 by 400, thumbnail 180
  // by 120), should average to a grey near 128.
  vcl::TBitmap lines;
  lines.SetSize(1800, 1200);
  for (int y = 0; y < 1200; ++y) {
    for (int x = 0; x < 1800; ++x) {
      fixtures::SetPixel(lines, x, y, x % 2 ? fixtures::kWhite : fixtures::Rgb{0, 0, 0});
    }
  }
  vcl::TJPEGImage writer;
  writer.SetCompressionQuality(95);
  writer.SaveBitmapToFile(lines, dir_ / "lines.jpg");
  settings_.targetWidth = settings_.targetHeight = 600;

  ASSERT_EQ(Run("lines.jpg").status, ImageStatus::kDone);
  for (const char* out : {"images/lines.jpg", "images/thumbs/lines.jpg"}) {
    vcl::TBitmap back;
    ASSERT_TRUE(ReadBack(out, back));
    int darkest = 255, lightest = 0;
    // Two pixels along each edge are skipped; only the interior green channel must lie between 110
    // and 150.
    for (int y = 2; y < back.Height() - 2; ++y) {
      for (int x = 2; x < back.Width() - 2; ++x) {
        darkest = std::min(darkest, fixtures::PixelAt(back, x, y).g);
        lightest = std::max(lightest, fixtures::PixelAt(back, x, y).g);
      }
    }
    EXPECT_GT(darkest, 110) << out;
    EXPECT_LT(lightest, 150) << out;
  }
}

// JPEG sources are decoded only as large as the copy needs, but every size
// is worked out from the full picture: the same sizes as a full decode. A
// ".jpeg" (read by a JPEG object of its own) is decoded at the same scale
// as a ".jpg": byte for byte the same copy.
TEST_F(PipelineTest, SizesFollowTheFullSourceWhateverTheDecodeScale) {
  struct Case {
    int width, height;
    unsigned rotate;
    int rule, targetWidth, targetHeight;
    bool resize;
  };
  const Case cases[] = {
      {1601, 1201, 0, 0, 200, 200, true},
      {1201, 1601, 0, 0, 200, 200, true},
      {2000, 1000, RotateLeft90, 0, 200, 200, true},
      {2000, 1000, RotateRight90 | MirrorHorizontal, 1, 250, 250, true},
      {1000, 750, 0, 3, 120, 60, true},
      {997, 13, 0, 1, 100, 0, true},
      {640, 480, 0, 0, 1600, 1600, true},
      {640, 480, 0, 0, 100, 100, false},
  };
  // The name encodes size, turn and rule, so each case writes its own source and copy.
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "_" +
                             std::to_string(c.rotate) + "_" + std::to_string(c.rule) + ".jpg";
    SCOPED_TRACE(name);
    WriteJpegSource(name, c.width, c.height);
    settings_.rotateFlags = c.rotate;
    settings_.sizeRule = c.rule;
    settings_.targetWidth = c.targetWidth;
    settings_.targetHeight = c.targetHeight;
    settings_.resize = c.resize;
    const bool sideways = (c.rotate & (RotateLeft90 | RotateRight90)) != 0;
    // A quarter turn swaps the sides before sizing: 2000 by 1000 turned left is sized as 1000 by
    // 2000.
    const int w = sideways ? c.height : c.width, h = sideways ? c.width : c.height;
    // OutputSize and ThumbnailSize work from the full, turned picture, so they give the sizes a
    // full decode would produce. The pipeline's outcome must match them. For example, 997 by 13
    // under rule 1 at width 100 has a height of 13 * 100 / 997 = 1.3.
    const imaging::Size expected =
        imaging::OutputSize(w, h, c.resize, c.rule, c.targetWidth, c.targetHeight);
    const imaging::Size thumb = imaging::ThumbnailSize(expected.width, expected.height, 180);

    const imaging::ImageOutcome outcome = Run(name);
    ASSERT_EQ(outcome.status, ImageStatus::kDone);
    EXPECT_EQ(outcome.output.width, expected.width);
    EXPECT_EQ(outcome.output.height, expected.height);
    EXPECT_EQ(outcome.thumbnail.width, thumb.width);
    EXPECT_EQ(outcome.thumbnail.height, thumb.height);
    vcl::TBitmap copy;
    ASSERT_TRUE(ReadBack("images/" + outcome.webName, copy));
    EXPECT_EQ(copy.Width(), expected.width);
    EXPECT_EQ(copy.Height(), expected.height);
    // The quarter pattern is checked only on copies that are not turned and are more than 20
    // pixels on each side.
    if (!copy.Empty() && copy.Width() > 20 && copy.Height() > 20 && c.rotate == 0) {
      EXPECT_EQ(fixtures::CheckQuarters(copy, 24), "");
    }

    // The same bytes under ".jpeg" go through the other loader. The "_e" stem gives a different
    // web name, and the written copy must match the ".jpg" copy byte for byte.
    const std::string other = name.substr(0, name.size() - 4) + "_e.jpeg";
    std::filesystem::copy_file(dir_ / name, dir_ / other,
                               std::filesystem::copy_options::overwrite_existing);
    const imaging::ImageOutcome again = Run(other);
    ASSERT_EQ(again.status, ImageStatus::kDone);
    EXPECT_EQ(again.output.width, expected.width);
    EXPECT_EQ(again.output.height, expected.height);
    EXPECT_EQ(again.thumbnail.width, thumb.width);
    EXPECT_EQ(again.thumbnail.height, thumb.height);
    EXPECT_EQ(ReadFileBytes(dir_ / ("out/images/" + again.webName)),
              ReadFileBytes(dir_ / ("out/images/" + outcome.webName)));
  }
}

// A photo's colour profile goes with its copy and thumbnail, so browsers
// show the colours the source means; a photo without one gets none, also
// right after one with a profile.
TEST_F(PipelineTest, ColourProfileGoesWithTheCopyAndThumbnail) {
  // More than one APP2 segment holds.
  const std::vector<unsigned char> profile = fixtures::MakeProfile(70000, 0x37);
  vcl::TBitmap picture;
  fixtures::PaintQuarters(picture, 320, 240);
  vcl::TJPEGImage writer;
  // This overload writes into the opened folder and embeds the given profile into the JPEG it
  // saves.
  writer.SaveBitmapToFile(picture, win::FolderHandle::Open(dir_.path(), win::Reach::kFollow),
                          "p3.jpg", profile);
  WriteJpegSource("plain.jpg", 320, 240);
  WriteFileBytes(dir_ / "q.png", fixtures::DataBytes("quarters.png"));
  // PNG and TIFF sources carry theirs through the decoder process.
  const std::vector<unsigned char> p3 = fixtures::MakeProfile(600, 0x5A);
  const std::vector<unsigned char> a98 = fixtures::MakeProfile(90000, 0xA9);
  WriteFileBytes(dir_ / "p3.png", fixtures::QuartersWithProfile(FIF_PNG, p3));
  WriteFileBytes(dir_ / "a98.tif", fixtures::QuartersWithProfile(FIF_TIFF, a98));
  settings_.targetWidth = settings_.targetHeight = 200;

  struct Step {
    const char* file;
    const char* web;
    const std::vector<unsigned char>* profile;  // nullptr: none
  } steps[] = {{"p3.jpg", "p3.jpg", &profile}, {"plain.jpg", "plain.jpg", nullptr},
               {"p3.jpg", "p3.jpg", &profile}, {"q.png", "q.jpg", nullptr},
               {"p3.png", "p3.jpg", &p3},      {"q.png", "q.jpg", nullptr},
               {"a98.tif", "a98.jpg", &a98},   {"plain.jpg", "plain.jpg", nullptr}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.file);
    // A profile-free file placed after a profiled one checks that no profile lingers in the shared
    // objects.
    ASSERT_EQ(Run(s.file).status, ImageStatus::kDone);
    for (const std::string& out :
         {std::string("images/") + s.web, std::string("images/thumbs/") + s.web}) {
      vcl::TJPEGImage reader;
      reader.LoadFromFile(dir_ / ("out/" + out));
      // The whole profile must come back byte for byte; a file without one must read back as an
      // empty profile.
      EXPECT_TRUE(reader.IccProfile() == (s.profile ? *s.profile : std::vector<unsigned char>()))
          << out << ": " << reader.IccProfile().size() << " bytes";
    }
  }
}

// A copy carries only a profile that describes its own RGB pixels: a JPEG
// source's RGB profile goes with it, a grey or CMYK one (or a profile of
// another colour space in an RGB file, or an RGB profile in a CMYK file,
// whose inks are turned into colours without it) is left out.
TEST_F(PipelineTest, CopyCarriesOnlyAnRgbProfile) {
  // profileSpace is the four-character ICC colour-space signature, padded with a space for "RGB ".
  // Only an RGB profile in a file that is not CMYK is kept, so a grey file with an RGB profile
  // keeps it.
  const struct {
    const char* file;
    int components;
    const char* profileSpace;  // "" for none
    bool kept;
  } kCases[] = {
      {"rgb_rgb.jpg", 3, "RGB ", true},    {"grey_grey.jpg", 1, "GRAY", false},
      {"cmyk_cmyk.jpg", 4, "CMYK", false}, {"rgb_cmyk.jpg", 3, "CMYK", false},
      {"grey_rgb.jpg", 1, "RGB ", true},   {"cmyk_none.jpg", 4, "", false},
      {"cmyk_rgb.jpg", 4, "RGB ", false},
  };
  settings_.targetWidth = settings_.targetHeight = 200;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    fixtures::JpegLayout layout;
    layout.components = c.components;
    if (*c.profileSpace) layout.profile = fixtures::MakeProfile(3000, 0x42, c.profileSpace);
    const std::vector<unsigned char>& profile = layout.profile;
    ASSERT_TRUE(WriteFileBytes(dir_ / c.file,
                               fixtures::JpegBytes(layout, [](int, int, int) { return 128; })));
    ASSERT_EQ(Run(c.file).status, ImageStatus::kDone);
    for (const std::string& out :
         {std::string("out/images/") + c.file, std::string("out/images/thumbs/") + c.file}) {
      const std::string bytes = ReadFileBytes(dir_ / out);
      // The raw bytes are searched for the 12-character "ICC_PROFILE" identifier, including its
      // trailing NUL. The explicit length is needed because a plain literal would stop at that
      // NUL.
      const bool embedded = bytes.find(std::string("ICC_PROFILE\0", 12)) != std::string::npos;
      EXPECT_EQ(embedded, c.kept) << out;
      // When a profile is kept, it must be the exact profile that was written into the source.
      if (!c.kept) continue;
      vcl::TJPEGImage reader;
      reader.LoadFromFile(dir_ / out);
      EXPECT_TRUE(reader.IccProfile() == profile) << out;
    }
  }
}
