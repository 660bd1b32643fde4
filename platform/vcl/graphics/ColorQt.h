// Class-library colours as Qt colours and back. A class-library colour is
// an integer with red in the low byte, green in the second and blue in the
// third; the fourth byte is not read. Only the stand-in layer includes this
// header.
#pragma once

#include <QColor>

namespace vcl {

inline QColor ToQColor(int color) {
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// The colour's red, green and blue; its alpha is dropped.
inline int FromQColor(const QColor& color) {
  return color.red() | (color.green() << 8) | (color.blue() << 16);
}

}  // namespace vcl
