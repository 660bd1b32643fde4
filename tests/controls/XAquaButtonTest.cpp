/*
 * Tests TXAquaButton: its static gradient builder CreateBackground and its blend MergeImages on
 * bitmaps, then, on a shown button, the looks, the placement of text and shadow, pressing, Fix
 * latching, clicks, the order of enter and leave, word wrap, resizing and pictures. Shots are
 * compared column by column with GradientRow, so the painted background must equal the builder's
 * output exactly. Text and shadow are found as Ink boxes of pixels near a colour or far from the
 * gradient. CountingButton counts Paint calls, to show where a change of look does not repaint.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "controls/XAquaButton.h"
#include "tests/controls/ControlFixture.h"

namespace {

int Rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }

int PixelOf(const vcl::TBitmap& bitmap, int x, int y) {
  // Three bytes per pixel in blue, green, red order, reversed into a class-library colour.
  const std::uint8_t* p = bitmap.ScanLine(y) + x * 3;
  return Rgb(p[2], p[1], p[0]);
}

// One row of the gradient from start to end at the given width.
std::vector<int> GradientRow(int start, int end, int width) {
  vcl::TBitmap bitmap;
  bitmap.SetSize(width, 1);
  TXAquaButton::CreateBackground(bitmap, start, end);
  std::vector<int> row;
  for (int x = 0; x < width; ++x) row.push_back(PixelOf(bitmap, x, 0));
  return row;
}

std::vector<int> ShotRow(const QImage& shot, int y) {
  std::vector<int> row;
  for (int x = 0; x < shot.width(); ++x) row.push_back(ColorAt(shot, x, y));
  return row;
}

// The pixels of the shot that pass `drawn`, and the box they span.
struct Ink {
  int count = 0;
  // The bounds start beyond any pixel so that the first match sets them; with no match, right and
  // bottom stay at -1.
  int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
};
Ink InkWhere(const QImage& shot, const std::function<bool(int x, int color)>& drawn) {
  Ink ink;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (drawn(x, ColorAt(shot, x, y))) {
        ++ink.count;
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
      }
  return ink;
}
// Pixels within `tolerance` of colour.
Ink InkOf(const QImage& shot, int color, int tolerance = 24) {
  return InkWhere(shot, [&](int, int c) { return ColorDistance(c, color) <= tolerance; });
}
// Anything drawn over the gradient: pixels that differ from their column's
// gradient by more than a faint edge.
Ink MarksOver(const QImage& shot, const std::vector<int>& gradient) {
  // A threshold of 48 on the worst channel ignores faint, smoothed edges of the text.
  return InkWhere(shot, [&](int x, int c) { return ColorDistance(c, gradient[x]) > 48; });
}

// Colours far apart, so text, shadow and gradients never pass for each other.
constexpr int kNormalBrush = 0x202020;
constexpr int kOverBrush = 0x206020;
constexpr int kDownBrush = 0x602020;
constexpr int kFade = 0x404040;
constexpr int kNormalText = 0xFFFFFF;  // white
constexpr int kOverText = 0x00FFFF;    // yellow
constexpr int kDownText = 0xFF00FF;    // magenta
constexpr int kShadow = 0x0000FF;      // red: the normal font's colour

vcl::TFont FontIn(int color) {
  vcl::TFont font;
  font.Color = color;
  return font;
}

// A button that counts its paints.
class CountingButton : public TXAquaButton {
 public:
  using TXAquaButton::TXAquaButton;
  int paints = 0;

 protected:
  // Counts the paint, then paints as the button normally does.
  void Paint() override {
    ++paints;
    TXAquaButton::Paint();
  }
};

class XAquaButtonTest : public ControlFixture {
 protected:
  CountingButton* MakeButton() {
    auto* b = form_.Create<CountingButton>(&form_);
    b->SetBounds(20, 20, 80, 24);
    b->SetBrush(vcl::TBrush{vcl::TBrushStyle::bsSolid, kNormalBrush});
    b->SetMOverBrush(vcl::TBrush{vcl::TBrushStyle::bsSolid, kOverBrush});
    b->SetMDownBrush(vcl::TBrush{vcl::TBrushStyle::bsSolid, kDownBrush});
    b->SetFadeOutColor(kFade);
    b->SetTopTextColor(kNormalText);
    b->SetTopTextClOver(kOverText);
    b->SetTopTextClDown(kDownText);
    b->SetFont(FontIn(kShadow));
    b->SetMOverFont(FontIn(kShadow));
    b->SetMDownFont(FontIn(kShadow));
    b->SetTShadeDimension(1);  // rebuilds: the current font is now Font
    b->SetText("Start");
    Settle();
    return b;
  }
};

TEST(CreateBackgroundTest, ColumnsFollowTheSinglePrecisionStep) {
  struct Case {
    const char* name;
    int start, end, width;
    std::vector<std::pair<int, int>> columns;  // column, colour
  };
  const int s = Rgb(133, 148, 216);  // 14193797
  // The expected values fit, per channel, start + (column − 1) × (end − start) / width in float
  // and then truncated, with column 0 equal to column 1. For blue, 216 to 188 over 80 columns
  // steps −0.35, so column 40 gives 216 − 39 × 0.35 = 202.35, which becomes 202.
  const std::vector<Case> cases = {
      {"the layout's blue button, to the panel colour",
       14193797,
       12367004,
       80,
       {{0, s},
        {1, s},
        {2, Rgb(133, 148, 215)},
        {40, Rgb(144, 163, 202)},
        {79, Rgb(155, 179, 188)}}},
      // 14 / 20 is just below 0.7 as a float: column 11 truncates 6.9999999
      // where exact arithmetic gives 7.
      {"float step below the exact one",
       0,
       Rgb(14, 0, 0),
       20,
       {{9, Rgb(5, 0, 0)}, {10, Rgb(6, 0, 0)}, {11, Rgb(6, 0, 0)}, {12, Rgb(7, 0, 0)}}},
      {"one column is the start colour", Rgb(1, 2, 3), Rgb(200, 200, 200), 1, {{0, Rgb(1, 2, 3)}}},
      {"a system colour's high byte is not looked at",
       static_cast<int>(0xFF000080u),
       0x000080,
       4,
       {{0, 0x000080}, {3, 0x000080}}},
  };
  for (const Case& c : cases) {
    vcl::TBitmap bitmap;
    bitmap.SetSize(c.width, 3);
    TXAquaButton::CreateBackground(bitmap, c.start, c.end);
    for (const auto& [column, color] : c.columns) {
      for (int y = 0; y < 3; ++y)
        EXPECT_EQ(PixelOf(bitmap, column, y), color) << c.name << ", column " << column;
    }
  }
  vcl::TBitmap empty;
  empty.SetSize(0, 24);
  TXAquaButton::CreateBackground(empty, 0, 0xFFFFFF);  // no columns: nothing divided
  // A bitmap with no columns stays empty and the call returns without dividing.
  EXPECT_TRUE(empty.Empty());
}

TEST_F(XAquaButtonTest, NewButtonHasItsGradientsAtEightyByTwentyFour) {
  // A new button is 80 by 24 with "OK" and a gray font. Its gradient runs from gray to silver, and
  // from white when the mouse is over it.
  auto* b = form_.Create<TXAquaButton>(&form_);
  EXPECT_EQ(b->Width(), 80);
  EXPECT_EQ(b->Height(), 24);
  EXPECT_EQ(b->Text(), "OK");
  EXPECT_EQ(b->ButtonState(), kLookNormal);
  EXPECT_EQ(b->Font().Color, vcl::clGray);
  const QImage shot = Shot(*b);
  EXPECT_EQ(ShotRow(shot, 0), GradientRow(vcl::clGray, 0xC0C0C0, 80));
  MoveOver(*b, 40, 12);
  EXPECT_EQ(ShotRow(Shot(*b), 0), GradientRow(vcl::clWhite, 0xC0C0C0, 80));
}

// Every look: its gradient above and below the text, the text in its
// colour with the shadow beside it, centred.
TEST_F(XAquaButtonTest, EachStateShowsItsGradientAndTextColour) {
  CountingButton* b = MakeButton();
  struct Step {
    const char* name;
    std::function<void()> act;
    std::uint8_t state;
    int brush, text;
  };
  // The steps build on each other. Releasing inside gives the released look in the over colours,
  // and moving away returns to normal.
  const std::vector<Step> steps = {
      {"normal", [] {}, kLookNormal, kNormalBrush, kNormalText},
      {"mouse over", [&] { MoveOver(*b, 40, 12); }, kLookOver, kOverBrush, kOverText},
      {"pressed", [&] { Press(*b); }, kLookDown, kDownBrush, kDownText},
      {"released inside", [&] { Release(*b); }, kLookReleased, kOverBrush, kOverText},
      {"mouse gone", [] { MoveAway(); }, kLookNormal, kNormalBrush, kNormalText},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(b->ButtonState(), step.state) << step.name;
    const QImage shot = Shot(*b);
    const std::vector<int> gradient = GradientRow(step.brush, kFade, 80);
    EXPECT_EQ(ShotRow(shot, 0), gradient) << step.name;
    EXPECT_EQ(ShotRow(shot, 23), gradient) << step.name;
    const Ink text = InkOf(shot, step.text);
    const Ink shadow = InkOf(shot, kShadow);
    const Ink marks = MarksOver(shot, gradient);
    EXPECT_GE(text.count, 5) << step.name;
    EXPECT_GE(shadow.count, 5) << step.name;
    // Text and shadow together must be centred within 2 pixels across and 3 down, and the shadow
    // must reach further right and down than the text.
    EXPECT_NEAR((marks.left + marks.right) / 2.0, 40.5, 2) << step.name;
    EXPECT_NEAR((marks.top + marks.bottom) / 2.0, 11.5, 3) << step.name;
    EXPECT_GT(shadow.right, text.right) << step.name;  // one pixel right and down
    EXPECT_GT(shadow.bottom, text.bottom) << step.name;
  }
}

TEST_F(XAquaButtonTest, ReleaseOutsideShowsNormalStateWithoutRepaint) {
  CountingButton* b = MakeButton();
  // The enter event is sent while the cursor stays away, so the release lands outside the button.
  // The look turns normal with no paint, and the pressed picture stays.
  Enter(*b);  // the cursor itself stays away from the button
  Press(*b);
  ASSERT_EQ(b->ButtonState(), kLookDown);
  const int paints = b->paints;
  Release(*b);
  EXPECT_EQ(b->ButtonState(), kLookNormal);
  EXPECT_EQ(b->paints, paints);  // the pressed picture stays until the next paint
}

TEST_F(XAquaButtonTest, FixLatchesThePressedLookUntilTheNextPress) {
  CountingButton* b = MakeButton();
  b->SetFix(true);
  struct Step {
    const char* name;
    std::function<void()> act;
    std::uint8_t state;
    bool pressed;
  };
  const std::vector<Step> steps = {
      {"enter", [&] { MoveOver(*b, 40, 12); }, kLookOver, false},
      {"first press", [&] { Press(*b); }, kLookDown, true},
      {"release inside", [&] { Release(*b); }, kLookDown, true},
      {"leave", [] { MoveAway(); }, kLookDown, true},
      {"enter again", [&] { MoveOver(*b, 40, 12); }, kLookDown, true},
      {"second press", [&] { Press(*b); }, kLookDown, false},
      {"release inside", [&] { Release(*b); }, kLookReleased, false},
      {"leave", [] { MoveAway(); }, kLookNormal, false},
  };
  // The first press latches Pressed, and releasing, leaving and entering all keep the pressed
  // look. The second press clears Pressed while the look is still down; after that the button
  // behaves normally again.
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(b->ButtonState(), step.state) << step.name;
    EXPECT_EQ(b->Pressed(), step.pressed) << step.name;
  }
}

TEST_F(XAquaButtonTest, ClicksRightButtonAndDoubleClicks) {
  CountingButton* b = MakeButton();
  int clicks = 0;
  b->OnClick = [&](vcl::TObject*) { ++clicks; };
  MoveOver(*b, 40, 12);

  Press(*b, Qt::RightButton);  // any button presses and toggles
  EXPECT_EQ(b->ButtonState(), kLookDown);
  EXPECT_TRUE(b->Pressed());
  Release(*b, Qt::RightButton);
  EXPECT_EQ(b->ButtonState(), kLookReleased);
  EXPECT_EQ(clicks, 0);  // but only the left button clicks

  Press(*b);
  Release(*b);
  EXPECT_EQ(clicks, 1);
  Mouse(*b, QEvent::MouseButtonDblClick, Qt::LeftButton, 5, 5);  // second press of a double click
  // The release that ends a double click gives no second click, though the look becomes released.
  Release(*b);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(b->ButtonState(), kLookReleased);

  Press(*b);
  Release(*b, Qt::LeftButton, 200, 5);  // let go beside the button: no click
  EXPECT_EQ(clicks, 1);

  b->SetEnabled(false);
  // A disabled button's Click() does nothing.
  b->Click();
  EXPECT_EQ(clicks, 1);
  b->SetEnabled(true);
  vcl::TAction action(&form_);
  int runs = 0;
  action.OnExecute = [&](vcl::TObject*) { ++runs; };
  b->OnClick = nullptr;
  // With an action set and no OnClick, a left click runs the action's OnExecute once.
  b->SetAction(&action);
  Press(*b);
  Release(*b);
  EXPECT_EQ(runs, 1);
}

TEST_F(XAquaButtonTest, EnterAndLeaveAreRaisedBeforeTheControlHandlesThem) {
  CountingButton* b = MakeButton();
  std::vector<std::string> seen;
  b->OnMouseEnter = [&](vcl::TObject* sender) {
    EXPECT_EQ(sender, b);
    seen.push_back("enter: in client " + std::to_string(b->MouseInClient()) + ", look " +
                   std::to_string(b->ButtonState()));
  };
  b->OnMouseLeave = [&](vcl::TObject*) {
    seen.push_back("leave: in client " + std::to_string(b->MouseInClient()) + ", look " +
                   std::to_string(b->ButtonState()));
  };
  MoveOver(*b, 40, 12);
  EXPECT_TRUE(b->MouseInClient());
  MoveAway();
  EXPECT_FALSE(b->MouseInClient());
  // Each handler sees the state from before the control handles the event: MouseInClient is still
  // false on enter and still true on leave, and the look is the number shown in each string.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"enter: in client 0, look 1", "leave: in client 1, look 2"}));
}

TEST_F(XAquaButtonTest, TextColourAndFontChangesShowAsSpecified) {
  CountingButton* b = MakeButton();
  MoveOver(*b, 40, 12);
  b->SetTopTextColor(0x00FF00);  // green at once, in the over look
  EXPECT_EQ(b->ButtonState(), kLookOver);
  QImage shot = Shot(*b);
  EXPECT_EQ(ShotRow(shot, 0), GradientRow(kOverBrush, kFade, 80));
  EXPECT_GE(InkOf(shot, 0x00FF00).count, 5);
  // The new colour shows at once in the over look, and with zero tolerance not one pixel of the
  // old over colour remains.
  EXPECT_EQ(InkOf(shot, kOverText, 0).count, 0);

  b->SetFont(FontIn(0xFF0000));  // blue shadow: only from Init (or a rebuild, or a leave) on
  EXPECT_EQ(InkOf(Shot(*b), 0xFF0000, 0).count, 0);
  b->Init();
  // Init applies the font, so the blue shadow now appears.
  EXPECT_GE(InkOf(Shot(*b), 0xFF0000).count, 5);
}

TEST_F(XAquaButtonTest, TextWiderThanTheButtonIsCutAtBothEdges) {
  CountingButton* b = MakeButton();
  b->SetText(std::string(40, 'H'));
  const Ink text = MarksOver(Shot(*b), GradientRow(kNormalBrush, kFade, 80));
  // Forty H's are far wider than 80 pixels, yet the ink reaches both edges. The text stays centred
  // and is cut on both sides, not only on the right.
  EXPECT_LE(text.left, 1);
  EXPECT_GE(text.right, 78);
}

TEST_F(XAquaButtonTest, WordWrapLaysOutLinesInTheBorderWithoutShadow) {
  CountingButton* b = MakeButton();
  b->SetBounds(20, 20, 120, 60);
  b->SetWordWrap(true);
  b->SetText("Mmm\nMmm");
  struct Case {
    int align;
    double left, right;  // where the ink should lie, give or take 3 pixels
  };
  // Align 1 and 7 put the ink at the left border of 4 pixels, align 3 ends it at 115 (120 minus
  // the border minus one), and align 2 centres it at 60. Wrapped text is drawn only in the font's
  // colour, with no top-text colour and no shadow.
  for (const Case c : {Case{1, 4, -1}, Case{2, -1, -1}, Case{3, -1, 115}, Case{7, 4, -1}}) {
    b->SetTextAlign(c.align);
    const QImage shot = Shot(*b);
    const Ink ink = MarksOver(shot, GradientRow(kNormalBrush, kFade, 120));
    EXPECT_GE(InkOf(shot, kShadow).count, 10) << c.align;  // drawn in the font's colour
    EXPECT_EQ(InkOf(shot, kNormalText, 0).count, 0) << c.align;
    if (c.left >= 0) EXPECT_NEAR(ink.left, c.left, 3) << c.align;
    if (c.right >= 0) EXPECT_NEAR(ink.right, c.right, 3) << c.align;
    if (c.align == 2) EXPECT_NEAR((ink.left + ink.right) / 2.0, 60, 3);
    EXPECT_NEAR(ink.top, 4, 4) << c.align;
    EXPECT_GT(ink.bottom - ink.top, 15) << c.align;  // two lines
  }
}

TEST_F(XAquaButtonTest, SizeChangesRebuildAndWidthZeroDrawsNothing) {
  CountingButton* b = MakeButton();
  // Each change of size rebuilds the gradient at the new width. Width 0 gives a null shot, and a
  // single column gets the start colour.
  b->SetBounds(20, 20, 120, 30);
  EXPECT_EQ(ShotRow(Shot(*b), 0), GradientRow(kNormalBrush, kFade, 120));
  b->SetBounds(20, 20, 0, 30);
  EXPECT_TRUE(Shot(*b).isNull());
  b->SetBounds(20, 20, 1, 30);
  EXPECT_EQ(ColorAt(Shot(*b), 0, 0), kNormalBrush);
}

TEST(MergeImagesTest, BlendsByThePercentageOfTheBackPicture) {
  struct Case {
    int percent;
    int expected;  // every byte: back 200 over target 100
  };
  // The percentage is clamped: −20 leaves the target as it was, and 150 gives the back picture
  // alone. 33 gives 100 + 0.33 × (200 − 100) = 133. Only the back picture's 2 by 2 area is
  // blended.
  for (const Case c : {Case{0, 100}, Case{100, 200}, Case{50, 150}, Case{33, 133}, Case{-20, 100},
                       Case{150, 200}}) {
    vcl::TBitmap back, target;
    back.SetSize(2, 2);
    target.SetSize(3, 3);
    back.Canvas().Brush.Color = Rgb(200, 200, 200);
    back.Canvas().FillRect(vcl::TRect{0, 0, 2, 2});
    target.Canvas().Brush.Color = Rgb(100, 100, 100);
    target.Canvas().FillRect(vcl::TRect{0, 0, 3, 3});
    TXAquaButton::MergeImages(back, target, c.percent);
    EXPECT_EQ(PixelOf(target, 1, 1), Rgb(c.expected, c.expected, c.expected)) << c.percent;
    EXPECT_EQ(PixelOf(target, 2, 2), Rgb(100, 100, 100)) << c.percent;  // not covered by back
  }
}

TEST_F(XAquaButtonTest, PicturesStayOnlyWithTakeImg) {
  CountingButton* b = MakeButton();
  vcl::TBitmap blue, red;
  blue.SetSize(4, 4);
  blue.Canvas().Brush.Color = 0xFF0000;
  blue.Canvas().FillRect(vcl::TRect{0, 0, 4, 4});
  red.SetSize(4, 4);
  red.Canvas().Brush.Color = 0x0000FF;
  red.Canvas().FillRect(vcl::TRect{0, 0, 4, 4});
  b->SetBackBmp(red);

  // Without TakeImg, a picture is shown either unchanged (transparency 0) or replaced by the back
  // picture (transparency 100), and the next rebuild paints the gradient over it. With TakeImg
  // set, the picture survives the rebuild.
  b->SetTransparency(0);
  b->SetBgBmp(blue);
  EXPECT_EQ(ColorAt(Shot(*b), 2, 2), 0xFF0000);  // unchanged picture
  b->SetTransparency(100);
  b->SetBgBmp(blue);
  EXPECT_EQ(ColorAt(Shot(*b), 2, 2), 0x0000FF);  // back picture only

  b->SetFadeOutColor(kFade);  // a rebuild draws the gradient over it
  EXPECT_EQ(ShotRow(Shot(*b), 0), GradientRow(kNormalBrush, kFade, 80));

  b->SetTakeImg(true);
  b->SetTransparency(0);
  b->SetBgBmp(blue);
  b->SetFadeOutColor(kFade);
  EXPECT_EQ(ColorAt(Shot(*b), 2, 2), 0xFF0000);
}

}  // namespace
