// TXFadeButton: the windowed variant of the gradient button (see
// XGradientButton.h). Its window can be given a rectangular or rounded
// region, its text sits at a chosen point (or centred), only the left
// button presses it, and the mouse does not change its look on entering
// while it is disabled. It has no back picture, no blending and no
// bordered text layout.
#pragma once

#include <cstdint>

#include "controls/XGradientButton.h"

enum TXFadeButtonType : std::uint8_t {
  fadebtRectangle = 0,
  fadebtSquare = 1,
  fadebtRoundRect = 2,
  fadebtRoundSquare = 3,
  fadebtEllipse = 4,
  fadebtCircle = 5,
};

class TXFadeButton : public TXGradientButton<vcl::TCustomControl> {
 public:
  // An 80 x 24 button "OK" with its gradients drawn and its text centred;
  // its window has no region.
  explicit TXFadeButton(vcl::TWinControl* owner);
  ~TXFadeButton() override;

  // Stored and repainted; every shape draws the same button.
  TXFadeButtonType Shape() const { return FShape; }
  void SetShape(TXFadeButtonType shape);
  // Left and top edge of the text; a negative value centres it. Repaint.
  int TextX() const { return FTextX; }
  void SetTextX(int x);
  int TextY() const { return FTextY; }
  void SetTextY(int y);
  // The corner ellipse of the rounded region; stored only.
  int RadiusH() const { return FRadiusH; }
  void SetRadiusH(int width) { FRadiusH = width; }
  int RadiusV() const { return FRadiusV; }
  void SetRadiusV(int height) { FRadiusV = height; }
  // Gives the window its region: rounded when on and both radii exceed 1,
  // else the rectangle; then repaints.
  bool IsRoundRect() const { return FIsRoundRect; }
  void SetIsRoundRect(bool round);

  // The window region (width + 1) x (height + 1) with corner ellipse
  // RadiusH x RadiusV, or without rounded corners; nothing changes when the
  // region cannot be made.
  void MakeRoundRect();
  void MakeRect();

  // Size the normal, over or pressed look picture to the control and
  // stretch picture over it; no repaint.
  void SetBgBmp(const vcl::TBitmap& picture);
  void SetBgOverBmp(const vcl::TBitmap& picture);
  void SetBgDownBmp(const vcl::TBitmap& picture);

 protected:
  bool FollowsMouseIn() const override { return Enabled(); }
  bool ShowsPress(vcl::TMouseButton button) const override {
    return button == vcl::TMouseButton::mbLeft;
  }
  void PaintText(int width, int height) override;

 private:
  void StretchOver(vcl::TBitmap& look, const vcl::TBitmap& picture);

  TXFadeButtonType FShape = fadebtRectangle;
  int FTextX = -1, FTextY = -1;
  int FRadiusH = 0, FRadiusV = 0;
  bool FIsRoundRect = false;
};
