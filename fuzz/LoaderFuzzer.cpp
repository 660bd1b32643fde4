// The loader as the batch and the preview use it: the first input byte
// picks the file name's extension, the rest is the file. JPEG files decode
// in this process through libjpeg (with the orientation tag applied); every
// other format goes through the byte checks to the sandboxed decoder
// process. Whatever the bytes, the loader must answer in bounded time with
// a picture of a sane size or an empty target, and never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "app/imaging/ImageLoader.h"
#include "app/imaging/ImagePipeline.h"
#include "fuzz/FuzzTempDir.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/vcl/graphics/Jpeg.h"

namespace {
const char* const kExtensions[] = {".bmp", ".jpg", ".jpeg", ".tif", ".gif", ".png", ".ico",
                                   ".psd", ".pcd", ".pcx", ".tga", ".lbm", ".koa"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string extension = kExtensions[data[0] % std::size(kExtensions)];
  const std::string path = fuzz::WriteTempFile("input" + extension, data + 1, size - 1);
  static vcl::TJPEGImage jpeg;
  static vcl::TBitmap target, scratch;
  const imaging::SourceLoad result =
      imaging::LoadSourcePicture(path, extension, jpeg, target, scratch);
  if (result == imaging::SourceLoad::kLoaded) {
    if (target.Empty()) std::abort();
    if (static_cast<std::int64_t>(target.Width()) * target.Height() > vcl::MaxBitmapPixels()) {
      std::abort();
    }
  } else if (result != imaging::SourceLoad::kInvalidJpeg && !target.Empty()) {
    std::abort();  // a failed load leaves the target empty (a ".jpg" keeps what it held)
  }
  return 0;
}
