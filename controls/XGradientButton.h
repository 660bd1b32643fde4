// What the gradient button (TXAquaButton) and the windowed fade button
// (TXFadeButton) share: three look pictures of the control's size, each a
// left-to-right gradient from its look's brush colour to one fade-out
// colour; the look following the mouse (normal, over, pressed, released
// inside) with the Fix latch; and a one-line text with a shadow.
//
// The look pictures and the paint buffer have the control's size in the
// screen's pixels (ScaleValue), and so have the font, the text positions
// and the shadow's offset: on a double-density screen the gradient has a
// column for every pixel of the screen. At a pixel ratio of 1 every length
// is the one the properties give.
//
// Width 0: a look picture without columns gets no gradient (nothing is
// divided by its width), so a button of width 0 draws nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/vcl/CustomControls.h"
#include "platform/vcl/graphics/Graphics.h"

// Looks of FButtonState.
constexpr std::uint8_t kLookNormal = 1;
constexpr std::uint8_t kLookOver = 2;
constexpr std::uint8_t kLookDown = 3;
constexpr std::uint8_t kLookReleased = 4;  // released inside, drawn as kLookOver

template <class TBase>
class TXGradientButton : public TBase {
 public:
  // Makes the look pictures and the paint buffer (empty), installs
  // NewButtonWP. The derived button sets the property values.
  explicit TXGradientButton(vcl::TWinControl* owner);
  ~TXGradientButton() override;
  TXGradientButton(const TXGradientButton&) = delete;
  TXGradientButton& operator=(const TXGradientButton&) = delete;

  std::function<void(vcl::TObject*)> OnMouseEnter;
  std::function<void(vcl::TObject*)> OnMouseLeave;

  // Brush and Pen: any change rebuilds. The other pens take no part in
  // drawing; MOverBrush and MDownBrush are taken at the next rebuild.
  const vcl::TBrush& Brush() const { return FBrush; }
  void SetBrush(const vcl::TBrush& brush);
  const vcl::TPen& Pen() const { return FPen; }
  void SetPen(const vcl::TPen& pen);
  const vcl::TBrush& MOverBrush() const { return FMOverBrush; }
  void SetMOverBrush(const vcl::TBrush& brush) { FMOverBrush = brush; }
  const vcl::TPen& MOverPen() const { return FMOverPen; }
  void SetMOverPen(const vcl::TPen& pen) { FMOverPen = pen; }
  const vcl::TBrush& MDownBrush() const { return FMDownBrush; }
  void SetMDownBrush(const vcl::TBrush& brush) { FMDownBrush = brush; }
  const vcl::TPen& MDownPen() const { return FMDownPen; }
  void SetMDownPen(const vcl::TPen& pen) { FMDownPen = pen; }

  // Colours and the shadow's offset: each setter stores and rebuilds.
  // TopTextColor also becomes the current text colour at once.
  int FadeOutColor() const { return FFadeOutColor; }
  void SetFadeOutColor(int color);
  int TopTextColor() const { return FTopTextColor; }
  void SetTopTextColor(int color);
  int TopTextClOver() const { return FTopTextClOver; }
  void SetTopTextClOver(int color);
  int TopTextClDown() const { return FTopTextClDown; }
  void SetTopTextClDown(int color);
  int TShadeDimension() const { return FTShadeDimension; }
  void SetTShadeDimension(int pixels);

  // Fonts of the over and pressed looks (the normal look's is Font());
  // copied in, shown from the next change of look.
  const vcl::TFont& MOverFont() const { return FMOverFont; }
  void SetMOverFont(const vcl::TFont& font) { FMOverFont = font; }
  const vcl::TFont& MDownFont() const { return FMDownFont; }
  void SetMDownFont(const vcl::TFont& font) { FMDownFont = font; }

  const std::string& Text() const { return FText; }
  void SetText(const std::string& text);  // repaints

  // Stored only: TakeImg keeps the look pictures at a rebuild; Fix makes
  // the button a toggle (see MouseDown).
  bool TakeImg() const { return FTakeImg; }
  void SetTakeImg(bool take) { FTakeImg = take; }
  bool Fix() const { return FFix; }
  void SetFix(bool fix) { FFix = fix; }

  // The current look (kLookNormal ...) and the press toggle.
  std::uint8_t ButtonState() const { return FButtonState; }
  bool Pressed() const { return FPressed; }

  // CM_MOUSEENTER and CM_MOUSELEAVE to CMMouseEnter and CMMouseLeave.
  void Dispatch(vcl::TMessage& message) override;

  // The rebuild: sizes the pictures, draws the three gradients (unless
  // TakeImg), takes Font as the current font and repaints.
  void StyleChanged(vcl::TObject* sender);
  // Opaque, and repainted at once.
  void myUpdate();
  // Draws the gradient from start to end over bitmap's current size: one
  // column per pixel, the per-column step a 32-bit float; columns 0 and 1
  // have the start colour, the end colour itself is not reached. Nothing
  // is drawn into a bitmap without columns.
  static void CreateBackground(vcl::TBitmap& bitmap, int start, int end);

 protected:
  // Sets the property values both buttons start with; the derived
  // constructor calls it once its own pictures exist.
  void SetConstructionDefaults();

  void Paint() override;
  // The base's handling, then: the press toggles FPressed and shows the
  // pressed look (unless ShowsPress says no).
  void MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  // The base's handling, then unless frozen: the over look when the
  // cursor is inside the control, else the normal state without a repaint.
  void MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
  void CMMouseEnter(vcl::TMessage& message);
  void CMMouseLeave(vcl::TMessage& message);
  // Swallows WM_ERASEBKGND (result 0); passes every other message on.
  void NewButtonWP(vcl::TMessage& message);

  // What the two buttons do differently.
  virtual bool FollowsMouseIn() const { return true; }
  virtual bool ShowsPress(vcl::TMouseButton) const { return true; }
  virtual void SizePictures(int width, int height);
  // Paint's text step on FPaintBmp of width x height pixels, with its
  // font already set to the scaled FCurFont.
  virtual void PaintText(int width, int height) = 0;

  // Paint's shadowed text: Text at (x + shadow, y + shadow) in the
  // current font's colour, then at (x, y) in FCurTextColor.
  void DrawShadowedText(int x, int y);
  bool Frozen() const { return FFix && FPressed; }
  // Switches to a look with its font and text colour, and repaints.
  void ShowLook(std::uint8_t state, const vcl::TFont& font, int textColor);

  vcl::TPen FPen, FMOverPen, FMDownPen;
  vcl::TBrush FBrush, FMOverBrush, FMDownBrush;
  int FFadeOutColor = 0;
  vcl::TFont FMOverFont, FMDownFont;
  vcl::TFont FCurFont;
  std::string FText;
  int FTopTextColor = 0, FTopTextClOver = 0, FTopTextClDown = 0;
  int FCurTextColor = 0;
  int FTShadeDimension = 0;
  bool FTakeImg = false;
  std::unique_ptr<vcl::TBitmap> FPaintBmp, FNormalBmp, FOverBmp, FDownBmp;
  std::uint8_t FButtonState = kLookNormal;
  bool FFix = false;
  std::function<void(vcl::TMessage&)> FSavedWndProc;
  bool FPressed = false;
};

extern template class TXGradientButton<vcl::TGraphicControl>;
extern template class TXGradientButton<vcl::TCustomControl>;
