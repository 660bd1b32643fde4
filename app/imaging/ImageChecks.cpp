#include "app/imaging/ImageChecks.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace imaging {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Le16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint32_t Be16(const Bytes& b, std::size_t at) { return (b[at] << 8) | b[at + 1]; }
std::uint32_t Be32(const Bytes& b, std::size_t at) {
  return (static_cast<std::uint32_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) |
         b[at + 3];
}
void PutLe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// FreeImage refuses an RLE8 picture whose last row ends with an end-of-line
// code (as ImageMagick and others write it) before the end-of-bitmap code.
// That end of line ends the picture: it becomes an end of bitmap, which
// means the same there.
void EndRle8AtLastRow(Bytes& b, std::size_t at, std::int64_t height) {
  std::int64_t row = 0;
  while (at + 1 < b.size()) {
    const std::uint8_t count = b[at];
    const std::uint8_t code = b[at + 1];
    if (count != 0) {  // a run of one colour
      at += 2;
    } else if (code == 0) {  // end of line
      if (++row == height) {
        b[at + 1] = 1;
        return;
      }
      at += 2;
    } else if (code == 1) {  // end of bitmap
      return;
    } else if (code == 2) {  // move right and down
      if (at + 3 >= b.size()) return;
      row += b[at + 3];
      at += 4;
    } else {  // code pixels as they are, padded to two bytes
      at += 2 + code + (code & 1);
    }
  }
}

// BMP: an OS/2 1.x header or a 40-byte info header (after rewriting newer
// ones; FreeImage reads no other kind), pixel data that starts after the
// headers and fits the file.
bool CheckBmp(Bytes& b, FileClaim& claim) {
  if (b.size() < 18 || b[0] != 'B' || b[1] != 'M') return false;
  std::uint32_t headerSize = Le32(b, 14);
  std::uint32_t offBits = Le32(b, 10);
  if (headerSize == 12) {  // OS/2 1.x: FreeImage reads it as it is
    if (b.size() < 26) return false;
    claim.width = Le16(b, 18);
    claim.height = Le16(b, 20);
    return claim.width > 0 && claim.height > 0;
  }
  if (headerSize < 40 || b.size() < 14 + static_cast<std::size_t>(headerSize)) return false;
  const std::uint32_t compression = Le32(b, 30);
  if (headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
    // The colour masks sit right after the first 40 bytes in every variant;
    // keep them when the pixels need them and drop the rest of the header.
    std::uint32_t keep = 40;
    if (compression == 3) keep += 12;
    if (compression == 6) keep += 16;
    keep = std::min(keep, headerSize);
    if (offBits < 14 + headerSize) return false;
    const std::uint32_t gap = headerSize - keep;
    b.erase(b.begin() + 14 + keep, b.begin() + 14 + headerSize);
    PutLe32(b, 14, 40);
    PutLe32(b, 10, offBits - gap);
    PutLe32(b, 2, static_cast<std::uint32_t>(b.size()));
    offBits -= gap;
  } else if (headerSize != 40) {
    return false;
  }
  // An offset inside the headers would let the rewrite below change them.
  constexpr std::uint32_t kHeadersEnd = 14 + 40;
  if (offBits < kHeadersEnd || offBits > b.size()) return false;
  const std::int64_t width = static_cast<std::int32_t>(Le32(b, 18));
  std::int64_t height = static_cast<std::int32_t>(Le32(b, 22));
  if (height < 0) height = -height;
  const std::uint32_t bpp = Le16(b, 28);
  const std::uint32_t sizeImage = Le32(b, 34);
  if (width <= 0 || height <= 0 || bpp == 0) return false;
  claim.width = width;
  claim.height = height;
  std::int64_t need = 0;
  if (compression == 0 || compression == 3 || compression == 6) {
    // Whole rows: a claimed size can pass what 64 bits hold, so the rows
    // are counted against the bytes there are before multiplying.
    const std::int64_t rowBytes = (width * bpp + 31) / 32 * 4;
    if (height > (static_cast<std::int64_t>(b.size()) - offBits) / rowBytes) return false;
    need = rowBytes * height;
  } else if (compression == 1 || compression == 2) {
    need = std::max<std::int64_t>(sizeImage, 1);
    if (compression == 1) EndRle8AtLastRow(b, offBits, height);
  }
  return static_cast<std::int64_t>(offBits) + need <= static_cast<std::int64_t>(b.size());
}

// PNG: the header chunk comes first, as libpng needs it. The colour profile
// is the first iCCP chunk before the pixel data: a name of 1 to 79 bytes, a
// zero byte, compression method 0 and the zlib stream.
bool CheckPng(const Bytes& b, FileClaim& claim) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() < 33 || std::memcmp(b.data(), kSignature, 8) != 0 || Be32(b, 8) != 13 ||
      std::memcmp(b.data() + 12, "IHDR", 4) != 0) {
    return false;
  }
  claim.width = Be32(b, 16);
  claim.height = Be32(b, 20);
  for (std::size_t at = 8; b.size() - at >= 12;) {
    const std::size_t length = Be32(b, at);
    if (length > b.size() - at - 12) break;
    const std::uint8_t* type = b.data() + at + 4;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "iCCP", 4) == 0) {
      const std::uint8_t* data = type + 4;
      const auto* nul =
          static_cast<const std::uint8_t*>(std::memchr(data, 0, std::min<std::size_t>(length, 80)));
      if (nul && nul != data) {
        const std::size_t skip = static_cast<std::size_t>(nul - data) + 2;
        if (skip <= length && nul[1] == 0) claim.profile = {at + 8 + skip, length - skip, true};
      }
      break;
    }
    at += 12 + length;
  }
  return claim.width > 0 && claim.height > 0;
}

// TIFF and BigTIFF: the sides and the colour profile (tag 34675) from the
// first directory, the picture FreeImage decodes. The directory lies inside
// the file; the first of a repeated tag counts.
bool CheckTiff(const Bytes& b, FileClaim& claim) {
  const std::size_t size = b.size();
  if (size < 16) return false;
  const bool little = b[0] == 'I' && b[1] == 'I';
  if (!little && !(b[0] == 'M' && b[1] == 'M')) return false;
  // An unsigned value of n bytes at `at`; at + n lies inside the file.
  auto get = [&](std::size_t at, std::size_t n) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
      value |= std::uint64_t{b[at + (little ? i : n - 1 - i)]} << (8 * i);
    }
    return value;
  };
  const std::uint64_t version = get(2, 2);
  const bool big = version == 43;
  if (version != 42 && !(big && get(4, 2) == 8 && get(6, 2) == 0)) return false;
  const std::size_t countBytes = big ? 8 : 2;
  const std::size_t offsetBytes = big ? 8 : 4;
  const std::size_t entryBytes = big ? 20 : 12;
  const std::uint64_t directory = big ? get(8, 8) : get(4, 4);
  if (directory > size || size - directory < countBytes) return false;
  const std::uint64_t entries = get(static_cast<std::size_t>(directory), countBytes);
  const std::size_t first = static_cast<std::size_t>(directory) + countBytes;
  if (entries > (size - first) / entryBytes) return false;
  bool seen[3] = {};  // width, height, profile
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t at = first + i * entryBytes;
    const std::uint64_t tag = get(at, 2);
    const std::uint64_t type = get(at + 2, 2);
    const std::uint64_t count = get(at + 4, offsetBytes);
    const std::size_t field = at + 4 + offsetBytes;
    if (tag == 256 || tag == 257) {
      if (std::exchange(seen[tag - 256], true) || count != 1) continue;
      std::int64_t& side = tag == 256 ? claim.width : claim.height;
      if (type == 1) side = static_cast<std::int64_t>(get(field, 1));  // BYTE
      if (type == 3) side = static_cast<std::int64_t>(get(field, 2));  // SHORT
      if (type == 4) side = static_cast<std::int64_t>(get(field, 4));  // LONG
      if (type == 16 && big) {                                         // LONG8
        side = static_cast<std::int64_t>(std::min<std::uint64_t>(get(field, 8), INT64_MAX));
      }
    } else if (tag == 34675 && !std::exchange(seen[2], true) && (type == 1 || type == 7)) {
      // BYTE or UNDEFINED values: in the field when they fit there.
      const std::uint64_t where = count <= offsetBytes ? field : get(field, offsetBytes);
      if (where <= size && count <= size - where) {
        claim.profile = {static_cast<std::size_t>(where), static_cast<std::size_t>(count), false};
      }
    }
  }
  return claim.width > 0 && claim.height > 0;
}

// ICO: the directory and every image it lists lie inside the file. FreeImage
// decodes the first image, at the size its own header gives (a bitmap's
// height counts its mask too).
bool CheckIco(const Bytes& b, FileClaim& claim) {
  if (b.size() < 6 || Le16(b, 0) != 0 || (Le16(b, 2) != 1 && Le16(b, 2) != 2)) return false;
  const std::size_t count = Le16(b, 4);
  if (count == 0 || 6 + 16 * count > b.size()) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    const std::uint64_t bytes = Le32(b, entry + 8);
    const std::uint64_t offset = Le32(b, entry + 12);
    if (bytes == 0 || offset < 6 + 16 * count || offset + bytes > b.size()) return false;
    // An image is a PNG file or a bitmap header with a positive size (FreeImage
    // writes past its buffers for a negative width).
    const std::size_t at = static_cast<std::size_t>(offset);
    if (bytes >= 8 && std::memcmp(b.data() + at, "\x89PNG", 4) == 0) {
      if (i == 0 && bytes >= 24 && std::memcmp(b.data() + at + 12, "IHDR", 4) == 0) {
        claim.width = Be32(b, at + 16);
        claim.height = Be32(b, at + 20);
      }
      continue;
    }
    if (bytes < 40 || Le32(b, at) < 40 || static_cast<std::int32_t>(Le32(b, at + 4)) <= 0 ||
        static_cast<std::int32_t>(Le32(b, at + 8)) <= 0) {
      return false;
    }
    if (i == 0) {
      claim.width = static_cast<std::int32_t>(Le32(b, at + 4));
      claim.height = static_cast<std::int32_t>(Le32(b, at + 8)) / 2;
    }
  }
  return claim.width > 0 && claim.height > 0;
}

// TGA: enough pixel data for the claimed size, compressed or not.
bool CheckTga(const Bytes& b, FileClaim& claim) {
  if (b.size() < 18) return false;
  const std::uint32_t type = b[2];
  const bool rle = type == 9 || type == 10 || type == 11;
  if (!rle && type != 1 && type != 2 && type != 3) return false;
  const std::int64_t width = Le16(b, 12);
  const std::int64_t height = Le16(b, 14);
  const std::int64_t pixelBytes = (b[16] + 7) / 8;
  if (width == 0 || height == 0 || pixelBytes == 0) return false;
  // Colour-mapped pictures need their colour map, which must fit the 256
  // entries of an 8-bit palette (FreeImage writes past it otherwise).
  const bool mapped = type == 1 || type == 9;
  if (mapped && (b[1] != 1 || Le16(b, 5) == 0)) return false;
  if (mapped && b[16] == 8 && Le16(b, 3) + Le16(b, 5) > 256) return false;
  claim.width = width;
  claim.height = height;
  std::int64_t pos = 18 + b[0];
  if (b[1] != 0) pos += static_cast<std::int64_t>(Le16(b, 5)) * ((b[7] + 7) / 8);
  const std::int64_t size = static_cast<std::int64_t>(b.size());
  const std::int64_t pixels = width * height;
  if (!rle) return pos + pixels * pixelBytes <= size;
  for (std::int64_t done = 0; done < pixels;) {
    if (pos >= size) return false;
    const std::uint8_t packet = b[static_cast<std::size_t>(pos++)];
    const std::int64_t count = (packet & 0x7F) + 1;
    pos += (packet & 0x80) ? pixelBytes : count * pixelBytes;
    done += count;
  }
  return pos <= size;
}

// PCX: the run-length data covers every plane of every row; 256-colour files
// end with their 769-byte palette.
bool CheckPcx(const Bytes& b, FileClaim& claim) {
  if (b.size() < 128 || b[0] != 0x0A) return false;
  const std::int64_t width = static_cast<std::int64_t>(Le16(b, 8)) - Le16(b, 4) + 1;
  const std::int64_t height = static_cast<std::int64_t>(Le16(b, 10)) - Le16(b, 6) + 1;
  const std::int64_t planes = b[65];
  const std::int64_t bytesPerLine = Le16(b, 66);
  if (width <= 0 || height <= 0 || planes == 0 || bytesPerLine == 0) return false;
  // Every plane's line holds the whole width.
  if (bytesPerLine * 8 < width * b[3]) return false;
  claim.width = width;
  claim.height = height;
  const std::int64_t total = planes * bytesPerLine * height;
  const std::int64_t size = static_cast<std::int64_t>(b.size());
  std::int64_t pos = 128;
  if (b[2] == 1) {
    for (std::int64_t done = 0; done < total;) {
      if (pos >= size) return false;
      const std::uint8_t c = b[static_cast<std::size_t>(pos++)];
      if ((c & 0xC0) == 0xC0) {
        if (pos >= size) return false;
        ++pos;
        done += c & 0x3F;
      } else {
        ++done;
      }
    }
  } else {
    pos += total;
  }
  if (b[3] == 8 && planes == 1) pos += 769;
  return pos <= size;
}

// GIF: FreeImage decodes the first image at its own size, whatever the
// logical screen's.
bool CheckGif(const Bytes& b, FileClaim& claim) {
  if (b.size() < 13 || std::memcmp(b.data(), "GIF8", 4) != 0) return false;
  std::size_t pos = 13;
  if (b[10] & 0x80) pos += 3u << ((b[10] & 7) + 1);
  while (pos < b.size()) {
    const std::uint8_t block = b[pos];
    if (block == 0x2C) {
      if (pos + 10 > b.size()) return false;
      claim.width = Le16(b, pos + 5);
      claim.height = Le16(b, pos + 7);
      return claim.width > 0 && claim.height > 0;
    }
    if (block != 0x21) return false;
    pos += 2;
    while (true) {
      if (pos >= b.size()) return false;
      const std::size_t n = b[pos];
      pos += 1 + n;
      if (n == 0) break;
    }
  }
  return false;
}

// IFF/LBM: the FORM lies inside the file, its chunks tile it exactly and a
// bitmap header of at least 20 bytes comes before the body.
bool CheckIff(const Bytes& b, FileClaim& claim) {
  if (b.size() < 12 || std::memcmp(b.data(), "FORM", 4) != 0) return false;
  if (std::memcmp(b.data() + 8, "ILBM", 4) != 0 && std::memcmp(b.data() + 8, "PBM ", 4) != 0) {
    return false;
  }
  const std::uint64_t end = 8 + static_cast<std::uint64_t>(Be32(b, 4));
  if (end > b.size()) return false;
  bool header = false;
  bool body = false;
  std::uint64_t pos = 12;
  while (pos + 8 <= end) {
    const std::uint64_t size = Be32(b, pos + 4);
    if (pos + 8 + size > end) return false;
    if (std::memcmp(b.data() + pos, "BMHD", 4) == 0) {
      if (size < 20) return false;
      header = true;
      claim.width = Be16(b, pos + 8);
      claim.height = Be16(b, pos + 10);
    } else if (std::memcmp(b.data() + pos, "BODY", 4) == 0) {
      if (!header) return false;
      body = true;
    }
    pos += 8 + size + (size & 1);
  }
  // The last chunk's pad byte may lie outside the FORM.
  return header && body && (pos == end || pos == end + 1) && claim.width > 0 && claim.height > 0;
}

// PSD: the header, then the colour data, the image resources and the layer
// section, each with its length, chained inside the file; the resources
// tile their section. FreeImage's reader trusts the resource lengths (a
// thumbnail resource claiming 4 GB keeps it busy for half a minute), and
// its reader of the embedded thumbnail stalls on malformed ones. The
// program never uses that thumbnail: its resources are renamed in memory
// to an id every reader passes over. Resource 1039 holds the colour profile.
bool CheckPsd(Bytes& b, FileClaim& claim) {
  if (b.size() < 26 || Be32(b, 0) != 0x38425053 /* 8BPS */ || Be16(b, 4) != 1) return false;
  claim.height = Be32(b, 14);
  claim.width = Be32(b, 18);
  const std::uint64_t size = b.size();
  std::uint64_t pos = 26;
  const auto section = [&](std::uint64_t& start, std::uint64_t& end) {
    if (pos + 4 > size) return false;
    start = pos + 4;
    end = start + Be32(b, static_cast<std::size_t>(pos));
    if (end > size) return false;
    pos = end;
    return true;
  };
  std::uint64_t start = 0, end = 0;
  if (!section(start, end)) return false;  // colour mode data
  if (!section(start, end)) return false;  // image resources
  for (std::uint64_t at = start; at < end;) {
    if (at + 7 > end) return false;
    const std::uint32_t id = Be16(b, static_cast<std::size_t>(at + 4));
    if (id == 0x0409 || id == 0x040C) {            // thumbnail (Photoshop 4, and 5 and later)
      b[static_cast<std::size_t>(at + 4)] = 0x0F;  // 4000: a plug-in's resource
      b[static_cast<std::size_t>(at + 5)] = 0xA0;
    }
    const std::uint64_t nameLength = b[static_cast<std::size_t>(at + 6)];
    const std::uint64_t sizeAt = at + 6 + ((1 + nameLength + 1) & ~std::uint64_t{1});
    if (sizeAt + 4 > end) return false;
    const std::uint64_t dataSize = Be32(b, static_cast<std::size_t>(sizeAt));
    if (id == 0x040F && claim.profile.bytes == 0 && sizeAt + 4 + dataSize <= end) {
      claim.profile = {static_cast<std::size_t>(sizeAt + 4), static_cast<std::size_t>(dataSize),
                       false};
    }
    at = sizeAt + 4 + dataSize + (dataSize & 1);
    if (at > end + 1) return false;  // the last pad byte may be left out
  }
  if (!section(start, end)) return false;  // layers and masks
  if (pos + 2 > size) return false;        // the picture's compression
  return claim.width > 0 && claim.height > 0;
}

}  // namespace

bool CheckImageBytes(int format, std::vector<std::uint8_t>& bytes, FileClaim& claim) {
  claim = FileClaim{};
  switch (format) {
    case kFormatBmp:
      return CheckBmp(bytes, claim);
    case kFormatIco:
      return CheckIco(bytes, claim);
    case kFormatTarga:
      return CheckTga(bytes, claim);
    case kFormatPcx:
      return CheckPcx(bytes, claim);
    case kFormatGif:
      return CheckGif(bytes, claim);
    case kFormatIff:
      return CheckIff(bytes, claim);
    case kFormatPsd:
      return CheckPsd(bytes, claim);
    case kFormatPng:
      return CheckPng(bytes, claim);
    case kFormatTiff:
      return CheckTiff(bytes, claim);
    case kFormatKoala:
      // Load address, 8000 bytes bitmap, 1000 + 1000 colour bytes and the
      // background: with or without the two address bytes.
      claim.width = 320;
      claim.height = 200;
      return bytes.size() == 10003 || bytes.size() == 10001;
    case kFormatPcd:
      // The base picture (768 x 512, luminance and half chrominance) starts
      // at 0x30000.
      claim.width = 768;
      claim.height = 512;
      return bytes.size() >= 0x30000 + 768 * 512 * 3 / 2;
    default:
      return !bytes.empty();
  }
}

}  // namespace imaging
