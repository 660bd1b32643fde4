/*
 * Adds a window region and placed text to the gradient button. Its setters store a value and
 * repaint, every resize rebuilds the look pictures, and SetIsRoundRect picks which region maker
 * runs.
 */
#include "controls/XFadeButton.h"

TXFadeButton::TXFadeButton(vcl::TWinControl* owner) : TXGradientButton(owner) {
  SetConstructionDefaults();
  FTextX = -1;
  FTextY = -1;
  OnResize = [this](vcl::TObject* sender) { StyleChanged(sender); };
}

TXFadeButton::~TXFadeButton() = default;

void TXFadeButton::SetShape(TXFadeButtonType shape) {
  if (shape == FShape) return;
  FShape = shape;
  myUpdate();
}

void TXFadeButton::SetTextX(int x) {
  FTextX = x;
  myUpdate();
}

void TXFadeButton::SetTextY(int y) {
  FTextY = y;
  myUpdate();
}

void TXFadeButton::SetIsRoundRect(bool round) {
  FIsRoundRect = round;
  // Radii of 10 and 1 still give the plain rectangle, since both must exceed 1.
  if (round && FRadiusV > 1 && FRadiusH > 1)
    MakeRoundRect();
  else
    MakeRect();
  myUpdate();
}

void TXFadeButton::MakeRoundRect() {
  SetWindowRgn(vcl::TRegion{0, 0, Width() + 1, Height() + 1, FRadiusH, FRadiusV});
}

void TXFadeButton::MakeRect() { SetWindowRgn(vcl::TRegion{0, 0, Width() + 1, Height() + 1}); }

void TXFadeButton::PaintText(int width, int height) {
  vcl::TCanvas& canvas = FPaintBmp->Canvas();
  // Example at scale 1: width 80 and text 20 wide give x = 40 - 10 = 30; height 24 and text 14
  // high give y = 12 - 7 - 1 = 4.
  const int x = FTextX >= 0 ? ScaleValue(FTextX) : width / 2 - canvas.TextWidth(FText) / 2;
  const int y = FTextY >= 0 ? ScaleValue(FTextY) : height / 2 - canvas.TextHeight(FText) / 2 - 1;
  DrawShadowedText(x, y);
}

void TXFadeButton::StretchOver(vcl::TBitmap& look, const vcl::TBitmap& picture) {
  const int width = ScaleValue(Width());
  const int height = ScaleValue(Height());
  look.SetSize(width, height);
  // A later rebuild, such as the one every resize triggers, draws gradients over this picture
  // unless TakeImg is set.
  look.Canvas().StretchDraw(vcl::TRect{0, 0, width, height}, picture);
}

void TXFadeButton::SetBgBmp(const vcl::TBitmap& picture) { StretchOver(*FNormalBmp, picture); }
void TXFadeButton::SetBgOverBmp(const vcl::TBitmap& picture) { StretchOver(*FOverBmp, picture); }
void TXFadeButton::SetBgDownBmp(const vcl::TBitmap& picture) { StretchOver(*FDownBmp, picture); }
