#include "app/imaging/ImageLoader.h"

#include <sys/stat.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "app/imaging/EmbeddedProfile.h"
#include "app/imaging/ImageChecks.h"
#include "app/imaging/ImageRules.h"
#include "app/imaging/Orientation.h"
#include "app/imaging/RotateMirror.h"
#include "decoder/DecoderClient.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/WinFiles.h"

namespace imaging {

namespace {

struct ExtensionRow {
  const char* extension;
  int format;
};

constexpr ExtensionRow kExtensions[] = {
    {".bmp", kFormatBmp},   {".jpg", kFormatJpeg},  {".jpeg", kFormatJpeg}, {".tif", kFormatTiff},
    {".tiff", kFormatTiff}, {".gif", kFormatGif},   {".png", kFormatPng},   {".ico", kFormatIco},
    {".psd", kFormatPsd},   {".pcd", kFormatPcd},   {".pcx", kFormatPcx},   {".tga", kFormatTarga},
    {".lbm", kFormatIff},   {".koa", kFormatKoala},
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
  struct stat st;
  if (!file || fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size > 0x7FFFFFFF) return false;  // beyond FreeImage's memory streams
  try {
    bytes.resize(static_cast<std::size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

// The verdict on a picture of width x height pixels in a file of fileBytes
// bytes: kLoaded when it may be decoded.
LoadResult SizeVerdict(std::int64_t width, std::int64_t height, std::size_t fileBytes) {
  // Sides beyond 32 bits are no picture (and their product would overflow).
  constexpr std::int64_t kMaxSide = std::numeric_limits<std::int32_t>::max();
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
      !vcl::PlausiblePixelCount(width * height, static_cast<std::int64_t>(fileBytes))) {
    return LoadResult::kFailed;
  }
  if (width * height > vcl::MaxBitmapPixels()) return LoadResult::kTooLarge;
  return LoadResult::kLoaded;
}

// The decoder process of this thread, started on first use and kept for
// the next file; ended when the thread (or the program) ends. Threads that
// load pictures at the same time each have their own.
decoder::DecoderClient& Decoder() {
  thread_local decoder::DecoderClient client(decoder::DecoderPath());
  return client;
}

// Turns target upright, with scratch or a bitmap of its own.
void Upright(vcl::TBitmap& target, int orientation, vcl::TBitmap* scratch) {
  const unsigned flags = OrientationFlags(orientation);
  if (scratch) {
    RotateMirrorBitmap(target, flags, *scratch);
  } else {
    RotateMirrorBitmap(target, flags);
  }
}

// LoadJpegSource without the progress hook; throws what
// TJPEGImage::LoadFromFile and DecodeInto throw.
void LoadJpegFile(vcl::TJPEGImage& jpeg, vcl::TBitmap& target, const std::string& path,
                  vcl::TBitmap* scratch, const DecodeScaleChoice& chooseScale) {
  jpeg.LoadFromFile(path);
  const int orientation = ExifOrientation(jpeg.ExifData());
  int scale = 1;
  if (chooseScale) {
    const bool sideways = TurnsSideways(OrientationFlags(orientation));
    scale = sideways ? chooseScale(jpeg.Height(), jpeg.Width())
                     : chooseScale(jpeg.Width(), jpeg.Height());
  }
  jpeg.DecodeInto(target, scale);
  if (orientation == 1) return;
  try {
    Upright(target, orientation, scratch);
  } catch (...) {
    target.SetSize(0, 0);
    throw;
  }
}

}  // namespace

LoadResult LoadJpegSource(vcl::TJPEGImage& jpeg, vcl::TBitmap& target, const std::string& path,
                          vcl::TBitmap* scratch, const std::function<void()>& whileBusy,
                          const DecodeScaleChoice& chooseScale) {
  struct Hook {
    vcl::TJPEGImage& jpeg;
    ~Hook() { jpeg.OnProgress = nullptr; }
  } hook{jpeg};
  jpeg.OnProgress = whileBusy;
  try {
    LoadJpegFile(jpeg, target, path, scratch, chooseScale);
    return LoadResult::kLoaded;
  } catch (const vcl::EOutOfResources&) {
    return LoadResult::kTooLarge;
  } catch (const vcl::Exception&) {
    return LoadResult::kFailed;
  }
}

int FormatForExtension(const std::string& extension) {
  const std::string lowered = win::AsciiLower(extension);
  for (const ExtensionRow& row : kExtensions) {
    if (lowered == row.extension) return row.format;
  }
  return -1;
}

}  // namespace imaging

imaging::LoadResult LoadImageFile(vcl::TBitmap& target, const std::string& path,
                                  const std::string& extension, vcl::TBitmap* scratch,
                                  const std::function<void()>& whileBusy,
                                  std::vector<unsigned char>* iccProfile,
                                  const imaging::SizeKnown& sizeKnown,
                                  const imaging::DecodeScaleChoice& chooseScale) {
  using namespace imaging;
  if (iccProfile) iccProfile->clear();
  const int format = FormatForExtension(extension);
  if (format < 0) {
    target.SetSize(0, 0);
    return LoadResult::kNoFormat;
  }
  target.SetSize(0, 0);
  if (format == kFormatJpeg) {
    vcl::TJPEGImage jpeg;
    DecodeScaleChoice scale = chooseScale;
    if (!scale && sizeKnown) {
      scale = [&](int, int) {  // upright sides; sizeKnown wants them as stored
        sizeKnown(jpeg.Width(), jpeg.Height());
        return 1;
      };
    }
    const LoadResult result = LoadJpegSource(jpeg, target, path, scratch, whileBusy, scale);
    if (result == LoadResult::kLoaded && iccProfile) *iccProfile = jpeg.IccProfile();
    return result;
  }
  std::vector<std::uint8_t> bytes;
  FileClaim claim;
  if (!ReadWholeFile(path, bytes) || !CheckImageBytes(format, bytes, claim)) {
    return LoadResult::kFailed;
  }
  // FreeImage runs in the decoder process. The picture's size is what the
  // file's header says, read here: it is judged and reserved by, and the
  // decoder's header read and its decoded picture must come to exactly
  // that size, or the file fails.
  const LoadResult verdict = SizeVerdict(claim.width, claim.height, bytes.size());
  if (verdict != LoadResult::kLoaded) return verdict;
  const auto claimed = [&](std::int64_t width, std::int64_t height) {
    return width == claim.width && height == claim.height;
  };
  decoder::DecodeLimits limits;
  limits.maxPixels = vcl::MaxBitmapPixels();
  limits.knownWidth = claim.width;
  limits.knownHeight = claim.height;
  limits.acceptSize = [&](std::int64_t width, std::int64_t height) {
    if (!claimed(width, height)) return false;
    if (sizeKnown) sizeKnown(width, height);
    return true;
  };
  const int orientation = FileOrientation(format, bytes.data(), bytes.size());
  decoder::SealedPixels pixels;
  const decoder::DecodeResult decoded = Decoder().Decode(
      format, bytes.data(), bytes.size(), limits,
      [&](int width, int height) -> std::size_t {
        return claimed(width, height) ? vcl::TBitmap::MemoryFor(width, height) : 0;
      },
      pixels, whileBusy);
  if (decoded != decoder::DecodeResult::kDecoded) {
    return decoded == decoder::DecodeResult::kTooLarge ? LoadResult::kTooLarge
                                                       : LoadResult::kFailed;
  }
  target.AdoptPixels(pixels.fd(), pixels.width(), pixels.height());
  Upright(target, orientation, scratch);
  if (iccProfile) *iccProfile = EmbeddedProfile(bytes, claim.profile);
  return LoadResult::kLoaded;
}
