#include "app/imaging/ImageLoader.h"

#include <FreeImage.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/imaging/ImageChecks.h"
#include "app/imaging/Orientation.h"
#include "platform/vcl/SysUtils.h"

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

bool EqualsAZ(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

struct DibDeleter {
  void operator()(FIBITMAP* dib) const { FreeImage_Unload(dib); }
};
using Dib = std::unique_ptr<FIBITMAP, DibDeleter>;

struct MemoryDeleter {
  void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};
using Memory = std::unique_ptr<FIMEMORY, MemoryDeleter>;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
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

// libtiff prints dozens of warnings per file to stderr; FreeImage installs
// its own handlers when it starts, so they are switched off before every
// TIFF read. libtiff comes with FreeImage, hence the lookup at run time.
void SilenceTiff() {
  using Handler = void (*)(const char*, const char*, va_list);
  using Setter = Handler (*)(Handler);
  static const Setter setWarning =
      reinterpret_cast<Setter>(dlsym(RTLD_DEFAULT, "TIFFSetWarningHandler"));
  static const Setter setError =
      reinterpret_cast<Setter>(dlsym(RTLD_DEFAULT, "TIFFSetErrorHandler"));
  if (setWarning) setWarning(nullptr);
  if (setError) setError(nullptr);
}

// FreeImage's picture as 24 or 32 bits per pixel (standard bitmap type).
Dib ToTrueColour(Dib dib) {
  if (FreeImage_GetImageType(dib.get()) != FIT_BITMAP) {
    dib.reset(FreeImage_ConvertToType(dib.get(), FIT_BITMAP, TRUE));
    if (!dib) return dib;
  }
  const unsigned bpp = FreeImage_GetBPP(dib.get());
  if (bpp != 24 && bpp != 32) dib.reset(FreeImage_ConvertTo24Bits(dib.get()));
  return dib;
}

// Turns target upright, with scratch or a bitmap of its own.
void Upright(vcl::TBitmap& target, int orientation, vcl::TBitmap* scratch) {
  if (OrientationFlags(orientation) == 0) return;
  vcl::TBitmap own;
  ApplyOrientation(target, orientation, scratch ? *scratch : own);
}

}  // namespace

void LoadJpegFile(vcl::TJPEGImage& jpeg, vcl::TBitmap& target, const std::string& path,
                  vcl::TBitmap* scratch) {
  jpeg.LoadFromFile(path);
  jpeg.DecodeInto(target);
  const std::vector<unsigned char>& exif = jpeg.ExifData();
  constexpr std::size_t kSignature = 6;  // "Exif\0\0"
  if (exif.size() <= kSignature) return;
  try {
    Upright(target, TiffOrientation(exif.data() + kSignature, exif.size() - kSignature), scratch);
  } catch (...) {
    target.SetSize(0, 0);
    throw;
  }
}

int FormatForExtension(const std::string& extension) {
  for (const ExtensionRow& row : kExtensions) {
    if (EqualsAZ(extension, row.extension)) return row.format;
  }
  return -1;
}

}  // namespace imaging

imaging::LoadResult LoadImageFile(vcl::TBitmap& target, const std::string& path,
                                  const std::string& extension, vcl::TBitmap* scratch) {
  using namespace imaging;
  const int format = FormatForExtension(extension);
  if (format < 0) {
    target.SetSize(0, 0);
    return LoadResult::kNoFormat;
  }
  target.SetSize(0, 0);
  if (format == kFormatJpeg) {
    vcl::TJPEGImage jpeg;
    try {
      LoadJpegFile(jpeg, target, path, scratch);
    } catch (const vcl::EOutOfResources&) {
      return LoadResult::kTooLarge;
    } catch (const vcl::Exception&) {
      return LoadResult::kFailed;
    }
    return LoadResult::kLoaded;
  }
  std::vector<std::uint8_t> bytes;
  FileClaim claim;
  if (!ReadWholeFile(path, bytes) || !CheckImageBytes(format, bytes, claim)) {
    return LoadResult::kFailed;
  }
  const auto fif = static_cast<FREE_IMAGE_FORMAT>(format);
  if (fif == FIF_TIFF) SilenceTiff();
  Memory memory(FreeImage_OpenMemory(bytes.data(), static_cast<DWORD>(bytes.size())));
  if (!memory) return LoadResult::kFailed;
  if (FreeImage_FIFSupportsNoPixels(fif)) {
    Dib header(FreeImage_LoadFromMemory(fif, memory.get(), FIF_LOAD_NOPIXELS));
    if (!header) return LoadResult::kFailed;
    claim.width = std::max<std::int64_t>(claim.width, FreeImage_GetWidth(header.get()));
    claim.height = std::max<std::int64_t>(claim.height, FreeImage_GetHeight(header.get()));
    FreeImage_SeekMemory(memory.get(), 0, SEEK_SET);
  }
  if (claim.width < 1 || claim.height < 1 ||
      !vcl::PlausiblePixelCount(claim.width * claim.height,
                                static_cast<std::int64_t>(bytes.size()))) {
    return LoadResult::kFailed;
  }
  if (claim.width * claim.height > vcl::MaxBitmapPixels()) return LoadResult::kTooLarge;
  const int orientation = FileOrientation(format, bytes.data(), bytes.size());
  Dib dib(FreeImage_LoadFromMemory(fif, memory.get(), 0));
  if (!dib || !FreeImage_HasPixels(dib.get())) return LoadResult::kFailed;
  dib = ToTrueColour(std::move(dib));
  if (!dib) return LoadResult::kFailed;

  const int width = static_cast<int>(FreeImage_GetWidth(dib.get()));
  const int height = static_cast<int>(FreeImage_GetHeight(dib.get()));
  if (width < 1 || height < 1) return LoadResult::kFailed;
  target.SetSize(width, height);
  const bool alpha = FreeImage_GetBPP(dib.get()) == 32;
  for (int y = 0; y < height; ++y) {
    // FreeImage's row 0 is the bottom row. Pixels are blue, green, red
    // (and alpha, dropped) in memory, as in the bitmap.
    const BYTE* from = FreeImage_GetScanLine(dib.get(), height - 1 - y);
    std::uint8_t* to = target.ScanLine(y);
    if (!alpha) {
      std::memcpy(to, from, static_cast<std::size_t>(width) * 3);
      continue;
    }
    for (int x = 0; x < width; ++x, from += 4, to += 3) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
  }
  dib.reset();
  Upright(target, orientation, scratch);
  return LoadResult::kLoaded;
}
