#include "decoder/PictureDecode.h"

#include <FreeImage.h>
#include <dlfcn.h>
#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

namespace decoder {

namespace {

struct DibDeleter {
  void operator()(FIBITMAP* dib) const { FreeImage_Unload(dib); }
};
using Dib = std::unique_ptr<FIBITMAP, DibDeleter>;

struct MemoryDeleter {
  void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};
using Memory = std::unique_ptr<FIMEMORY, MemoryDeleter>;

// libtiff prints dozens of warnings per file to stderr and FreeImage
// installs its own handlers when it starts; libtiff comes with FreeImage,
// hence the lookup at run time.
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

bool KnownFormat(int format) {
  switch (format) {
    case FIF_BMP:
    case FIF_ICO:
    case FIF_KOALA:
    case FIF_LBM:
    case FIF_PCD:
    case FIF_PCX:
    case FIF_PNG:
    case FIF_TARGA:
    case FIF_TIFF:
    case FIF_PSD:
    case FIF_GIF:
      return true;
    default:
      return false;
  }
}

bool WithinLimit(std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
  return width >= 1 && height >= 1 && width <= maxPixels && width * height <= maxPixels;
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

// Keeps size bytes at data as the profile when they are usable and at most
// maxBytes long.
void KeepUsable(const std::uint8_t* data, std::size_t size, std::size_t maxBytes,
                std::vector<std::uint8_t>& profile) {
  if (!data || size == 0 || size > maxBytes) return;
  const std::size_t length = UsableRgbProfileLength(data, size);
  profile.assign(data, data + length);
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

struct InflateEnder {
  void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// Inflates the zlib stream of size bytes at data; false when it is damaged
// or inflates to more than maxBytes.
bool InflateBounded(const std::uint8_t* data, std::size_t size, std::size_t maxBytes,
                    std::vector<std::uint8_t>& out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  std::unique_ptr<z_stream, InflateEnder> end(&stream);
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  constexpr std::size_t kStep = 64 << 10;
  out.clear();
  while (true) {
    const std::size_t done = out.size();
    if (done > maxBytes) return false;
    out.resize(done + kStep);
    stream.next_out = out.data() + done;
    stream.avail_out = static_cast<uInt>(kStep);
    const int result = inflate(&stream, Z_NO_FLUSH);
    out.resize(done + kStep - stream.avail_out);
    if (result == Z_STREAM_END) return out.size() <= maxBytes;
    if (result != Z_OK) return false;  // damaged, or cut short (Z_BUF_ERROR)
  }
}

// The profile of a PNG file's iCCP chunk (before its pixel data): its name
// of 1 to 79 bytes, a zero byte, compression method 0 and the zlib stream.
// This program's FreeImage does not hand it out.
void TakePngProfile(const std::uint8_t* bytes, std::size_t size, std::size_t maxBytes,
                    std::vector<std::uint8_t>& profile) {
  constexpr std::size_t kSignature = 8;
  std::size_t at = kSignature;
  while (size - at >= 12) {
    const std::size_t length = BigEndian32(bytes + at);
    const std::uint8_t* type = bytes + at + 4;
    const std::uint8_t* data = bytes + at + 8;
    if (length > size - at - 12) return;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return;
    if (std::memcmp(type, "iCCP", 4) == 0) {
      const auto* nul =
          static_cast<const std::uint8_t*>(std::memchr(data, 0, std::min<std::size_t>(length, 80)));
      if (!nul || nul == data || static_cast<std::size_t>(nul - data) + 2 > length || nul[1] != 0) {
        return;
      }
      const std::size_t skip = static_cast<std::size_t>(nul - data) + 2;
      std::vector<std::uint8_t> inflated;
      if (InflateBounded(data + skip, length - skip, maxBytes, inflated)) {
        KeepUsable(inflated.data(), inflated.size(), maxBytes, profile);
      }
      return;
    }
    at += 12 + length;
  }
}

// The picture's embedded profile, or nothing when it is unusable or longer
// than maxBytes.
void TakeProfile(FREE_IMAGE_FORMAT fif, FIBITMAP* dib, const std::uint8_t* bytes, std::size_t size,
                 std::size_t maxBytes, std::vector<std::uint8_t>& profile) {
  if (fif == FIF_PNG) {
    TakePngProfile(bytes, size, maxBytes, profile);
    return;
  }
  const FIICCPROFILE* icc = FreeImage_GetICCProfile(dib);
  if (!icc || icc->size <= 0) return;
  KeepUsable(static_cast<const std::uint8_t*>(icc->data), static_cast<std::size_t>(icc->size),
             maxBytes, profile);
}

}  // namespace

void StartFreeImage() {
  static const bool started = [] {
    FreeImage_Initialise(FALSE);
    SilenceTiff();
    return true;
  }();
  (void)started;
}

bool DecodePicture(int format, const std::uint8_t* bytes, std::size_t size, std::int64_t maxPixels,
                   const RowsFor& rowsFor, const BeforePixels& beforePixels,
                   std::vector<std::uint8_t>* profile, std::size_t maxProfileBytes) {
  if (profile) profile->clear();
  if (!KnownFormat(format) || size == 0 || size > 0x7FFFFFFF) return false;
  const auto fif = static_cast<FREE_IMAGE_FORMAT>(format);
  if (fif == FIF_TIFF) SilenceTiff();
  // FreeImage only reads from a memory stream it did not allocate.
  Memory memory(FreeImage_OpenMemory(const_cast<BYTE*>(bytes), static_cast<DWORD>(size)));
  if (!memory) return false;
  std::int64_t width = 0;
  std::int64_t height = 0;
  if (FreeImage_FIFSupportsNoPixels(fif)) {
    Dib header(FreeImage_LoadFromMemory(fif, memory.get(), FIF_LOAD_NOPIXELS));
    if (!header) return false;
    width = FreeImage_GetWidth(header.get());
    height = FreeImage_GetHeight(header.get());
    FreeImage_SeekMemory(memory.get(), 0, SEEK_SET);
  }
  if (beforePixels && !beforePixels(width, height)) return false;
  if (width != 0 && !WithinLimit(width, height, maxPixels)) return false;
  Dib dib(FreeImage_LoadFromMemory(fif, memory.get(), 0));
  if (!dib || !FreeImage_HasPixels(dib.get())) return false;
  if (!WithinLimit(FreeImage_GetWidth(dib.get()), FreeImage_GetHeight(dib.get()), maxPixels)) {
    return false;
  }
  if (profile) TakeProfile(fif, dib.get(), bytes, size, maxProfileBytes, *profile);
  dib = ToTrueColour(std::move(dib));
  if (!dib) return false;

  width = FreeImage_GetWidth(dib.get());
  height = FreeImage_GetHeight(dib.get());
  std::uint8_t* rows = rowsFor(static_cast<int>(width), static_cast<int>(height));
  if (!rows) return false;
  const std::size_t stride = RowBytes(static_cast<int>(width));
  const bool alpha = FreeImage_GetBPP(dib.get()) == 32;
  for (int y = 0; y < height; ++y) {
    // FreeImage's row 0 is the bottom row. Pixels are blue, green, red (and
    // alpha, dropped) in memory, as in the target.
    const BYTE* from = FreeImage_GetScanLine(dib.get(), height - 1 - y);
    std::uint8_t* to = rows + stride * static_cast<std::size_t>(y);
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
  return true;
}

void WarmUpFreeImage() {
  Dib picture(FreeImage_Allocate(4, 4, 24));
  if (!picture) return;
  Dib palette(FreeImage_ConvertTo8Bits(picture.get()));
  for (FREE_IMAGE_FORMAT fif : {FIF_PNG, FIF_TIFF, FIF_GIF, FIF_BMP, FIF_TARGA, FIF_PSD}) {
    FIBITMAP* source = fif == FIF_GIF ? palette.get() : picture.get();
    if (!source) continue;
    Memory memory(FreeImage_OpenMemory());
    if (!memory || !FreeImage_SaveToMemory(fif, source, memory.get(), 0)) continue;
    BYTE* data = nullptr;
    DWORD size = 0;
    if (!FreeImage_AcquireMemory(memory.get(), &data, &size)) continue;
    DecodePicture(fif, data, size, 16, [](int width, int height) -> std::uint8_t* {
      static std::uint8_t rows[64];
      return RowBytes(width) * static_cast<std::size_t>(height) <= sizeof rows ? rows : nullptr;
    });
  }
}

}  // namespace decoder
