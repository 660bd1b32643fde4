// Controls that draw themselves: the class library's graphic control (no
// window of its own) and custom control (a window of its own, which can
// have a region). A subclass paints in Paint() on Canvas() and receives its
// messages through WindowProc, which starts as the control's Dispatch: the
// mouse entering and leaving (CM_MOUSEENTER, CM_MOUSELEAVE), the mouse
// buttons (WM_LBUTTONDOWN ...), and for a custom control the erasing of its
// background before each paint (WM_ERASEBKGND).
//
// Sharp on high-density screens: a control's Width() and Height() count
// the layout's pixels; ScaleValue() turns a length into pixels of the screen
// the control is shown on. Canvas().Draw() shows a bitmap's pixels one to
// one on the screen's pixels, so a control that paints from buffers of
// ScaleValue(Width()) x ScaleValue(Height()) pixels is exactly as sharp as
// the screen; at a pixel ratio of 1 both counts are the same.
#pragma once

#include <functional>
#include <memory>

#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/graphics/Graphics.h"

class QPainter;
template <class T>
class QPointer;

namespace vcl {

constexpr unsigned WM_ERASEBKGND = 0x0014;
constexpr unsigned WM_LBUTTONDOWN = 0x0201;
constexpr unsigned WM_LBUTTONUP = 0x0202;
constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
constexpr unsigned WM_RBUTTONDOWN = 0x0204;
constexpr unsigned WM_RBUTTONUP = 0x0205;
constexpr unsigned WM_RBUTTONDBLCLK = 0x0206;
constexpr unsigned WM_MBUTTONDOWN = 0x0207;
constexpr unsigned WM_MBUTTONUP = 0x0208;
constexpr unsigned WM_MBUTTONDBLCLK = 0x0209;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// Keys and buttons held during a mouse message.
using TShiftState = unsigned;
constexpr TShiftState ssShift = 0x01;
constexpr TShiftState ssAlt = 0x02;
constexpr TShiftState ssCtrl = 0x04;
constexpr TShiftState ssLeft = 0x08;
constexpr TShiftState ssRight = 0x10;
constexpr TShiftState ssMiddle = 0x20;
constexpr TShiftState ssDouble = 0x40;

// Control styles.
constexpr unsigned csOpaque = 0x01;  // the control covers its whole rectangle when it paints

struct TPoint {
  int X = 0;
  int Y = 0;
};

// The mouse cursor's position on the screen.
TPoint CursorPos();

// A window region: a rectangle, or a rectangle with corners rounded by an
// ellipse of EllipseWidth x EllipseHeight. Right and Bottom are exclusive.
struct TRegion {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int EllipseWidth = 0;  // 0: square corners
  int EllipseHeight = 0;
};

// The canvas of a self-drawn control; it draws only while the control paints.
class TControlCanvas {
 public:
  // Shows bitmap with its top-left corner at (x, y) of the control, one
  // bitmap pixel on one pixel of the screen (see ScaleValue), as a plain copy.
  void Draw(int x, int y, const TBitmap& bitmap);

 private:
  friend class DrawnWidget;
  friend class TGraphicControl;
  QPainter* painter_ = nullptr;
  double ratio_ = 1;
};

class TGraphicControl : public TControl {
 public:
  explicit TGraphicControl(TWinControl* parent);
  ~TGraphicControl() override;

  // Places and sizes the control; raises OnResize when its size changes.
  void SetBounds(int left, int top, int width, int height);

  // The message procedure every message goes through; it starts as the
  // control's own Dispatch. A control that puts its own in front keeps the
  // one it found and puts it back when it goes.
  std::function<void(TMessage&)> WindowProc;
  // Mouse buttons become MouseDown and MouseUp; a left press and release
  // inside the control is a click (raised before MouseUp), a double click
  // raises a MouseDown with ssDouble, and no click.
  void Dispatch(TMessage& message) override;

  // As a user's click: OnClick, else the action's execution; nothing while
  // the control is disabled.
  void Click();
  void SetAction(TAction* action) { action_ = action; }
  TAction* Action() const { return action_; }

  unsigned ControlStyle() const { return controlStyle_; }
  void SetControlStyle(unsigned style);

  // The screen position of the control's top-left pixel.
  TPoint ClientOrigin() const;
  // value (in the layout's pixels) in pixels of the control's screen: times
  // the screen's pixel ratio, rounded.
  int ScaleValue(int value) const;
  // The colour of the parent's background (a class-library colour).
  int ParentBrushColor() const;

  std::function<void(TObject*)> OnClick;
  std::function<void(TObject*, TMouseButton, TShiftState, int x, int y)> OnMouseDown;
  std::function<void(TObject*, TMouseButton, TShiftState, int x, int y)> OnMouseUp;
  // Raised when the size changes, in the layout's pixels or in the screen's
  // (shown on a screen of another pixel ratio).
  std::function<void(TObject*)> OnResize;

 protected:
  TControlCanvas& Canvas() { return canvas_; }
  virtual void Paint() {}
  // The class library's handling: raise OnMouseDown / OnMouseUp.
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);

  // Custom controls: their windows get WM_ERASEBKGND before each paint.
  TGraphicControl(TWinControl* parent, bool windowed);

 private:
  friend class DrawnWidget;
  friend class TCustomControl;
  void EraseBackground();  // fills what is being painted with ParentBrushColor()
  void NotifyResize();     // raises OnResize when the pixel size has changed
  TControlCanvas canvas_;
  std::unique_ptr<QPointer<QWidget>> widgetAlive_;
  TAction* action_ = nullptr;
  unsigned controlStyle_ = 0;
  bool clicked_ = false;
  int notifiedWidth_ = -1;
  int notifiedHeight_ = -1;
  double notifiedRatio_ = 0;
};

class TCustomControl : public TGraphicControl {
 public:
  explicit TCustomControl(TWinControl* parent);
  // Handles WM_ERASEBKGND by filling the control with its parent's colour.
  void Dispatch(TMessage& message) override;
  // Makes region the shape of the control's window (what lies outside is
  // neither drawn nor hit by the mouse) and repaints at once. False when the
  // region cannot be made; nothing changes then.
  bool SetWindowRgn(const TRegion& region);
};

}  // namespace vcl
