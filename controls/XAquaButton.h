// TXAquaButton: the program's own push button, a graphic control (no window
// of its own) drawn on a colour gradient that changes with the mouse (see
// XGradientButton.h). Its text is one centred line with a shadow, or with
// WordWrap its lines laid out in a bordered rectangle. Instead of gradients
// it can show pictures (TakeImg), blended with a back picture.
#pragma once

#include <memory>

#include "controls/XGradientButton.h"

class TXAquaButton : public TXGradientButton<vcl::TGraphicControl> {
 public:
  // An 80 x 24 button "OK" with its gradients drawn: normal from grey,
  // over and pressed from white, all to 0xC0C0C0. Every later size change
  // rebuilds the gradients.
  explicit TXAquaButton(vcl::TWinControl* owner);
  ~TXAquaButton() override;

  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool wrap);  // repaints
  int TextBorderWidth() const { return FTextBorderWidth; }
  void SetTextBorderWidth(int pixels);  // repaints
  int TextBorderHeight() const { return FTextBorderHeight; }
  void SetTextBorderHeight(int pixels);  // repaints
  // 1 left, 2 centred, 3 right, other values left; repaints.
  int TextAlign() const { return FTextAlign; }
  void SetTextAlign(int align);
  // Share of the back picture in percent when SetBg*Bmp blends; stored only.
  int Transparency() const { return FTransparency; }
  void SetTransparency(int percent) { FTransparency = percent; }

  // Takes Font as the current font and TopTextColor as the current text
  // colour, without a repaint.
  void Init();
  // Stretches picture over the back picture (which has the control's size
  // after a rebuild).
  void SetBackBmp(const vcl::TBitmap& picture);
  // Stretch picture over the normal, over or pressed look picture and blend
  // the back picture into it by Transparency; no repaint. The picture stays
  // only while TakeImg is on.
  void SetBgBmp(const vcl::TBitmap& picture);
  void SetBgOverBmp(const vcl::TBitmap& picture);
  void SetBgDownBmp(const vcl::TBitmap& picture);
  // Blends back into target: each byte becomes back * a / 100 plus
  // target * (100 - a) / 100, both rounded down. a outside 0 to 100 counts
  // as the nearer end (0 keeps the target, 100 gives the back picture), so
  // no byte overflows; only the part both bitmaps cover is blended.
  static void MergeImages(const vcl::TBitmap& back, vcl::TBitmap& target, int a);

 protected:
  void SizePictures(int width, int height) override;
  void PaintText(int width, int height) override;

 private:
  void StretchOver(vcl::TBitmap& look, const vcl::TBitmap& picture);

  bool FWordWrap = false;
  int FTextBorderWidth = 0, FTextBorderHeight = 0, FTextAlign = 0;
  unsigned FAlignFlags = 0;
  int FTransparency = 0;
  std::unique_ptr<vcl::TBitmap> FBackBmp;
};
