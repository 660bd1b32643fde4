/*
 * Extends the gradient button with a back picture, text borders and alignment. Each setter stores
 * its value and calls myUpdate. SizePictures resizes the back picture along with the base-class
 * pictures. PaintText draws the text either wrapped inside scaled borders or centred with a
 * shadow. The SetBg*Bmp methods stretch a picture over one look bitmap and then blend FBackBmp
 * into it with MergeImages.
 */
#include "controls/XAquaButton.h"

#include <algorithm>

TXAquaButton::TXAquaButton(vcl::TWinControl* owner) : TXGradientButton(owner) {
  FBackBmp = std::make_unique<vcl::TBitmap>();
  SetConstructionDefaults();
  FWordWrap = false;
  FTextBorderWidth = 4;
  FTextBorderHeight = 4;
  // Going through the setter also sets FAlignFlags, which would otherwise stay 0.
  SetTextAlign(1);
  OnResize = [this](vcl::TObject* sender) { StyleChanged(sender); };
}

TXAquaButton::~TXAquaButton() = default;

void TXAquaButton::SetWordWrap(bool wrap) {
  FWordWrap = wrap;
  myUpdate();
}

void TXAquaButton::SetTextBorderWidth(int pixels) {
  FTextBorderWidth = pixels;
  myUpdate();
}

void TXAquaButton::SetTextBorderHeight(int pixels) {
  FTextBorderHeight = pixels;
  myUpdate();
}

void TXAquaButton::SetTextAlign(int align) {
  FTextAlign = align;
  // For example, 2 gives DT_CENTER; 0, 1 and any value above 3 give DT_LEFT.
  FAlignFlags = align == 2 ? vcl::DT_CENTER : align == 3 ? vcl::DT_RIGHT : vcl::DT_LEFT;
  myUpdate();
}

void TXAquaButton::Init() {
  FCurFont = Font();
  FCurTextColor = FTopTextColor;
}

void TXAquaButton::SizePictures(int width, int height) {
  TXGradientButton::SizePictures(width, height);
  FBackBmp->SetSize(width, height);
}

void TXAquaButton::PaintText(int width, int height) {
  vcl::TCanvas& canvas = FPaintBmp->Canvas();
  if (FWordWrap) {
    // Borders are kept in unscaled pixels and scaled only when drawing.
    const int borderW = ScaleValue(FTextBorderWidth);
    const int borderH = ScaleValue(FTextBorderHeight);
    canvas.DrawText(FText, vcl::TRect{borderW, borderH, width - borderW, height - borderH},
                    FAlignFlags | vcl::DT_NOCLIP);
    return;
  }
  // Centred by size: width 80 with text 30 wide gives x = 25. y sits one pixel above the exact
  // middle.
  const int x = width / 2 - canvas.TextWidth(FText) / 2;
  const int y = height / 2 - canvas.TextHeight(FText) / 2 - 1;
  DrawShadowedText(x, y);
}

void TXAquaButton::StretchOver(vcl::TBitmap& look, const vcl::TBitmap& picture) {
  // The target rectangle is the control's scaled size, not the bitmap's own size.
  look.Canvas().StretchDraw(vcl::TRect{0, 0, ScaleValue(Width()), ScaleValue(Height())}, picture);
}

void TXAquaButton::SetBackBmp(const vcl::TBitmap& picture) { StretchOver(*FBackBmp, picture); }

void TXAquaButton::SetBgBmp(const vcl::TBitmap& picture) {
  StretchOver(*FNormalBmp, picture);
  MergeImages(*FBackBmp, *FNormalBmp, FTransparency);
}

void TXAquaButton::SetBgOverBmp(const vcl::TBitmap& picture) {
  StretchOver(*FOverBmp, picture);
  MergeImages(*FBackBmp, *FOverBmp, FTransparency);
}

void TXAquaButton::SetBgDownBmp(const vcl::TBitmap& picture) {
  StretchOver(*FDownBmp, picture);
  MergeImages(*FBackBmp, *FDownBmp, FTransparency);
}

void TXAquaButton::MergeImages(const vcl::TBitmap& back, vcl::TBitmap& target, int a) {
  // Bitmaps hold 24 bits a pixel already.
  a = std::clamp(a, 0, 100);
  // Only the overlap of the two bitmaps is blended; bytes outside it keep their values.
  const int rows = std::min(back.Height(), target.Height());
  const int bytes = std::min(back.Width(), target.Width()) * 3;
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* from = back.ScanLine(r);
    std::uint8_t* to = target.ScanLine(r);
    for (int i = 0; i < bytes; ++i) {
      // For example, with a = 25, back 200 and target 100: 200 * 25 / 100 = 50, plus 100 * 75 /
      // 100 = 75, gives 125.
      const int t = from[i] * a / 100;
      to[i] = static_cast<std::uint8_t>(t + to[i] * (100 - a) / 100);
    }
  }
}
