// Fills, block copies and formatted text on a bitmap's canvas.
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/vcl/graphics/BitmapQt.h"
#include "platform/vcl/graphics/ColorQt.h"
#include "platform/vcl/graphics/Graphics.h"

namespace vcl {

// Clips rect to the bitmap and writes the pixel bytes directly. Brush.Color keeps red in its low
// byte, so 0x0000FF stores blue 0, green 0, red 255.
void TCanvas::FillRect(const TRect& rect) {
  const int x0 = std::max(rect.Left, 0);
  const int x1 = std::min(rect.Right, owner_.Width());
  const int y0 = std::max(rect.Top, 0);
  const int y1 = std::min(rect.Bottom, owner_.Height());
  // An empty or inverted rect, one wholly outside, or an empty bitmap returns here before any row
  // is touched.
  if (x0 >= x1 || y0 >= y1) return;
  const auto blue = static_cast<std::uint8_t>((Brush.Color >> 16) & 0xFF);
  const auto green = static_cast<std::uint8_t>((Brush.Color >> 8) & 0xFF);
  const auto red = static_cast<std::uint8_t>(Brush.Color & 0xFF);
  for (int y = y0; y < y1; ++y) {
    std::uint8_t* p = owner_.ScanLine(y) + static_cast<std::size_t>(x0) * 3;
    for (int x = x0; x < x1; ++x) {
      *p++ = blue;
      *p++ = green;
      *p++ = red;
    }
  }
}

void TCanvas::CopyRect(const TRect& rect, const TBitmap& source, const TRect& sourceRect) {
  const std::int64_t dstW = rect.Right - rect.Left;
  const std::int64_t dstH = rect.Bottom - rect.Top;
  const std::int64_t srcW = sourceRect.Right - sourceRect.Left;
  const std::int64_t srcH = sourceRect.Bottom - sourceRect.Top;
  // Zero or negative sizes in either rect draw nothing; this also keeps the divisions by dstW and
  // dstH below from dividing by zero.
  if (dstW <= 0 || dstH <= 0 || srcW <= 0 || srcH <= 0) return;
  const int x0 = std::max(rect.Left, 0);
  const int x1 = std::min(rect.Right, owner_.Width());
  const int y0 = std::max(rect.Top, 0);
  const int y1 = std::min(rect.Bottom, owner_.Height());
  if (x0 >= x1 || y0 >= y1) return;
  // Byte offset in a source row of the pixel each target column takes, -1
  // for a column that falls outside the source.
  std::vector<std::int64_t> columns(static_cast<std::size_t>(x1 - x0));
  for (int x = x0; x < x1; ++x) {
    // Maps a target column to a source column by truncating division in 64 bits. With dstW 4, srcW
    // 2 and sourceRect.Left 0, offsets 0..3 give source columns 0, 0, 1, 1.
    const std::int64_t sx = sourceRect.Left + (x - rect.Left) * srcW / dstW;
    columns[static_cast<std::size_t>(x - x0)] = sx >= 0 && sx < source.Width() ? sx * 3 : -1;
  }
  // Unscaled columns all inside the source: each row is one block.
  const bool block = srcW == dstW && columns.front() >= 0 && columns.back() >= 0;
  const std::size_t rowBytes = static_cast<std::size_t>(x1 - x0) * 3;
  for (int y = y0; y < y1; ++y) {
    const std::int64_t sy = sourceRect.Top + (y - rect.Top) * srcH / dstH;
    // A target row whose source row falls outside the source keeps its old pixels.
    if (sy < 0 || sy >= source.Height()) continue;
    const std::uint8_t* from = source.ScanLine(static_cast<int>(sy));
    std::uint8_t* to = owner_.ScanLine(y) + static_cast<std::size_t>(x0) * 3;
    if (block) {
      std::memmove(to, from + columns.front(), rowBytes);  // the source may be the owner
      continue;
    }
    for (const std::int64_t offset : columns) {
      // A column marked -1 keeps its old pixel, but the target pointer still moves on by one
      // pixel.
      if (offset >= 0) std::copy_n(from + offset, 3, to);
      to += 3;
    }
  }
}

void TCanvas::DrawText(const std::string& text, const TRect& rect, unsigned flags) {
  if (owner_.Empty() || text.empty()) return;
  // The image wraps the owner's bytes without copying, so the painter draws straight into the
  // bitmap.
  QImage surface(owner_.Bits(), owner_.Width(), owner_.Height(), owner_.BytesPerLine(),
                 QImage::Format_BGR888);
  QPainter painter(&surface);
  const QFont font = CanvasFont(Font);
  painter.setFont(font);
  painter.setPen(ToQColor(Font.Color));
  const QFontMetrics metrics(font);
  QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // CR LF is turned into LF before lone CRs are, so that it makes one line break, not two.
  all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  all.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  int y = rect.Top;
  for (const QString& line : all.split(QLatin1Char('\n'))) {
    const int width = metrics.horizontalAdvance(line);
    int x = rect.Left;
    // Only the low two bits choose the alignment; other bits such as DT_NOCLIP are not read. With
    // rect 0..100 and a width of 40, centring gives x = 30.
    if ((flags & 0x3) == DT_CENTER) x = rect.Left + (rect.Right - rect.Left - width) / 2;
    if ((flags & 0x3) == DT_RIGHT) x = rect.Right - width;
    // y is the line's top edge, and drawText takes a baseline, so the ascent is added.
    painter.drawText(QPoint(x, y + metrics.ascent()), line);
    y += metrics.height();
  }
}

}  // namespace vcl
