/*
 * Tests TXFadeButton through ControlFixture. Each test builds its button with MakeButton, then
 * checks the widget's mask region, screenshot pixels, or ButtonState after simulated mouse events.
 * Pixel checks find the top text and its shadow by colour, and LeftmostOf accepts a distance of up
 * to 24, so kText and kShadow must differ by more than that.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <vector>

#include "controls/XFadeButton.h"
#include "tests/controls/ControlFixture.h"

namespace {

constexpr int kText = 0xFFFFFF;
// Set as the font colour in MakeButton, so the shadow is drawn in it while the top text uses
// kText.
constexpr int kShadow = 0x0000FF;

class XFadeButtonTest : public ControlFixture {
 protected:
  TXFadeButton* MakeButton() {
    auto* b = form_.Create<TXFadeButton>(&form_);
    b->SetBounds(20, 20, 80, 24);
    b->SetBrush(vcl::TBrush{vcl::TBrushStyle::bsSolid, 0x202020});
    b->SetMOverBrush(vcl::TBrush{vcl::TBrushStyle::bsSolid, 0x206020});
    b->SetFadeOutColor(0x404040);
    b->SetTopTextColor(kText);
    vcl::TFont font;
    font.Color = kShadow;
    b->SetFont(font);
    b->SetTShadeDimension(3);
    b->SetText("Hi");
    Settle();
    return b;
  }
  // The leftmost column holding a pixel near colour.
  static int LeftmostOf(const QImage& shot, int color) {
    // Scans whole columns from the left, so the first match is the leftmost column; -1 means the
    // colour is absent.
    for (int x = 0; x < shot.width(); ++x)
      for (int y = 0; y < shot.height(); ++y)
        if (ColorDistance(ColorAt(shot, x, y), color) <= 24) return x;
    return -1;
  }
};

TEST_F(XFadeButtonTest, RegionFollowsIsRoundRectOnly) {
  TXFadeButton* b = MakeButton();
  const QWidget* w = b->Widget();
  EXPECT_TRUE(w->mask().isEmpty());  // no region at construction
  b->SetRadiusH(12);
  b->SetRadiusV(12);
  EXPECT_TRUE(w->mask().isEmpty());  // radii alone change nothing

  b->SetIsRoundRect(true);
  QRegion round = w->mask();
  EXPECT_TRUE(round.contains(QPoint(40, 12)));
  EXPECT_TRUE(round.contains(QPoint(0, 12)));
  EXPECT_TRUE(round.contains(QPoint(40, 0)));
  EXPECT_FALSE(round.contains(QPoint(0, 0)));  // corners cut off
  EXPECT_FALSE(round.contains(QPoint(79, 23)));

  // After the resize to 120 x 40, the mask still equals the old round region, so the region is not
  // rebuilt on resize.
  b->SetBounds(20, 20, 120, 40);  // the region keeps its size
  EXPECT_EQ(w->mask(), round);

  struct Case {
    int h, v;
  };
  // A radius of 0 or 1 on either axis gives the plain rectangle, which covers 121 x 41 for 120 x
  // 40 bounds.
  for (const Case c : {Case{1, 12}, Case{12, 1}, Case{0, 0}}) {
    b->SetRadiusH(c.h);
    b->SetRadiusV(c.v);
    b->SetIsRoundRect(true);
    EXPECT_EQ(w->mask(), QRegion(0, 0, 121, 41)) << c.h << " x " << c.v;
  }
  b->SetRadiusH(12);
  b->SetRadiusV(12);
  // Turning the flag off also leaves the full rectangle, not the empty mask seen at construction.
  b->SetIsRoundRect(false);
  EXPECT_EQ(w->mask(), QRegion(0, 0, 121, 41));
}

TEST_F(XFadeButtonTest, TextSitsAtTextXOrCentred) {
  TXFadeButton* b = MakeButton();
  b->SetTextX(0);
  QImage shot = Shot(*b);
  EXPECT_NEAR(LeftmostOf(shot, kText), 0, 2);
  EXPECT_NEAR(LeftmostOf(shot, kShadow), 3, 2);  // the shadow 3 pixels right
  // With TextX -1 the text is centred: on an 80-pixel button the narrow "Hi" starts past x = 25.
  b->SetTextX(-1);
  shot = Shot(*b);
  EXPECT_GT(LeftmostOf(shot, kText), 25);  // centred: "Hi" is narrow
  b->SetTextY(0);
  b->SetTextX(30);
  shot = Shot(*b);
  EXPECT_NEAR(LeftmostOf(shot, kText), 30, 2);
}

TEST_F(XFadeButtonTest, OnlyTheLeftButtonPressesAndDisabledKeepsItsLookOnEnter) {
  TXFadeButton* b = MakeButton();
  MoveOver(*b, 40, 12);
  ASSERT_EQ(b->ButtonState(), kLookOver);
  // The right button keeps the over look without pressing, but its release still switches to the
  // released look.
  Press(*b, Qt::RightButton);
  EXPECT_EQ(b->ButtonState(), kLookOver);
  EXPECT_FALSE(b->Pressed());
  Release(*b, Qt::RightButton);
  EXPECT_EQ(b->ButtonState(), kLookReleased);
  Press(*b);
  EXPECT_EQ(b->ButtonState(), kLookDown);
  EXPECT_TRUE(b->Pressed());
  Release(*b);
  MoveAway();
  ASSERT_EQ(b->ButtonState(), kLookNormal);

  // While disabled, OnMouseEnter still fires but the look stays normal, and Leave still restores
  // it.
  b->SetEnabled(false);
  int enters = 0;
  b->OnMouseEnter = [&](vcl::TObject*) { ++enters; };
  Enter(*b);
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(b->ButtonState(), kLookNormal);
  b->SetEnabled(true);
  Enter(*b);
  EXPECT_EQ(b->ButtonState(), kLookOver);
  b->SetEnabled(false);
  Leave(*b);
  EXPECT_EQ(b->ButtonState(), kLookNormal);
}

TEST_F(XFadeButtonTest, EveryShapeDrawsTheSameButtonOnItsOwnBackground) {
  TXFadeButton* b = MakeButton();
  const QImage first = Shot(*b);
  for (TXFadeButtonType shape : {fadebtSquare, fadebtRoundRect, fadebtRoundSquare, fadebtEllipse,
                                 fadebtCircle, fadebtRectangle}) {
    b->SetShape(shape);
    EXPECT_EQ(Shot(*b), first) << int(shape);
  }
  // The window's background is never erased under the button.
  vcl::TMessage erase{vcl::WM_ERASEBKGND, 0, 0, 1};
  b->WindowProc(erase);
  EXPECT_EQ(erase.Result, 0);
}

TEST_F(XFadeButtonTest, PicturesReplaceTheLooksUntilARebuild) {
  TXFadeButton* b = MakeButton();
  vcl::TBitmap blue;
  blue.SetSize(2, 2);
  blue.Canvas().Brush.Color = 0xFF0000;
  blue.Canvas().FillRect(vcl::TRect{0, 0, 2, 2});
  b->SetBgBmp(blue);
  EXPECT_EQ(ColorAt(Shot(*b), 79, 23), 0xFF0000);
  // The fade-out colour is set again to force a rebuild. With TakeImg on, the picture survives it;
  // with TakeImg off, the brush colour returns.
  b->SetTakeImg(true);
  b->SetFadeOutColor(0x404040);
  EXPECT_EQ(ColorAt(Shot(*b), 79, 23), 0xFF0000);
  b->SetTakeImg(false);
  b->SetFadeOutColor(0x404040);
  EXPECT_EQ(ColorAt(Shot(*b), 0, 0), 0x202020);
}

}  // namespace
