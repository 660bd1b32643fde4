// The byte checks every image file passes before it is decoded. The first
// input byte picks the format, the rest is the file. A file that passes
// must claim a sane size, and the bytes the check hands on (a BMP header
// rewritten in memory) must pass the same check again with the same claim.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "app/imaging/ImageChecks.h"

namespace {
const int kFormats[] = {
    imaging::kFormatBmp,   imaging::kFormatIco,  imaging::kFormatJpeg, imaging::kFormatKoala,
    imaging::kFormatIff,   imaging::kFormatPcd,  imaging::kFormatPcx,  imaging::kFormatPng,
    imaging::kFormatTarga, imaging::kFormatTiff, imaging::kFormatPsd,  imaging::kFormatGif,
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int format = kFormats[data[0] % std::size(kFormats)];
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  imaging::FileClaim claim;
  if (!imaging::CheckImageBytes(format, bytes, claim)) return 0;
  if (claim.width < 0 || claim.height < 0) std::abort();

  std::vector<std::uint8_t> again = bytes;
  imaging::FileClaim second;
  if (!imaging::CheckImageBytes(format, again, second)) std::abort();
  if (again != bytes || second.width != claim.width || second.height != claim.height) std::abort();
  return 0;
}
