// Conversions between the class library's values and Qt's. Only the
// stand-in layer includes this header.
#pragma once

#include <QFont>
#include <QString>
#include <string>

#include "platform/vcl/Controls.h"
#include "platform/vcl/graphics/ColorQt.h"
#include "platform/win/CodePage.h"

namespace vcl {

inline QString ToQ(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}
inline std::string FromQ(const QString& s) { return s.toUtf8().toStdString(); }

// How a file name or path (the file system's bytes) is shown: UTF-8 as it
// is, a name that is not UTF-8 read as code page 1252. What is shown is
// never turned back into a name; controls keep the bytes beside it.
inline QString NameToQ(const std::string& bytes) { return ToQ(win::NameToText(bytes)); }

// "MS Sans Serif" and other unknown names fall back to the system's
// sans-serif; sizes are pixel sizes.
QFont ToQFont(const TFont& font);

}  // namespace vcl
