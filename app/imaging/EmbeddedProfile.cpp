#include "app/imaging/EmbeddedProfile.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

#include "platform/vcl/graphics/IccProfile.h"

namespace imaging {

namespace {

struct InflateEnder {
  void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// Inflates the complete zlib stream of size bytes at data into out; false
// when it is damaged, cut short or inflates to more than kMaxProfileBytes. out
// grows as the stream does, up to one byte past the bound.
bool Inflate(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  std::unique_ptr<z_stream, InflateEnder> end(&stream);
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  constexpr std::size_t kStep = 64 << 10;
  out.clear();
  while (out.size() <= kMaxProfileBytes) {
    const std::size_t done = out.size();
    const std::size_t room = std::min(kStep, kMaxProfileBytes + 1 - done);
    out.resize(done + room);
    stream.next_out = out.data() + done;
    stream.avail_out = static_cast<uInt>(room);
    const int result = inflate(&stream, Z_NO_FLUSH);
    out.resize(done + room - stream.avail_out);
    if (result == Z_STREAM_END) return out.size() <= kMaxProfileBytes;
    if (result != Z_OK) return false;  // damaged, or cut short (Z_BUF_ERROR)
  }
  return false;
}

std::vector<std::uint8_t> Usable(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxProfileBytes) return {};
  const std::size_t length = vcl::UsableRgbProfileLength(data, size);
  return std::vector<std::uint8_t>(data, data + length);
}

}  // namespace

std::vector<std::uint8_t> EmbeddedProfile(const std::vector<std::uint8_t>& bytes,
                                          const ProfilePlace& place) {
  if (place.bytes == 0 || place.offset > bytes.size() ||
      place.bytes > bytes.size() - place.offset) {
    return {};
  }
  const std::uint8_t* data = bytes.data() + place.offset;
  if (!place.compressed) return Usable(data, place.bytes);
  std::vector<std::uint8_t> inflated;
  if (!Inflate(data, place.bytes, inflated)) return {};
  return Usable(inflated.data(), inflated.size());
}

}  // namespace imaging
