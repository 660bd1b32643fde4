#include "app/imaging/ImageResize.h"

#include <atomic>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "platform/vcl/SysUtils.h"

namespace imaging {

namespace {

std::atomic<int> threadsWithScalers{0};

// Three colour planes (green, blue, red, as libswscale's GBRP gives them),
// each row `stride` bytes, in one buffer aligned for the scaler's vector
// code, with room behind every plane for the scaler's reads past a row's
// end. Kept between calls, so only the largest picture touches fresh memory.
class Planes {
 public:
  void Size(int width, int height) {
    stride_ = (width + 63) / 64 * 64;
    plane_ = static_cast<std::size_t>(stride_) * height + 256;
    if (buffer_.size() < 3 * plane_ + 64) buffer_.resize(3 * plane_ + 64);
    const auto address = reinterpret_cast<std::uintptr_t>(buffer_.data());
    base_ = buffer_.data() + (64 - address % 64) % 64;
  }
  std::uint8_t* Plane(int i) { return base_ + plane_ * i; }
  int Stride() const { return stride_; }

  // Joins the planes into bitmap's pixels (bitmap already sized).
  void Join(vcl::TBitmap& bitmap) {
    for (int y = 0; y < bitmap.Height(); ++y) {
      std::uint8_t* out = bitmap.ScanLine(y);
      const std::uint8_t* g = Plane(0) + static_cast<std::size_t>(stride_) * y;
      const std::uint8_t* b = Plane(1) + static_cast<std::size_t>(stride_) * y;
      const std::uint8_t* r = Plane(2) + static_cast<std::size_t>(stride_) * y;
      for (int x = 0; x < bitmap.Width(); ++x, out += 3) {
        out[0] = b[x];
        out[1] = g[x];
        out[2] = r[x];
      }
    }
  }

 private:
  std::vector<std::uint8_t> buffer_;
  std::uint8_t* base_ = nullptr;
  std::size_t plane_ = 0;
  int stride_ = 0;
};

// Filter set-ups kept for the next calls: a run resizes every picture to
// the copy's size and the copy to the thumbnail's, mostly at a few pairs of
// sizes, and a set-up (the Lanczos weights) costs 5 to 15 ms.
class Scaler {
 public:
  Scaler() {
    av_log_set_level(AV_LOG_ERROR);  // no notes on stderr
    ++threadsWithScalers;
  }
  ~Scaler() {
    for (Entry& entry : entries_) sws_freeContext(entry.context);
    --threadsWithScalers;
  }
  Scaler(const Scaler&) = delete;
  Scaler& operator=(const Scaler&) = delete;

  // Packed blue, green, red in, planar RGB out (filtered as luma and
  // chroma in between: libswscale's way for packed RGB sources).
  SwsContext* For(int sourceWidth, int sourceHeight, int width, int height) {
    const int sizes[4] = {sourceWidth, sourceHeight, width, height};
    ++clock_;
    Entry* oldest = &entries_[0];
    for (Entry& entry : entries_) {
      if (entry.context && std::memcmp(sizes, entry.sizes, sizeof sizes) == 0) {
        entry.used = clock_;
        return entry.context;
      }
      if (entry.used < oldest->used) oldest = &entry;
    }
    sws_freeContext(oldest->context);
    oldest->context =
        sws_getContext(sourceWidth, sourceHeight, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_GBRP,
                       SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    std::memcpy(oldest->sizes, sizes, sizeof sizes);
    oldest->used = clock_;
    return oldest->context;
  }

  Planes out;

 private:
  struct Entry {
    SwsContext* context = nullptr;
    int sizes[4] = {};
    unsigned long long used = 0;
  };
  Entry entries_[8];
  unsigned long long clock_ = 0;
};

// One per thread: the batch resizes on several threads at once.
Scaler& TheScaler() {
  thread_local Scaler scaler;
  return scaler;
}

}  // namespace

int ThreadsKeepingResizeBuffers() { return threadsWithScalers.load(); }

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
  Scaler& scaler = TheScaler();
  SwsContext* context = scaler.For(source.Width(), source.Height(), width, height);
  if (!context) throw vcl::EOutOfResources("Bildfilter kann nicht eingerichtet werden");
  // The scaler reads a little beyond the end of a row: for every row but
  // the last that is the next row; behind the last row it must find zeros,
  // so the result never depends on what else the buffer holds (a bitmap's
  // buffer has them). A source whose buffer ends too close behind its last
  // row is read from a copy with zeros behind it.
  constexpr std::size_t kSlack = 256;
  const std::size_t used = static_cast<std::size_t>(source.BytesPerLine()) * source.Height();
  const std::uint8_t* input = source.Bits();
  std::vector<std::uint8_t> padded;
  if (source.Capacity() < used + kSlack) {
    padded.resize(used + kSlack);
    std::memcpy(padded.data(), source.Bits(), used);
    input = padded.data();
  }
  scaler.out.Size(width, height);
  const std::uint8_t* const in[4] = {input, nullptr, nullptr, nullptr};
  const int inStride[4] = {source.BytesPerLine(), 0, 0, 0};
  std::uint8_t* const out[4] = {scaler.out.Plane(0), scaler.out.Plane(1), scaler.out.Plane(2),
                                nullptr};
  const int outStride[4] = {scaler.out.Stride(), scaler.out.Stride(), scaler.out.Stride(), 0};
  sws_scale(context, in, inStride, 0, source.Height(), out, outStride);
  scaler.out.Join(target);
}

int DecodeScale(int sourceWidth, int sourceHeight, int width, int height) {
  // target x scale x needed <= source, with needed as a fraction.
  struct Step {
    int scale, numerator, denominator;
  };
  const long long w = width < 1 ? 1 : width;
  const long long h = height < 1 ? 1 : height;
  for (const Step step : {Step{8, 3, 2}, Step{4, 3, 2}, Step{2, 5, 4}}) {
    const long long times = static_cast<long long>(step.scale) * step.numerator;
    if (w * times <= step.denominator * static_cast<long long>(sourceWidth) &&
        h * times <= step.denominator * static_cast<long long>(sourceHeight)) {
      return step.scale;
    }
  }
  return 1;
}

}  // namespace imaging
