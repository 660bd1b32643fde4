// A shown form (offscreen) to put the program's controls on, and what their
// tests do with them: render a control to an image, read its pixels as
// class-library colours, move the mouse and press its buttons through Qt's
// events, so the stand-in's translation into messages is part of the test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>
#include <cstdint>

#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"
#include "tests/support/AppEnvironment.h"

// The application object, once per test executable.
inline auto* const kControlsEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// The main window's background colour.
constexpr int kFormColor = 15461355;

// A class-library colour (red in the low byte) from a Qt pixel.
inline int ColorAt(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16);
}

// The largest difference of one channel between two colours.
inline int ColorDistance(int a, int b) {
  int worst = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = ((a >> shift) & 0xFF) - ((b >> shift) & 0xFF);
    worst = std::max(worst, d < 0 ? -d : d);
  }
  return worst;
}

class ControlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.SetClientSize(300, 200);
    form_.SetColor(kFormColor);
    form_.Show();
    Settle();
    MoveCursorTo(-500, -500);  // away from every window
  }

  // Renders a control as it paints now, in the screen's pixels.
  static QImage Shot(const vcl::TControl& control) {
    return control.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  static void Settle() { QApplication::processEvents(); }

  static void MoveCursorTo(int x, int y) {
    QCursor::setPos(x, y);
    Settle();
  }
  // Moves the mouse over the control's pixel (x, y): Qt raises the enter
  // events.
  static void MoveOver(const vcl::TControl& control, int x, int y) {
    const QPoint p = control.Widget()->mapToGlobal(QPoint(x, y));
    MoveCursorTo(p.x(), p.y());
  }
  static void MoveAway() { MoveCursorTo(-500, -500); }

  static void Enter(vcl::TControl& control) {
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(control.Widget(), &e);
  }
  static void Leave(vcl::TControl& control) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(control.Widget(), &e);
  }

  // A press or release of a mouse button at the control's pixel (x, y),
  // as Qt delivers it; the cursor is not moved.
  static void Mouse(vcl::TControl& control, QEvent::Type type, Qt::MouseButton button, int x,
                    int y) {
    const QPointF local(x, y);
    const QPointF global = control.Widget()->mapToGlobal(local);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent e(type, local, local, global, button, held, Qt::NoModifier);
    QApplication::sendEvent(control.Widget(), &e);
  }
  static void Press(vcl::TControl& c, Qt::MouseButton b = Qt::LeftButton, int x = 5, int y = 5) {
    Mouse(c, QEvent::MouseButtonPress, b, x, y);
  }
  static void Release(vcl::TControl& c, Qt::MouseButton b = Qt::LeftButton, int x = 5, int y = 5) {
    Mouse(c, QEvent::MouseButtonRelease, b, x, y);
  }

  vcl::TForm form_{nullptr};
};
