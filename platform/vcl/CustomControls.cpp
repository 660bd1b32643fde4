/*
 * Implements self-drawn controls. DrawnWidget is the Qt widget behind each TGraphicControl. Its
 * paint event lends the control's canvas a QPainter only for the span of Paint. Its mouse and
 * enter/leave events are packed into TMessage values and sent through WindowProc.
 * TGraphicControl::Dispatch unpacks these into MouseDown, MouseUp and Click. The attached_ flag
 * blocks all of this until construction ends and again once destruction begins. TCustomControl
 * adds background erasing before each paint and window shaping.
 */
#include "platform/vcl/CustomControls.h"

#include <QCursor>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <cmath>

#include "platform/vcl/QtBridge.h"

namespace vcl {

TPoint CursorPos() {
  const QPoint p = QCursor::pos();
  return {p.x(), p.y()};
}

void TControlCanvas::Draw(int x, int y, const TBitmap& bitmap) {
  if (!painter_ || bitmap.Empty()) return;
  // Wraps the bitmap's bytes without copying, as 3-byte B, G, R pixels. The pixel ratio makes
  // drawImage map bitmap pixels one to one: at ratio 2, a 200-pixel bitmap covers 100 layout
  // pixels.
  QImage view(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.BytesPerLine(),
              QImage::Format_BGR888);
  view.setDevicePixelRatio(ratio_);
  painter_->drawImage(QPointF(x, y), view);
}

// The Qt side of a self-drawn control: paints through the control's Paint
// and turns Qt's mouse events into the class library's messages, from the
// end of the control's construction to the start of its destruction (a
// parent already shown shows the widget, and sends it events, before then).
class DrawnWidget : public QWidget {
 public:
  DrawnWidget(TGraphicControl* owner, bool windowed) : owner_(owner), windowed_(windowed) {}
  void SetAttached(bool attached) { attached_ = attached; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!attached_) return;
    QPainter painter(this);
    // The painter lives on the stack, so the canvas points at it only during this call and is
    // cleared afterwards; Draw outside painting does nothing.
    owner_->canvas_.painter_ = &painter;
    owner_->canvas_.ratio_ = devicePixelRatioF();
    Guard([this] {
      // Checked first because a move to a screen of another ratio can arrive without a resize
      // event, and OnResize must see it before Paint.
      owner_->NotifyResize();
      if (windowed_) Send(WM_ERASEBKGND, 0, 0);
      owner_->Paint();
    });
    owner_->canvas_.painter_ = nullptr;
  }
  void resizeEvent(QResizeEvent*) override {
    if (attached_) Guard([this] { owner_->NotifyResize(); });
  }
  void enterEvent(QEnterEvent*) override { Send(CM_MOUSEENTER, 0, 0); }
  void leaveEvent(QEvent*) override { Send(CM_MOUSELEAVE, 0, 0); }
  void mousePressEvent(QMouseEvent* e) override { SendMouse(e, 0); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { SendMouse(e, 2); }
  void mouseReleaseEvent(QMouseEvent* e) override { SendMouse(e, 1); }

 private:
  void Send(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    if (!attached_) return;
    TMessage message{msg, wParam, lParam, 0};
    Guard([&] {
      if (owner_->WindowProc) owner_->WindowProc(message);
    });
  }
  // kind: 0 press, 1 release, 2 double click; the message numbers of each
  // button follow one another in that order.
  void SendMouse(QMouseEvent* e, unsigned kind) {
    // The base plus kind gives the message; for example, a right release is 0x204 + 1 = 0x205.
    // Other buttons are dropped.
    unsigned base = e->button() == Qt::RightButton    ? WM_RBUTTONDOWN
                    : e->button() == Qt::MiddleButton ? WM_MBUTTONDOWN
                    : e->button() == Qt::LeftButton   ? WM_LBUTTONDOWN
                                                      : 0;
    if (base == 0) return;
    uintptr_t keys = 0;
    if (e->buttons() & Qt::LeftButton) keys |= 0x01;
    if (e->buttons() & Qt::RightButton) keys |= 0x02;
    if (e->modifiers() & Qt::ShiftModifier) keys |= 0x04;
    if (e->modifiers() & Qt::ControlModifier) keys |= 0x08;
    if (e->buttons() & Qt::MiddleButton) keys |= 0x10;
    const QPoint pos = e->position().toPoint();
    // Each coordinate is masked to 16 bits, so a negative x during a drag, such as -3, travels as
    // 0xFFFD and Dispatch sign-extends it back to -3.
    const auto lParam = static_cast<intptr_t>((pos.x() & 0xFFFF) | ((pos.y() & 0xFFFF) << 16));
    Send(base + kind, keys, lParam);
  }

  TGraphicControl* owner_;
  bool windowed_;
  bool attached_ = false;
};

TGraphicControl::TGraphicControl(TWinControl* parent) : TGraphicControl(parent, false) {}

TGraphicControl::TGraphicControl(TWinControl* parent, bool windowed)
    : TControl(parent, new DrawnWidget(this, windowed)),
      widgetAlive_(std::make_unique<QPointer<QWidget>>(widget_)) {
  // WindowProc is set before attaching, so the first event already finds a handler.
  WindowProc = [this](TMessage& message) { Dispatch(message); };
  static_cast<DrawnWidget*>(widget_)->SetAttached(true);
}

// The widget goes with the control, unless its Qt parent has gone first.
TGraphicControl::~TGraphicControl() {
  if (QWidget* widget = widgetAlive_->data()) {
    // Detached first, so events raised while the widget is deleted are dropped.
    static_cast<DrawnWidget*>(widget)->SetAttached(false);
    delete widget;
  }
}

void TGraphicControl::SetBounds(int left, int top, int width, int height) {
  TControl::SetBounds(left, top, width, height);
  // Raises OnResize at once instead of waiting for Qt's resize event.
  NotifyResize();
}

void TGraphicControl::NotifyResize() {
  const double ratio = widget_->devicePixelRatioF();
  // The initial -1 and 0 values guarantee the first call fires. The same 100 x 50 size moved from
  // ratio 1 to ratio 2 fires as well.
  if (widget_->width() == notifiedWidth_ && widget_->height() == notifiedHeight_ &&
      ratio == notifiedRatio_)
    return;
  notifiedWidth_ = widget_->width();
  notifiedHeight_ = widget_->height();
  notifiedRatio_ = ratio;
  if (OnResize) OnResize(this);
}

void TGraphicControl::Dispatch(TMessage& message) {
  const unsigned msg = message.Msg;
  if (msg < WM_LBUTTONDOWN || msg > WM_MBUTTONDBLCLK) {
    TControl::Dispatch(message);
    return;
  }
  // Example: 0x205 - 0x201 = 4 gives kind 4 % 3 = 1 (release) and button 4 / 3 = 1 (right). This
  // relies on the order of TMouseButton.
  const unsigned kind = (msg - WM_LBUTTONDOWN) % 3;  // 0 press, 1 release, 2 double click
  const auto button = static_cast<TMouseButton>((msg - WM_LBUTTONDOWN) / 3);
  TShiftState shift = 0;
  if (message.WParam & 0x01) shift |= ssLeft;
  if (message.WParam & 0x02) shift |= ssRight;
  if (message.WParam & 0x04) shift |= ssShift;
  if (message.WParam & 0x08) shift |= ssCtrl;
  if (message.WParam & 0x10) shift |= ssMiddle;
  const int x = static_cast<std::int16_t>(message.LParam & 0xFFFF);
  const int y = static_cast<std::int16_t>((message.LParam >> 16) & 0xFFFF);
  if (kind == 0) {
    // Only a left press arms the click. A release outside the bounds disarms it silently. A double
    // click does not arm it, so the release that follows gives no click.
    if (button == TMouseButton::mbLeft) clicked_ = true;
    MouseDown(button, shift, x, y);
  } else if (kind == 2) {
    MouseDown(button, shift | ssDouble, x, y);
  } else {
    if (button == TMouseButton::mbLeft && clicked_) {
      clicked_ = false;
      if (x >= 0 && y >= 0 && x < Width() && y < Height()) Click();
    }
    MouseUp(button, shift, x, y);
  }
}

void TGraphicControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TGraphicControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TGraphicControl::Click() {
  if (!Enabled()) return;
  if (OnClick)
    OnClick(this);
  else if (action_)
    action_->Execute();
}

void TGraphicControl::SetControlStyle(unsigned style) {
  controlStyle_ = style;
  // Tells Qt not to clear the widget before painting, as csOpaque promises full coverage.
  widget_->setAttribute(Qt::WA_OpaquePaintEvent, (style & csOpaque) != 0);
}

TPoint TGraphicControl::ClientOrigin() const {
  const QPoint p = widget_->mapToGlobal(QPoint(0, 0));
  return {p.x(), p.y()};
}

int TGraphicControl::ScaleValue(int value) const {
  // Example: value 10 at ratio 1.25 gives 12.5, which lround makes 13.
  return static_cast<int>(std::lround(value * widget_->devicePixelRatioF()));
}

int TGraphicControl::ParentBrushColor() const {
  const QWidget* parent = widget_->parentWidget();
  // A control without a parent falls back to its own palette.
  return FromQColor((parent ? parent : widget_)->palette().color(QPalette::Window));
}

void TGraphicControl::EraseBackground() {
  if (canvas_.painter_) canvas_.painter_->fillRect(widget_->rect(), ToQColor(ParentBrushColor()));
}

// ---- TCustomControl ----

TCustomControl::TCustomControl(TWinControl* parent) : TGraphicControl(parent, true) {}

void TCustomControl::Dispatch(TMessage& message) {
  if (message.Msg == WM_ERASEBKGND) {
    EraseBackground();
    // Marked handled and not passed on; every other message goes to the graphic control's
    // handling.
    message.Result = 1;
    return;
  }
  TGraphicControl::Dispatch(message);
}

bool TCustomControl::SetWindowRgn(const TRegion& region) {
  // Right and Bottom are exclusive, so the width is Right - Left. An empty or inverted rectangle
  // returns false with the mask unchanged.
  const QRect rect(region.Left, region.Top, region.Right - region.Left, region.Bottom - region.Top);
  if (rect.width() <= 0 || rect.height() <= 0) return false;
  QRegion shape(rect);
  if (region.EllipseWidth > 0 && region.EllipseHeight > 0) {
    QPainterPath path;
    // The radii are half the ellipse sizes; for example, 20 x 10 gives 10 and 5. The path is
    // flattened to a polygon because QRegion holds no curves.
    path.addRoundedRect(QRectF(rect), region.EllipseWidth / 2.0, region.EllipseHeight / 2.0);
    shape = QRegion(path.toFillPolygon().toPolygon());
  }
  widget_->setMask(shape);
  widget_->repaint();
  return true;
}

}  // namespace vcl
