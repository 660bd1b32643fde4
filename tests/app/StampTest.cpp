// The text stamp and the turn through the whole window: font, colour, text
// and placement chosen in their dialogs, a batch run, and the written copy
// checked by its pixels. The expected box of the text is measured with the
// same font, so the checks hold whatever fonts are installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/imaging/ImageRules.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/vcl/graphics/Jpeg.h"
#include "tests/app/ProgramWindows.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/AppEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

// Registering the environment at static initialisation makes it run before any test in this
// binary; gtest takes ownership of it, and the pointer is kept only so the call has somewhere to
// go.
[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

using fixtures::Rgb;

// The plain photo's fill. The corner checks compare against it with a tolerance of 12, and the
// inside check wants green above 80, so the fill must stay clearly green.
constexpr Rgb kBackground{40, 160, 40};
constexpr int kPixelHeight = 40;

// The loose thresholds absorb JPEG colour drift. The background (40, 160, 40) fails on green 160 ≥
// 110, so only stamp pixels count.
bool IsRed(Rgb c) { return c.r > 150 && c.g < 110 && c.b < 110; }

// Starts inverted, so the first red pixel sets all four bounds through min/max. Empty stays true
// only when no pixel was red, since right keeps its -1.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right, bottom inclusive
  bool Empty() const { return right < 0; }
};

class StampTest : public ProgramWindowsTest {
 protected:
  void SetUp() override {
    ProgramWindowsTest::SetUp();
    // A fatal failure in the base SetUp may leave form_ unusable, so the rest of the setup is
    // skipped.
    if (HasFatalFailure()) return;
    form_->CheckBox3->SetChecked(false);
    // Position 100 sets JPEG quality 100 for every write, which keeps the IsRed and Near
    // tolerances enough for the copy.
    form_->TrackBar1->SetPosition(100);
  }
  void TearDown() override {
    vcl::SetFontDialogResponder(nullptr);
    vcl::SetColorDialogResponder(nullptr);
    ProgramWindowsTest::TearDown();
  }
  // Either four coloured quarters from the fixture or a plain kBackground fill. It is saved at
  // quality 100, then the folder is opened so the batch lists foto.jpg.
  void WritePhoto(int w, int h, bool quarters) {
    vcl::TBitmap bmp;
    if (quarters) {
      fixtures::PaintQuarters(bmp, w, h);
    } else {
      bmp.SetSize(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) fixtures::SetPixel(bmp, x, y, kBackground);
    }
    vcl::TJPEGImage jpeg;
    jpeg.SetCompressionQuality(100);
    jpeg.SaveBitmapToFile(bmp, photos_ / "foto.jpg");
    form_->SelectFileByPath(photos_.path());
  }
  // Chooses a red, 40-pixel sans-serif font and the text, as a user would.
  void ChooseStamp(const std::string& text) {
    // The responders answer the dialogs Button3 and Button4 open. The colour needs its own dialog
    // because the font dialog never passes its colour to the stamp.
    vcl::SetFontDialogResponder([](vcl::TFont& font) {
      font.Name = "MS Sans Serif";
      font.Height = -kPixelHeight;
      return true;
    });
    vcl::SetColorDialogResponder([](int& color) {
      color = vcl::clRed;
      return true;
    });
    form_->Button3->Click();
    form_->Button4->Click();
    form2_->Edit1->SetText(text);
    // With CheckBox1 unchecked no stamp is drawn, as the end of the first test shows. Button1Click
    // takes the text and this setting.
    form2_->CheckBox1->SetChecked(true);
    form2_->Button1Click(form2_->Button1);
  }
  // Runs the batch; the copy as read back.
  void Run(vcl::TBitmap& copy) {
    // The recorder lives only for this run, so exactly one box means no error was shown besides
    // the start question.
    MessageBoxRecorder boxes;
    form_->AStartBatch->Execute();
    ASSERT_EQ(boxes.calls.size(), 1u);  // the start question only
    vcl::TJPEGImage jpeg;
    jpeg.LoadFromFile(photos_ / "_Pellumbra/images/foto.jpg");
    jpeg.DecodeInto(copy);
  }
  static Box RedBox(const vcl::TBitmap& bmp) {
    Box b;
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x)
        if (IsRed(fixtures::PixelAt(bmp, x, y))) {
          b.left = std::min(b.left, x);
          b.top = std::min(b.top, y);
          b.right = std::max(b.right, x);
          b.bottom = std::max(b.bottom, y);
        }
    return b;
  }
  // The text's size in the stamp font, measured on a canvas of its own.
  static imaging::Size TextSize(const std::string& text) {
    vcl::TBitmap bmp;
    // The measuring canvas copies the stamp font, so the expected box matches whatever font the
    // system resolved.
    bmp.Canvas().Font = OutputBitmap->Canvas().Font;
    return {bmp.Canvas().TextWidth(text), bmp.Canvas().TextHeight(text)};
  }

  TempDir photos_;
};

TEST_F(StampTest, DrawnInTheChosenFontAndColourAtItsPlaceOnEverySizeRule) {
  WritePhoto(400, 300, false);
  ChooseStamp("HH");
  const imaging::Size text = TextSize("HH");
  ASSERT_GT(text.width, 0);
  TForm2& d = *form2_;
  const struct {
    bool resize;
    bool width, height;
    const char *w, *h;
    vcl::TRadioButton* across;
    vcl::TRadioButton* down;
    imaging::HorizontalPlace horizontal;
    imaging::VerticalPlace vertical;
    int outW, outH;
  } cases[] = {
      {false, false, false, "200", "200", d.RBRight, d.RBBottom, imaging::HorizontalPlace::kRight,
       imaging::VerticalPlace::kBottom, 400, 300},
      {true, false, false, "200", "200", d.RBLeft, d.RBTop, imaging::HorizontalPlace::kLeft,
       imaging::VerticalPlace::kTop, 200, 150},
      {true, true, false, "300", "1", d.RBCenter, d.RBMiddle, imaging::HorizontalPlace::kCenter,
       imaging::VerticalPlace::kMiddle, 300, 225},
      {true, false, true, "1", "120", d.RBRight, d.RBTop, imaging::HorizontalPlace::kRight,
       imaging::VerticalPlace::kTop, 160, 120},
      {true, true, true, "250", "100", d.RBLeft, d.RBBottom, imaging::HorizontalPlace::kLeft,
       imaging::VerticalPlace::kBottom, 250, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.outW) + "x" + std::to_string(c.outH));
    // Resizing is switched on first, because while it is off the size boxes and edits are
    // disabled. The case's own resize state is set last.
    form_->CheckBox4->SetChecked(true);
    form_->CheckBox1->SetChecked(c.width);
    form_->CheckBox2->SetChecked(c.height);
    form_->Edit1->SetText(c.w);
    form_->Edit2->SetText(c.h);
    form_->CheckBox4->SetChecked(c.resize);
    c.across->SetChecked(true);
    c.down->SetChecked(true);
    vcl::TBitmap copy;
    Run(copy);
    ASSERT_EQ(copy.Width(), c.outW);
    ASSERT_EQ(copy.Height(), c.outH);

    // The text's top-left. It may lie outside the picture, so the inside mean clamps it to the
    // copy's bounds.
    const imaging::Point at =
        imaging::StampPosition(c.outW, c.outH, text.width, text.height, c.horizontal, c.vertical);
    const Box red = RedBox(copy);
    ASSERT_FALSE(red.Empty());
    // Inside the text's box (a pixel of slack for the JPEG's blur).
    EXPECT_GE(red.left, at.x - 1);
    EXPECT_GE(red.top, at.y - 1);
    // Right and bottom are inclusive, so at.x + text.width allows one pixel past the text for
    // blur.
    EXPECT_LE(red.right, at.x + text.width);
    EXPECT_LE(red.bottom, at.y + text.height);
    // Drawn at its pixel height: capitals stand at least half of it tall.
    EXPECT_GE(red.bottom - red.top + 1, kPixelHeight / 2);
    EXPECT_LE(red.bottom - red.top + 1, text.height);
    EXPECT_GE(red.right - red.left + 1, text.width / 2);
    // Without background: the box shows the photo between the letters, and
    // nothing outside the letters changed.
    const Rgb inside = fixtures::MeanColour(copy, std::max(at.x, 0), std::max(at.y, 0),
                                            std::min(at.x + text.width, c.outW),
                                            std::min(at.y + text.height, c.outH));
    // Solid red behind the letters would pull the mean green down. It stays above 80 only if the
    // photo shows through.
    EXPECT_GT(inside.g, 80) << fixtures::ToString(inside);
    for (const auto& corner : {std::pair{0, 0}, std::pair{c.outW - 1, 0}, std::pair{0, c.outH - 1},
                               std::pair{c.outW - 1, c.outH - 1}}) {
      // Corners within two pixels of the text box are skipped, for example the bottom-right corner
      // when the stamp sits at right and bottom.
      const bool inText = corner.first >= at.x - 2 && corner.first <= at.x + text.width + 1 &&
                          corner.second >= at.y - 2 && corner.second <= at.y + text.height + 1;
      if (!inText)
        EXPECT_TRUE(
            fixtures::Near(fixtures::PixelAt(copy, corner.first, corner.second), kBackground, 12));
    }
  }

  // Unchecked: no stamp, whatever the text.
  form2_->CheckBox1->SetChecked(false);
  vcl::TBitmap plain;
  Run(plain);
  EXPECT_TRUE(RedBox(plain).Empty());
}

// Twenty capitals are wider than the 160-pixel copy. With centering, red must reach within 3
// pixels of column 0 and past column 155 of 0..159.
TEST_F(StampTest, TextWiderThanThePictureIsCutAtBothEdges) {
  WritePhoto(400, 300, false);
  ChooseStamp(std::string(20, 'H'));
  ASSERT_GT(TextSize(std::string(20, 'H')).width, 160);
  form_->CheckBox2->SetChecked(true);  // height 120: 160 x 120
  form_->Edit2->SetText("120");
  form2_->RBCenter->SetChecked(true);
  vcl::TBitmap copy;
  Run(copy);
  ASSERT_EQ(copy.Width(), 160);
  const Box red = RedBox(copy);
  ASSERT_FALSE(red.Empty());
  EXPECT_LE(red.left, 3);
  EXPECT_GE(red.right, 156);
  EXPECT_EQ(red.bottom, std::min(red.bottom, 119));
}

TEST_F(StampTest, TurnAndMirrorChosenInTheWindowApplyToTheRun) {
  WritePhoto(64, 48, true);  // red top left, green top right, blue bottom left
  // With resizing off, only the turn changes the dimensions: 64x48 stays, and a quarter turn gives
  // 48x64.
  form_->CheckBox4->SetChecked(false);
  const struct {
    vcl::TRadioButton* turn;
    vcl::TRadioButton* mirror;
    int w, h;
    Rgb topLeft, topRight;
  } cases[] = {
      {form4_->RadioButton1, form4_->RadioButton5, 64, 48, fixtures::kRed, fixtures::kGreen},
      {form4_->RadioButton3, form4_->RadioButton5, 48, 64, fixtures::kBlue, fixtures::kRed},
      {form4_->RadioButton2, form4_->RadioButton5, 48, 64, fixtures::kGreen, fixtures::kWhite},
      {form4_->RadioButton1, form4_->RadioButton6, 64, 48, fixtures::kGreen, fixtures::kRed},
      {form4_->RadioButton4, form4_->RadioButton7, 64, 48, fixtures::kGreen, fixtures::kRed},
  };
  for (const auto& c : cases) {
    c.turn->SetChecked(true);
    c.mirror->SetChecked(true);
    // The rotate flags are printed with any failure, so it names the turn and mirror combination.
    SCOPED_TRACE(form_->RotateFlags());
    vcl::TBitmap copy;
    Run(copy);
    ASSERT_EQ(copy.Width(), c.w);
    ASSERT_EQ(copy.Height(), c.h);
    // Each 8x8 patch starts two pixels in from the corner, away from the edges and the quarter
    // borders. A tolerance of 30 covers JPEG blending.
    EXPECT_TRUE(fixtures::Near(fixtures::MeanColour(copy, 2, 2, 10, 10), c.topLeft, 30));
    EXPECT_TRUE(
        fixtures::Near(fixtures::MeanColour(copy, c.w - 10, 2, c.w - 2, 10), c.topRight, 30));
  }
}

}  // namespace
