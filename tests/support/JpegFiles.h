// JPEG files for the window tests, written and read back through the
// program's own JPEG object. Header only: the including test links the
// class library.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/vcl/graphics/Graphics.h"
#include "platform/vcl/graphics/Jpeg.h"

// Writes a w x h JPEG of one colour (red 200, green 120, blue 40) to path.
// Throws as TJPEGImage::SaveBitmapToFile does when it cannot be written.
inline void WriteJpeg(const std::string& path, int w, int h) {
  vcl::TBitmap bmp;
  bmp.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = 40;
      row[3 * x + 1] = 120;
      row[3 * x + 2] = 200;
    }
  }
  vcl::TJPEGImage().SaveBitmapToFile(bmp, path);
}

// The width and height of the JPEG file at path, decoded in full. Throws as
// TJPEGImage::LoadFromFile and DecodeInto do when it cannot be read.
inline std::pair<int, int> JpegSize(const std::string& path) {
  vcl::TJPEGImage jpeg;
  vcl::TBitmap bmp;
  jpeg.LoadFromFile(path);
  jpeg.DecodeInto(bmp);
  return {bmp.Width(), bmp.Height()};
}
