// The size rule, quality, stamp font and colour, and name-mode controls of
// the main window, driven headless as a user would (clicks, dialogs
// answered through their seams).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/Unit1.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/IniFiles.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/vcl/graphics/Jpeg.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/support/AppEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

class SizeControlsTest : public MainWindowFixture {
 protected:
  void TearDown() override {
    vcl::SetFontDialogResponder(nullptr);
    vcl::SetColorDialogResponder(nullptr);
    MainWindowFixture::TearDown();
  }
  // "W" / "-" for an enabled / disabled edit.
  std::string Edits() const {
    return std::string(form_->Edit1->Enabled() ? "W" : "-") + (form_->Edit2->Enabled() ? "H" : "-");
  }
  vcl::TFont& StampFont() { return OutputBitmap->Canvas().Font; }
};

TEST_F(SizeControlsTest, SizeRuleFollowsTheBoxesWhoeverChangesThem) {
  TForm1& f = *form_;
  // Each step checks or unchecks one box (the program setting it raises the
  // click as the user's click does); then edits and hint.
  const struct {
    vcl::TCheckBox* box;
    bool checked;
    const char* edits;
    const std::string& hint;
  } steps[] = {
      {f.CheckBox1, true, "W-", SizeHintCalcHeight},
      {f.CheckBox2, true, "WH", SizeHintCalcWidthHeight},
      {f.CheckBox1, false, "-H", SizeHintCalcWidth},
      {f.CheckBox2, false, "WH", SizeHintUseValues},
      {f.CheckBox2, true, "-H", SizeHintCalcWidth},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    steps[i].box->SetChecked(steps[i].checked);
    EXPECT_EQ(Edits(), steps[i].edits) << "step " << i;
    EXPECT_EQ(f.Label1->Caption(), steps[i].hint) << "step " << i;
  }
  // Setting a box to the state it has raises nothing: the hint stays.
  f.Label1->SetCaption("unchanged");
  f.CheckBox2->SetChecked(true);
  EXPECT_EQ(f.Label1->Caption(), "unchanged");
}

TEST_F(SizeControlsTest, ResizingOffLocksAndOnRestores) {
  TForm1& f = *form_;
  f.CheckBox1->SetChecked(true);  // width only: Edit2 disabled
  f.CheckBox4->SetChecked(false);
  EXPECT_FALSE(f.CheckBox1->Enabled());
  EXPECT_FALSE(f.CheckBox2->Enabled());
  EXPECT_EQ(Edits(), "--");
  EXPECT_EQ(f.Label1->Caption(), SizeHintCalcNot);
  EXPECT_EQ(SavedSizeHint, SizeHintCalcHeight);

  f.CheckBox4->SetChecked(true);
  EXPECT_TRUE(f.CheckBox1->Enabled() && f.CheckBox2->Enabled());
  EXPECT_TRUE(f.CheckBox1->Checked());
  EXPECT_FALSE(f.CheckBox2->Checked());
  EXPECT_EQ(Edits(), "WH");  // both, whatever the boxes say
  EXPECT_EQ(f.Label1->Caption(), SizeHintCalcHeight);

  // The start action's size error is what comes back after off and on.
  MessageBoxRecorder boxes;
  f.Edit1->SetText("0");
  TempDir photos;
  WriteFileBytes(photos / "a.jpg", "x");
  f.SelectFileByPath(photos.path());
  f.AStartBatch->Execute();
  ASSERT_EQ(f.Label1->Caption(), SizeHintWrong);
  f.CheckBox4->SetChecked(false);
  f.CheckBox4->SetChecked(true);
  EXPECT_EQ(f.Label1->Caption(), SizeHintWrong);
}

TEST_F(SizeControlsTest, QualityBarSetsLabelAndTheQualityOfEveryWrite) {
  TForm1& f = *form_;
  vcl::TBitmap bmp;
  bmp.SetSize(64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64 * 3; ++x)
      bmp.ScanLine(y)[x] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
  auto sizeAt = [&](int position) {
    f.TrackBar1->SetPosition(position);
    const std::string path = work_ / ("q" + std::to_string(position) + ".jpg");
    JpegImage->SaveBitmapToFile(bmp, path);
    return std::filesystem::file_size(path);
  };
  const auto at90 = sizeAt(90);
  const auto at50 = sizeAt(50);
  EXPECT_EQ(f.Label8->Caption(), "50");
  EXPECT_EQ(JpegImage->CompressionQuality(), 50);
  EXPECT_LT(at50, at90);
  EXPECT_EQ(sizeAt(50), at50);  // stays until the bar moves again
  f.TrackBar1->SetPosition(100);
  EXPECT_EQ(f.Label8->Caption(), "100");
  EXPECT_EQ(JpegImage->CompressionQuality(), 100);
}

TEST_F(SizeControlsTest, FontDialogSetsTheStampFontButNeverItsColour) {
  TForm1& f = *form_;
  std::vector<vcl::TFont> offered;
  bool ok = true;
  vcl::SetFontDialogResponder([&](vcl::TFont& font) {
    offered.push_back(font);
    font.Name = "DejaVu Serif";
    font.Height = -40;
    font.Bold = true;
    font.Color = vcl::clRed;  // chosen in the dialog: no effect
    return ok;
  });
  StampFont().Color = 0x00FF00;
  f.Button3->Click();
  EXPECT_EQ(StampFont().Name, "DejaVu Serif");
  EXPECT_EQ(StampFont().Height, -40);
  EXPECT_TRUE(StampFont().Bold);
  EXPECT_EQ(StampFont().Color, 0x00FF00);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].Name, "MS Sans Serif");  // the dialog's initial font
  EXPECT_EQ(offered[0].Height, -11);

  // Cancel: the dialog gives the font it held, which the stamp takes again.
  StampFont().Height = -99;
  ok = false;
  f.Button3->Click();
  EXPECT_EQ(StampFont().Height, -40);
  EXPECT_EQ(StampFont().Color, 0x00FF00);
}

TEST_F(SizeControlsTest, ColourDialogCancelKeepsItsColour) {
  TForm1& f = *form_;
  std::vector<int> offered;
  bool ok = false;
  int choice = 0;
  vcl::SetColorDialogResponder([&](int& color) {
    offered.push_back(color);
    color = choice;
    return ok;
  });
  StampFont().Color = 0x123456;
  f.Button4->Click();  // first time, cancelled: black
  EXPECT_EQ(StampFont().Color, vcl::clBlack);
  ok = true;
  choice = vcl::clRed;
  f.Button4->Click();
  EXPECT_EQ(StampFont().Color, vcl::clRed);
  ok = false;
  choice = 0x00FF00;
  f.Button4->Click();  // cancelled: the colour it held
  EXPECT_EQ(StampFont().Color, vcl::clRed);
  EXPECT_EQ(offered, (std::vector<int>{vcl::clBlack, vcl::clBlack, vcl::clRed}));
}

TEST_F(SizeControlsTest, NameModeLabelSwitchesAndLightsUp) {
  TForm1& f = *form_;
  EXPECT_EQ(f.LabelFX1->Caption(), "PostFix");
  vcl::TMessage enter{vcl::CM_MOUSEENTER}, leave{vcl::CM_MOUSELEAVE};
  f.LabelFX1->Dispatch(enter);
  EXPECT_EQ(f.LabelFX1->Font().Color, vcl::clRed);
  f.LabelFX1->Dispatch(leave);
  EXPECT_EQ(f.LabelFX1->Font().Color, vcl::clBlack);
  const struct {
    std::string postFix, preFix, caption;
    std::vector<std::string> afterClicks;
  } cases[] = {
      {"PostFix", "PreFix", "PostFix", {"PreFix", "PostFix"}},
      // A caption equal but for A-Z case counts as the PostFix text.
      {"postfix", "Vorsatz", "PostFix", {"Vorsatz", "postfix"}},
      // The layout's caption is not this language's PostFix text: prefix.
      {"Nachsatz", "Vorsatz", "PostFix", {"Nachsatz", "Vorsatz"}},
  };
  for (const auto& c : cases) {
    f.PostFix = c.postFix;
    f.PreFix = c.preFix;
    f.LabelFX1->SetCaption(c.caption);
    for (const std::string& expected : c.afterClicks) {
      f.LabelFX1->OnClick(f.LabelFX1);
      EXPECT_EQ(f.LabelFX1->Caption(), expected) << c.postFix;
    }
  }
}

// A longer name-mode caption from the language file gets a smaller font
// instead of running under the affix field; a short one keeps the layout's.
TEST_F(SizeControlsTest, NameModeLabelKeepsClearOfTheAffixField) {
  TForm1& f = *form_;
  f.PreFix = "Vorsilbe:";
  f.PostFix = "Nachsilbe";
  for (const std::string& expected : {"Nachsilbe", "Vorsilbe:", "Nachsilbe"}) {
    f.LabelFX1->OnClick(f.LabelFX1);
    ASSERT_EQ(f.LabelFX1->Caption(), expected);
    EXPECT_LE(f.LabelFX1->Left() + f.LabelFX1->Width(), f.Edit3->Left()) << expected;
    EXPECT_GT(f.LabelFX1->Font().Height, -16) << expected;
  }
  f.PreFix = "Vor";
  f.LabelFX1->OnClick(f.LabelFX1);
  ASSERT_EQ(f.LabelFX1->Caption(), "Vor");
  EXPECT_EQ(f.LabelFX1->Font().Height, -16);
  // The hover colour keeps the fitted size.
  f.PreFix = "Vorsilbe:";
  f.LabelFX1->OnClick(f.LabelFX1);
  f.LabelFX1->OnClick(f.LabelFX1);
  const int fitted = f.LabelFX1->Font().Height;
  vcl::TMessage enter{vcl::CM_MOUSEENTER};
  f.LabelFX1->Dispatch(enter);
  EXPECT_EQ(f.LabelFX1->Font().Height, fitted);
}

}  // namespace
