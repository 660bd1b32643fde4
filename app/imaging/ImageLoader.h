// The program's reader for image files other than the JPEG files that the
// shared JPEG object reads: FreeImage, with the format chosen from the file
// name's extension alone.
//
// Before anything is decoded the file's bytes are checked (see
// ImageChecks.h) and the picture size it claims is compared with
// vcl::kMaxBitmapPixels, so a damaged, cut-short or absurdly large file is
// refused quickly instead of loading as garbage or exhausting memory.
#pragma once

#include <string>

#include "platform/vcl/graphics/Graphics.h"

namespace imaging {

enum class LoadResult {
  kLoaded,    // target holds the picture
  kNoFormat,  // the extension is not in the table; target is 0 x 0
  kFailed,    // the file is missing, unreadable, damaged, not of the format
              // its extension names, or too large; target is 0 x 0
};

// FreeImage format code for an extension (dot included, A-Z without case):
// .bmp 0, .jpg/.jpeg 2, .tif/.tiff 18, .gif 25, .png 13, .ico 1, .psd 20,
// .pcd 9, .pcx 10, .tga 17, .lbm 5, .koa 4; -1 for any other extension.
int FormatForExtension(const std::string& extension);

}  // namespace imaging

// Reads the file at path (UTF-8, handed over unchanged) into target, which
// gets the picture's size and pixels (24 bits). The file is never changed.
// Throws the class library's EOutOfResources when target cannot be sized.
imaging::LoadResult LoadImageFile(vcl::TBitmap& target, const std::string& path,
                                  const std::string& extension);
