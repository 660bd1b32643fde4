#include "app/imaging/ImageResize.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "platform/vcl/SysUtils.h"

namespace imaging {

namespace {

// The filter set-up for the last pair of sizes, kept for the next call (a
// batch run resizes many pictures of the same sizes). Freed at exit.
class ScalerCache {
 public:
  ~ScalerCache() { sws_freeContext(context_); }
  SwsContext* For(int sourceWidth, int sourceHeight, int width, int height) {
    const int sizes[4] = {sourceWidth, sourceHeight, width, height};
    if (context_ && std::memcmp(sizes, sizes_, sizeof sizes) == 0) return context_;
    sws_freeContext(context_);
    // Full chroma in and out: the scaler works on the colours of every pixel,
    // not on horizontally halved chroma. Accurate rounding keeps flat areas
    // at their exact value.
    constexpr int kFlags = SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP |
                           SWS_ACCURATE_RND | SWS_BITEXACT;
    context_ = sws_getContext(sourceWidth, sourceHeight, AV_PIX_FMT_BGR24, width, height,
                              AV_PIX_FMT_BGR24, kFlags, nullptr, nullptr, nullptr);
    std::memcpy(sizes_, sizes, sizeof sizes);
    return context_;
  }
  // Buffers of at least `bytes` bytes, aligned to 64 bytes, kept between
  // calls so that only the largest picture touches fresh memory.
  std::uint8_t* Output(std::size_t bytes) { return Aligned(output_, bytes); }
  std::uint8_t* Input(std::size_t bytes) { return Aligned(input_, bytes); }

 private:
  static std::uint8_t* Aligned(std::vector<std::uint8_t>& buffer, std::size_t bytes) {
    if (buffer.size() < bytes + 64) buffer.resize(bytes + 64);
    const auto address = reinterpret_cast<std::uintptr_t>(buffer.data());
    return buffer.data() + (64 - address % 64) % 64;
  }

  SwsContext* context_ = nullptr;
  int sizes_[4] = {};
  std::vector<std::uint8_t> output_;
  std::vector<std::uint8_t> input_;
};

ScalerCache& Cache() {
  static ScalerCache cache;
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_ERROR);  // no notes about unaligned rows on stderr
    return true;
  }();
  (void)quiet;
  return cache;
}

}  // namespace

void ResizeInto(const vcl::TBitmap& source, vcl::TBitmap& target, int width, int height) {
  target.SetSize(width, height);
  if (target.Empty()) return;
  if (source.Empty()) {
    std::memset(target.Bits(), 0, static_cast<std::size_t>(target.BytesPerLine()) * height);
    return;
  }
  if (source.Width() == width && source.Height() == height) {
    for (int y = 0; y < height; ++y) {
      std::memcpy(target.ScanLine(y), source.ScanLine(y), static_cast<std::size_t>(width) * 3);
    }
    return;
  }
  SwsContext* context = Cache().For(source.Width(), source.Height(), width, height);
  if (!context) throw vcl::EOutOfResources("Bildfilter kann nicht eingerichtet werden");
  // The scaler's vector code reads a little beyond the end of a row and
  // writes in aligned blocks. A source whose last row ends too close to the
  // end of its memory pages is read from a padded copy; the result is made
  // in an aligned buffer of the cache's and copied row by row.
  constexpr std::size_t kPage = 4096, kSlack = 256;
  const std::size_t used = static_cast<std::size_t>(source.BytesPerLine()) * source.Height();
  const std::uint8_t* input = source.Bits();
  if ((source.Capacity() + kPage - 1) / kPage * kPage < used + kSlack) {
    std::uint8_t* copy = Cache().Input(used + kSlack);
    std::memcpy(copy, source.Bits(), used);
    input = copy;
  }
  const int outStride = (width * 3 + 63) / 64 * 64;
  std::uint8_t* const result =
      Cache().Output(static_cast<std::size_t>(outStride) * height + kSlack);
  const std::uint8_t* const in[4] = {input, nullptr, nullptr, nullptr};
  const int inStride[4] = {source.BytesPerLine(), 0, 0, 0};
  std::uint8_t* const out[4] = {result, nullptr, nullptr, nullptr};
  const int outStrides[4] = {outStride, 0, 0, 0};
  sws_scale(context, in, inStride, 0, source.Height(), out, outStrides);
  for (int y = 0; y < height; ++y) {
    std::memcpy(target.ScanLine(y), result + static_cast<std::size_t>(outStride) * y,
                static_cast<std::size_t>(width) * 3);
  }
}

int DecodeScale(int sourceWidth, int sourceHeight, int width, int height) {
  const long long w = width < 1 ? 1 : width;
  const long long h = height < 1 ? 1 : height;
  for (const int scale : {8, 4, 2}) {
    if (w * scale <= sourceWidth && h * scale <= sourceHeight) return scale;
  }
  return 1;
}

}  // namespace imaging
