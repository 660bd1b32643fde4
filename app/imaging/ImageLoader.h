// The program's readers of image files: FreeImage for every format but
// JPEG, with the format chosen from the file name's extension alone, and
// libjpeg for JPEG files.
//
// Before anything is decoded the file's bytes are checked (see
// ImageChecks.h) and the picture size its header claims is compared with
// what the file can plausibly hold and with vcl::MaxBitmapPixels(), so a
// damaged, cut-short or absurdly large file is refused quickly instead of
// loading as garbage or exhausting memory; a picture the decoder process
// reports or delivers at any other size fails. Pictures come back upright:
// an orientation tag in the file (Orientation.h) is applied.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/graphics/Graphics.h"
#include "platform/vcl/graphics/Jpeg.h"

namespace imaging {

enum class LoadResult {
  kLoaded,    // target holds the picture
  kNoFormat,  // the extension is not in the table; target is 0 x 0
  kFailed,    // the file is missing, unreadable, damaged or not of the
              // format its extension names; target is 0 x 0
  kTooLarge,  // the picture is real but larger than this machine can hold
              // (vcl::MaxBitmapPixels()); target is 0 x 0
};

// FreeImage format code for an extension (dot included, A-Z without case):
// .bmp 0, .jpg/.jpeg 2, .tif/.tiff 18, .gif 25, .png 13, .ico 1, .psd 20,
// .pcd 9, .pcx 10, .tga 17, .lbm 5, .koa 4; -1 for any other extension.
int FormatForExtension(const std::string& extension);

// Picks the decode scale (1, 2, 4 or 8, see TJPEGImage::DecodeInto) for a
// JPEG picture whose full size, upright, is width x height.
using DecodeScaleChoice = std::function<int(int width, int height)>;

// Told the full size (as stored, before any orientation tag is applied) of
// a picture that is about to be decoded; it may wait (for memory).
using SizeKnown = std::function<void(std::int64_t width, std::int64_t height)>;

// Reads the JPEG file at path through jpeg (which keeps the file's
// progressive flag) and gives target its picture, upright: at full size, or
// at the scale chooseScale (when set) picks. scratch (or a bitmap of its own
// when null) takes the old pixels when the picture is turned. whileBusy is
// jpeg's OnProgress meanwhile. kLoaded; kTooLarge when a buffer could not be
// had; kFailed for any other error: a file that cannot be read leaves
// target as it was, one that fails while decoding or turning leaves it
// 0 x 0.
LoadResult LoadJpegSource(vcl::TJPEGImage& jpeg, vcl::TBitmap& target, const std::string& path,
                          vcl::TBitmap* scratch, const std::function<void()>& whileBusy,
                          const DecodeScaleChoice& chooseScale);

}  // namespace imaging

// Reads the file at path (bytes, handed over unchanged) into target, which
// gets the picture's size and pixels (24 bits), upright. JPEG files (".jpeg"
// reaches this reader) are read by a JPEG object of their own, so the
// shared one's progressive flag stays. scratch as for LoadJpegSource.
// whileBusy (when set) is called about every 50 ms while the picture
// decodes, so a window can repaint and take clicks. iccProfile (when set)
// gets the colour profile embedded in the file when it loads (for the
// formats FreeImage reads: an RGB profile of at most 1 MB in a PNG, TIFF or
// PSD file, read from the file's bytes in this process), and is empty
// otherwise. sizeKnown (when set) is told the picture's size once its
// header is read and the size accepted, before its pixels are decoded. A
// JPEG file is decoded at the scale chooseScale (when set) picks, as in
// LoadJpegSource; it is then told the size instead of sizeKnown. The file is
// never changed. Throws the class library's EOutOfResources when target
// cannot be sized.
imaging::LoadResult LoadImageFile(vcl::TBitmap& target, const std::string& path,
                                  const std::string& extension, vcl::TBitmap* scratch = nullptr,
                                  const std::function<void()>& whileBusy = {},
                                  std::vector<unsigned char>* iccProfile = nullptr,
                                  const imaging::SizeKnown& sizeKnown = {},
                                  const imaging::DecodeScaleChoice& chooseScale = {});
