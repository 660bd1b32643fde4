// The byte checks every image file passes before it is decoded, and the
// colour profile read from the place they find. The first input byte picks
// the format, the rest is the file. A file that passes must claim a sane
// size (every format but JPEG a known one); the bytes the check hands on
// (a BMP header rewritten in memory) must pass the same check again with
// the same claim; a rewrite that keeps the file's length changes nothing
// before the pixel offset; and the profile is empty or a usable one within
// its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "app/imaging/EmbeddedProfile.h"
#include "app/imaging/ImageChecks.h"
#include "platform/vcl/graphics/IccProfile.h"

namespace {
const int kFormats[] = {
    imaging::kFormatBmp,   imaging::kFormatIco,  imaging::kFormatJpeg, imaging::kFormatKoala,
    imaging::kFormatIff,   imaging::kFormatPcd,  imaging::kFormatPcx,  imaging::kFormatPng,
    imaging::kFormatTarga, imaging::kFormatTiff, imaging::kFormatPsd,  imaging::kFormatGif,
};

bool SamePlace(const imaging::ProfilePlace& a, const imaging::ProfilePlace& b) {
  return a.offset == b.offset && a.bytes == b.bytes && a.compressed == b.compressed;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int format = kFormats[data[0] % std::size(kFormats)];
  const std::vector<std::uint8_t> original(data + 1, data + size);
  std::vector<std::uint8_t> bytes = original;
  imaging::FileClaim claim;
  if (!imaging::CheckImageBytes(format, bytes, claim)) return 0;
  if (claim.width < 0 || claim.height < 0) std::abort();
  if (format != imaging::kFormatJpeg && (claim.width == 0 || claim.height == 0)) std::abort();

  if (format == imaging::kFormatBmp && bytes.size() == original.size()) {
    const std::size_t offBits =
        bytes[10] | (bytes[11] << 8) | (bytes[12] << 16) | (std::size_t{bytes[13]} << 24);
    for (std::size_t i = 0; i < offBits && i < bytes.size(); ++i) {
      if (bytes[i] != original[i]) std::abort();
    }
  }

  std::vector<std::uint8_t> again = bytes;
  imaging::FileClaim second;
  if (!imaging::CheckImageBytes(format, again, second)) std::abort();
  if (again != bytes || second.width != claim.width || second.height != claim.height ||
      !SamePlace(second.profile, claim.profile)) {
    std::abort();
  }

  const std::vector<std::uint8_t> profile = imaging::EmbeddedProfile(bytes, claim.profile);
  if (profile.size() > imaging::kMaxProfileBytes) std::abort();
  if (!profile.empty() &&
      vcl::UsableRgbProfileLength(profile.data(), profile.size()) != profile.size()) {
    std::abort();
  }
  return 0;
}
