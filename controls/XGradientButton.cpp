/*
 * Implements the shared button for both bases. Setters store a value and call StyleChanged, which
 * sizes the three look pictures and redraws their gradients. Mouse messages and presses go through
 * ShowLook, which sets FButtonState, the current font and the text colour, then repaints. Paint
 * composes everything in FPaintBmp. The pictures must exist before SetConstructionDefaults runs,
 * since its setters rebuild them.
 */
#include "controls/XGradientButton.h"

template <class TBase>
TXGradientButton<TBase>::TXGradientButton(vcl::TWinControl* owner) : TBase(owner) {
  FButtonState = kLookNormal;
  this->SetBounds(this->Left(), this->Top(), 80, 24);
  // The previous procedure is kept so that NewButtonWP can pass messages on and the destructor can
  // put it back.
  FSavedWndProc = this->WindowProc;
  this->WindowProc = [this](vcl::TMessage& message) { NewButtonWP(message); };
  FPaintBmp = std::make_unique<vcl::TBitmap>();
  FNormalBmp = std::make_unique<vcl::TBitmap>();
  FOverBmp = std::make_unique<vcl::TBitmap>();
  FDownBmp = std::make_unique<vcl::TBitmap>();
}

template <class TBase>
TXGradientButton<TBase>::~TXGradientButton() {
  // Cleared first, because the fade button's resize handler calls StyleChanged on this object.
  this->OnResize = nullptr;
  this->WindowProc = FSavedWndProc;
}

template <class TBase>
void TXGradientButton<TBase>::SetConstructionDefaults() {
  // SetBrush and SetPen each rebuild and repaint at once; FFadeOutColor is set between them, so
  // only SetPen's rebuild fades towards 0xC0C0C0.
  SetBrush(vcl::TBrush{vcl::TBrushStyle::bsSolid, vcl::clGray});
  FFadeOutColor = 0xC0C0C0;
  SetPen(vcl::TPen{vcl::TPenStyle::psClear, 0x00FFFF});
  FMDownPen.Color = vcl::clGray;
  vcl::TFont font = this->Font();
  font.Color = vcl::clGray;
  this->SetFont(font);
  FMOverFont.Color = vcl::clGray;
  FMDownFont.Color = vcl::clGray;
  FText = "OK";
}

// ---- properties ----

template <class TBase>
void TXGradientButton<TBase>::SetBrush(const vcl::TBrush& brush) {
  FBrush = brush;
  StyleChanged(this);
}

template <class TBase>
void TXGradientButton<TBase>::SetPen(const vcl::TPen& pen) {
  FPen = pen;
  StyleChanged(this);
}

template <class TBase>
void TXGradientButton<TBase>::SetFadeOutColor(int color) {
  FFadeOutColor = color;
  StyleChanged(this);
}

template <class TBase>
void TXGradientButton<TBase>::SetTopTextColor(int color) {
  FTopTextColor = color;
  FCurTextColor = color;
  StyleChanged(this);
}

template <class TBase>
void TXGradientButton<TBase>::SetTopTextClOver(int color) {
  // Only stored for the next rebuild; the over colour shows from the next ShowLook.
  FTopTextClOver = color;
  StyleChanged(this);
}

template <class TBase>
void TXGradientButton<TBase>::SetTopTextClDown(int color) {
  FTopTextClDown = color;
  StyleChanged(this);
}

template <class TBase>
void TXGradientButton<TBase>::SetTShadeDimension(int pixels) {
  FTShadeDimension = pixels;
  StyleChanged(this);
}

template <class TBase>
void TXGradientButton<TBase>::SetText(const std::string& text) {
  FText = text;
  myUpdate();
}

// ---- drawing ----

template <class TBase>
void TXGradientButton<TBase>::CreateBackground(vcl::TBitmap& bitmap, int start, int end) {
  const int width = bitmap.Width();
  if (width < 1) return;  // no columns: nothing to divide the colour range by
  // Each colour is split into its three bytes, lowest first; each byte is stepped on its own and
  // put back in the same order.
  const int startRgb[3] = {start & 0xFF, (start >> 8) & 0xFF, (start >> 16) & 0xFF};
  const int endRgb[3] = {end & 0xFF, (end >> 8) & 0xFF, (end >> 16) & 0xFF};
  float step[3];
  for (int c = 0; c < 3; ++c) {
    step[c] = static_cast<float>(static_cast<long double>(endRgb[c] - startRgb[c]) / width);
  }
  int current[3] = {startRgb[0], startRgb[1], startRgb[2]};
  vcl::TCanvas& canvas = bitmap.Canvas();
  for (int k = 0; k < width; ++k) {
    canvas.Brush.Color = current[0] | (current[1] << 8) | (current[2] << 16);
    canvas.FillRect(vcl::TRect{k, 0, k + 1, bitmap.Height()});
    // In extended precision, truncated toward zero: column k + 1 takes
    // the value of step k.
    for (int c = 0; c < 3; ++c) {
      // Tracing 0 to 100 over 10 columns (step 10.0): columns 0 and 1 get 0, column 2 gets 10 and
      // column 9 gets 80. Tracing 100 to 0 over 3 columns gives 100, 100, then 66.
      current[c] = static_cast<int>(static_cast<long double>(k) * step[c] + startRgb[c]);
    }
  }
}

template <class TBase>
void TXGradientButton<TBase>::SizePictures(int width, int height) {
  FNormalBmp->SetSize(width, height);
  FOverBmp->SetSize(width, height);
  FDownBmp->SetSize(width, height);
}

template <class TBase>
void TXGradientButton<TBase>::StyleChanged(vcl::TObject*) {
  SizePictures(this->ScaleValue(this->Width()), this->ScaleValue(this->Height()));
  if (!FTakeImg) {
    CreateBackground(*FNormalBmp, FBrush.Color, FFadeOutColor);
    CreateBackground(*FOverBmp, FMOverBrush.Color, FFadeOutColor);
    CreateBackground(*FDownBmp, FMDownBrush.Color, FFadeOutColor);
  }
  // The current font goes back to the normal font even while the over or pressed look is shown;
  // the text colour is left as it is.
  FCurFont = this->Font();
  myUpdate();
}

template <class TBase>
void TXGradientButton<TBase>::myUpdate() {
  this->SetControlStyle(this->ControlStyle() | vcl::csOpaque);
  this->Repaint();
}

template <class TBase>
void TXGradientButton<TBase>::Paint() {
  const int width = this->ScaleValue(this->Width());
  const int height = this->ScaleValue(this->Height());
  vcl::TCanvas& canvas = FPaintBmp->Canvas();
  FPaintBmp->SetSize(width, height);
  canvas.Brush.Style = vcl::TBrushStyle::bsSolid;
  // The parent's colour stays visible only when FButtonState is outside the four looks, since then
  // no picture is copied over it.
  canvas.Brush.Color = this->ParentBrushColor();
  const vcl::TRect all{0, 0, width, height};
  canvas.FillRect(all);
  const vcl::TBitmap* look = FButtonState == kLookNormal ? FNormalBmp.get()
                             : FButtonState == kLookOver || FButtonState == kLookReleased
                                 ? FOverBmp.get()
                             : FButtonState == kLookDown ? FDownBmp.get()
                                                         : nullptr;
  if (look) canvas.CopyRect(all, *look, all);
  canvas.Brush.Style = vcl::TBrushStyle::bsClear;
  canvas.Font = FCurFont;
  canvas.Font.Height = this->ScaleValue(FCurFont.Height);
  PaintText(width, height);
  this->Canvas().Draw(0, 0, *FPaintBmp);
}

template <class TBase>
void TXGradientButton<TBase>::DrawShadowedText(int x, int y) {
  vcl::TCanvas& canvas = FPaintBmp->Canvas();
  const int shade = this->ScaleValue(FTShadeDimension);
  // The shadow is drawn first, in FCurFont's colour, so the top text covers it; with an offset of
  // 0 the top text lands exactly on it.
  canvas.TextOut(x + shade, y + shade, FText);
  canvas.Font.Color = FCurTextColor;
  canvas.TextOut(x, y, FText);
}

// ---- mouse ----

template <class TBase>
void TXGradientButton<TBase>::NewButtonWP(vcl::TMessage& message) {
  if (message.Msg == vcl::WM_ERASEBKGND) {
    // Not passed to the saved procedure, so the window is not erased before Paint.
    message.Result = 0;
    return;
  }
  if (FSavedWndProc) FSavedWndProc(message);
}

template <class TBase>
void TXGradientButton<TBase>::Dispatch(vcl::TMessage& message) {
  // The handlers still pass these messages to the base themselves.
  if (message.Msg == vcl::CM_MOUSEENTER)
    CMMouseEnter(message);
  else if (message.Msg == vcl::CM_MOUSELEAVE)
    CMMouseLeave(message);
  else
    TBase::Dispatch(message);
}

template <class TBase>
void TXGradientButton<TBase>::ShowLook(std::uint8_t state, const vcl::TFont& font, int textColor) {
  FButtonState = state;
  FCurFont = font;
  FCurTextColor = textColor;
  myUpdate();
}

template <class TBase>
void TXGradientButton<TBase>::CMMouseEnter(vcl::TMessage& message) {
  if (OnMouseEnter) OnMouseEnter(this);
  TBase::Dispatch(message);
  // The callback and the base have run before this check; the fade button stops here while
  // disabled.
  if (Frozen() || !FollowsMouseIn()) return;
  ShowLook(kLookOver, FMOverFont, FTopTextClOver);
}

template <class TBase>
void TXGradientButton<TBase>::CMMouseLeave(vcl::TMessage& message) {
  if (OnMouseLeave) OnMouseLeave(this);
  TBase::Dispatch(message);
  // Unlike entering, leaving restores the normal look even when disabled; only a frozen button
  // keeps its look.
  if (Frozen()) return;
  ShowLook(kLookNormal, this->Font(), FTopTextColor);
}

template <class TBase>
void TXGradientButton<TBase>::MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x,
                                        int y) {
  TBase::MouseDown(button, shift, x, y);
  if (!ShowsPress(button)) return;
  // Toggles on every accepted press. With Fix on, the first press freezes the pressed look until a
  // second press unfreezes it, after which MouseUp shows the over look.
  FPressed = !FPressed;
  ShowLook(kLookDown, FMDownFont, FTopTextClDown);
}

template <class TBase>
void TXGradientButton<TBase>::MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x,
                                      int y) {
  TBase::MouseUp(button, shift, x, y);
  const vcl::TPoint origin = this->ClientOrigin();
  const vcl::TPoint cursor = vcl::CursorPos();
  if (Frozen()) return;
  // The screen cursor is checked against the client area's screen rectangle in unscaled control
  // units; the right and bottom edges count as outside.
  if (cursor.X >= origin.X && cursor.X < origin.X + this->Width() && cursor.Y >= origin.Y &&
      cursor.Y < origin.Y + this->Height()) {
    ShowLook(kLookReleased, FMOverFont, FTopTextClOver);
  } else {
    // FCurFont, FCurTextColor and the pressed picture stay as they are until the next look change
    // or repaint.
    FButtonState = kLookNormal;
  }
}

// The header declares these extern, so other files use these two instead of compiling their own.
template class TXGradientButton<vcl::TGraphicControl>;
template class TXGradientButton<vcl::TCustomControl>;
