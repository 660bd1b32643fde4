// Qt views of the class library's bitmaps and fonts, for the window's
// preview and the font dialog. Only the stand-in layer includes this header.
#pragma once

#include <QFont>
#include <QImage>

#include "platform/vcl/graphics/Graphics.h"

namespace vcl {

// A deep copy of the bitmap's pixels (Format_BGR888); a null image for an
// empty bitmap.
QImage ToQImage(const TBitmap& bitmap);

// The Qt font a canvas draws with: "MS Sans Serif" (and an empty name) is the
// system's sans-serif; the size is the pixel height of TFont::Height.
QFont CanvasFont(const TFont& font);

}  // namespace vcl
