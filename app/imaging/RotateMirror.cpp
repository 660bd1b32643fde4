#include "app/imaging/RotateMirror.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// Where source pixel (x, y) of a W x H picture goes: x' = xx*x + xy*y + x0
// and y' = yx*x + yy*y + y0, with the constants given in terms of W - 1 and
// H - 1.
struct Mapping {
  bool swapsSides;
  int xx, xy, yx, yy;
  // Constant parts: factor of (W - 1) and of (H - 1).
  int x0w, x0h, y0w, y0h;
};

bool MappingFor(unsigned flags, Mapping& m) {
  switch (flags) {
    case 1:  // left: (y, W-1-x)
      m = {true, 0, 1, -1, 0, 0, 0, 1, 0};
      return true;
    case 2:  // right: (H-1-y, x)
      m = {true, 0, -1, 1, 0, 0, 1, 0, 0};
      return true;
    case 4:  // 180: (W-1-x, H-1-y)
      m = {false, -1, 0, 0, -1, 1, 0, 0, 1};
      return true;
    case 8:   // mirror left to right: (W-1-x, y)
    case 20:  // 180, then top to bottom
      m = {false, -1, 0, 0, 1, 1, 0, 0, 0};
      return true;
    case 16:  // mirror top to bottom: (x, H-1-y)
    case 12:  // 180, then left to right
      m = {false, 1, 0, 0, -1, 0, 0, 0, 1};
      return true;
    case 9:   // left, then left to right: (H-1-y, W-1-x)
    case 18:  // right, then top to bottom
      m = {true, 0, -1, -1, 0, 0, 1, 1, 0};
      return true;
    case 10:  // right, then left to right: (y, x)
    case 17:  // left, then top to bottom
      m = {true, 0, 1, 1, 0, 0, 0, 0, 0};
      return true;
    default:
      return false;
  }
}

}  // namespace

bool TurnsSideways(unsigned flags) {
  Mapping m;
  return MappingFor(flags, m) && m.swapsSides;
}

void RotateMirrorBitmap(vcl::TBitmap& bitmap, unsigned flags, vcl::TBitmap& scratch) {
  Mapping m;
  if (!MappingFor(flags, m) || bitmap.Empty()) return;
  const int w = bitmap.Width();
  const int h = bitmap.Height();
  if (m.swapsSides) {
    scratch.SetSize(h, w);
  } else {
    scratch.SetSize(w, h);
  }
  std::uint8_t* base = scratch.Bits();
  const std::ptrdiff_t stride = scratch.BytesPerLine();
  const std::uint8_t* source = bitmap.Bits();
  const std::ptrdiff_t sourceStride = bitmap.BytesPerLine();
  // Where source pixel (0, y) lands, and how far the target moves for one
  // pixel right and one row down in the source.
  const auto target = [&](int y) {
    const int tx = m.xy * y + m.x0w * (w - 1) + m.x0h * (h - 1);
    const int ty = m.yy * y + m.y0w * (w - 1) + m.y0h * (h - 1);
    return base + ty * stride + 3 * static_cast<std::ptrdiff_t>(tx);
  };
  const std::ptrdiff_t stepX = 3 * m.xx + stride * m.yx;
  const std::ptrdiff_t stepY = 3 * m.xy + stride * m.yy;
  // A turn walks the target by columns: a band of source rows at a time
  // keeps both sides in the cache (a phone photo turns several times
  // faster than row by row).
  const int band = m.swapsSides ? 32 : 1;
  for (int y0 = 0; y0 < h; y0 += band) {
    const int y1 = std::min(h, y0 + band);
    std::uint8_t* bandTarget = target(y0);
    for (int x = 0; x < w; ++x, bandTarget += stepX) {
      const std::uint8_t* from = source + y0 * sourceStride + 3 * static_cast<std::ptrdiff_t>(x);
      std::uint8_t* to = bandTarget;
      for (int y = y0; y < y1; ++y, from += sourceStride, to += stepY) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
      }
    }
  }
  bitmap.SwapPixels(scratch);
}

void RotateMirrorBitmap(vcl::TBitmap& bitmap, unsigned flags) {
  vcl::TBitmap scratch;
  RotateMirrorBitmap(bitmap, flags, scratch);
}
