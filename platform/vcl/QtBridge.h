// Conversions between the class library's values and Qt's. Only the
// stand-in layer includes this header.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <string>

#include "platform/vcl/Controls.h"

namespace vcl {

inline QString ToQ(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}
inline std::string FromQ(const QString& s) { return s.toUtf8().toStdString(); }

// Red in the low byte, blue in the third.
inline QColor ToQColor(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// "MS Sans Serif" and other unknown names fall back to the system's
// sans-serif; sizes are pixel sizes.
QFont ToQFont(const TFont& font);

}  // namespace vcl
