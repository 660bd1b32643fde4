/*
 * Tests that the imaging code reads a TIFF orientation tag and that JPEG and TIFF photos load
 * upright. Put16 and Put32 append integers in either byte order, and the file builders use them to
 * write TIFF and Exif bytes by hand. TiffWithOrientation builds a bare TIFF structure, WithExif
 * splices it into a JPEG, and TiffFile writes a whole uncompressed RGB TIFF. kUpright gives, for
 * each tag value, what the 64 x 32 quarters picture should look like, and ExpectUpright checks a
 * loaded bitmap against one of its rows.
 */
#include "app/imaging/Orientation.h"

#include <gtest/gtest.h>

#include <string>

#include "app/imaging/ImageChecks.h"
#include "app/imaging/ImageLoader.h"
#include "app/imaging/ImagePipeline.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TempDir.h"

namespace {

using fixtures::Rgb;

// The high byte is taken as v >> 8 with no mask, so callers keep v below 65536.
void Put16(std::string& s, unsigned v, bool little) {
  if (little) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  } else {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v & 0xFF);
  }
}
// Splits v into 16-bit halves; little-endian writes the low half first, so 8 becomes bytes 08 00
// 00 00.
void Put32(std::string& s, unsigned v, bool little) {
  if (little) {
    Put16(s, v & 0xFFFF, true);
    Put16(s, v >> 16, true);
  } else {
    Put16(s, v >> 16, false);
    Put16(s, v & 0xFFFF, false);
  }
}

// A TIFF structure holding one directory entry: the orientation tag.
std::string TiffWithOrientation(int orientation, bool little) {
  std::string s = little ? "II" : "MM";
  Put16(s, 42, little);
  // The first directory starts at offset 8, right after the byte-order mark, the 42 and this
  // offset.
  Put32(s, 8, little);
  Put16(s, 1, little);
  Put16(s, 0x0112, little);
  Put16(s, 3, little);  // SHORT
  // A count of 1 SHORT fits in the entry's 4-byte value field, so the value is written inline,
  // followed by two padding bytes.
  Put32(s, 1, little);
  Put16(s, static_cast<unsigned>(orientation), little);
  Put16(s, 0, little);
  // A next-directory offset of 0 ends the chain, giving 26 bytes in all: 8 of header, 2 of count,
  // 12 of entry and 4 of offset.
  Put32(s, 0, little);
  return s;
}

// jpeg with an Exif APP1 segment right after its start marker.
std::string WithExif(const std::string& jpeg, const std::string& tiff) {
  // The length is given explicitly because the two NULs would end a plain C-string constructor at
  // four characters.
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  std::string segment = "\xFF\xE1";
  // The big-endian segment length counts its own two bytes and the payload, but not the FF E1
  // marker.
  Put16(segment, static_cast<unsigned>(payload.size() + 2), false);
  // The segment goes right after the first two bytes (the start-of-image marker).
  return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

// An uncompressed 24-bit TIFF file of bitmap, with an orientation tag
// unless orientation is 0.
std::string TiffFile(const vcl::TBitmap& bitmap, int orientation) {
  const bool le = true;
  const unsigned w = static_cast<unsigned>(bitmap.Width());
  const unsigned h = static_cast<unsigned>(bitmap.Height());
  struct Entry {
    unsigned tag, type, count, value;
  };
  std::vector<Entry> entries = {
      {256, 3, 1, w}, {257, 3, 1, h},  {258, 3, 3, 0 /* bits: offset below */},
      {259, 3, 1, 1}, {262, 3, 1, 2},  {273, 4, 1, 0 /* strip offset */},
      {277, 3, 1, 3}, {278, 3, 1, h},  {279, 4, 1, w * h * 3},
  };
  // Index 6 is just after tag 273, so tag 274 still lands in ascending tag order.
  if (orientation) entries.insert(entries.begin() + 6, {274, 3, 1, unsigned(orientation)});
  // This is the count, 12 bytes per entry and the next offset; with the tag present that is 2 +
  // 120 + 4 = 126, so bitsAt is 134 and pixelsAt is 140, after three 2-byte bit depths.
  const unsigned ifdSize = 2 + 12 * static_cast<unsigned>(entries.size()) + 4;
  const unsigned bitsAt = 8 + ifdSize;
  const unsigned pixelsAt = bitsAt + 6;
  std::string s = "II";
  Put16(s, 42, le);
  Put32(s, 8, le);
  Put16(s, static_cast<unsigned>(entries.size()), le);
  // Each entry is copied, so patching the two placeholder offsets leaves the vector as it was.
  for (Entry e : entries) {
    if (e.tag == 258) e.value = bitsAt;
    if (e.tag == 273) e.value = pixelsAt;
    Put16(s, e.tag, le);
    Put16(s, e.type, le);
    Put32(s, e.count, le);
    // A single SHORT sits in the first two bytes of the value field; anything else, including the
    // offset of the three-SHORT bit depths, is written as 32 bits.
    if (e.type == 3 && e.count == 1) {
      Put16(s, e.value, le);
      Put16(s, 0, le);
    } else {
      Put32(s, e.value, le);
    }
  }
  Put32(s, 0, le);
  // These are the three 8-bit samples per pixel that entry 258 points at.
  for (int i = 0; i < 3; ++i) Put16(s, 8, le);
  // The pixels are written as one strip of h rows, top row first, with red, green and blue bytes
  // per pixel.
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      const Rgb c = fixtures::PixelAt(bitmap, static_cast<int>(x), static_cast<int>(y));
      s += static_cast<char>(c.r);
      s += static_cast<char>(c.g);
      s += static_cast<char>(c.b);
    }
  }
  return s;
}

struct Upright {
  int orientation;
  int width, height;  // of the upright picture, stored 64 x 32
  Rgb topLeft, topRight, bottomLeft, bottomRight;
};

// Stored pixels: the quarters pattern, red top left, green top right, blue
// bottom left, white bottom right. What a viewer that honours the tag shows:
const Upright kUpright[] = {
    {1, 64, 32, fixtures::kRed, fixtures::kGreen, fixtures::kBlue, fixtures::kWhite},
    {2, 64, 32, fixtures::kGreen, fixtures::kRed, fixtures::kWhite, fixtures::kBlue},
    {3, 64, 32, fixtures::kWhite, fixtures::kBlue, fixtures::kGreen, fixtures::kRed},
    {4, 64, 32, fixtures::kBlue, fixtures::kWhite, fixtures::kRed, fixtures::kGreen},
    {5, 32, 64, fixtures::kRed, fixtures::kBlue, fixtures::kGreen, fixtures::kWhite},
    {6, 32, 64, fixtures::kBlue, fixtures::kRed, fixtures::kWhite, fixtures::kGreen},
    {7, 32, 64, fixtures::kWhite, fixtures::kGreen, fixtures::kBlue, fixtures::kRed},
    {8, 32, 64, fixtures::kGreen, fixtures::kWhite, fixtures::kRed, fixtures::kBlue},
};

// Each quarter's mean is taken 2 pixels in from the edges and the centre lines, so JPEG blur where
// colours meet does not skew it.
void ExpectUpright(const vcl::TBitmap& b, const Upright& u, int tolerance) {
  ASSERT_EQ(b.Width(), u.width);
  ASSERT_EQ(b.Height(), u.height);
  const int w = b.Width(), h = b.Height();
  const Rgb seen[] = {
      fixtures::MeanColour(b, 2, 2, w / 2 - 2, h / 2 - 2),
      fixtures::MeanColour(b, w / 2 + 2, 2, w - 2, h / 2 - 2),
      fixtures::MeanColour(b, 2, h / 2 + 2, w / 2 - 2, h - 2),
      fixtures::MeanColour(b, w / 2 + 2, h / 2 + 2, w - 2, h - 2),
  };
  const Rgb want[] = {u.topLeft, u.topRight, u.bottomLeft, u.bottomRight};
  const char* names[] = {"top left", "top right", "bottom left", "bottom right"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(fixtures::Near(seen[i], want[i], tolerance))
        << names[i] << ": " << fixtures::ToString(seen[i]);
  }
}

TEST(OrientationTest, ReadsTheTagFromTiffStructuresOfEitherByteOrder) {
  // Every tag value is written in both byte orders and must read back unchanged.
  for (int value = 1; value <= 8; ++value) {
    for (bool little : {true, false}) {
      const std::string tiff = TiffWithOrientation(value, little);
      const auto* data = reinterpret_cast<const std::uint8_t*>(tiff.data());
      EXPECT_EQ(imaging::TiffOrientation(data, tiff.size()), value) << value << little;
    }
  }
  struct Case {
    const char* name;
    std::string bytes;
  } bad[] = {
      {"empty", ""},
      {"not tiff", "hello, world, this is text"},
      {"value 0", TiffWithOrientation(0, true)},
      {"value 9", TiffWithOrientation(9, true)},
      {"cut in the entry", TiffWithOrientation(6, true).substr(0, 16)},
      {"directory past the end", std::string("II*\0\xFF\xFF\xFF\x7F", 8)},
  };
  for (const Case& c : bad) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    // Each unreadable or out-of-range input falls back to 1, the upright value.
    EXPECT_EQ(imaging::TiffOrientation(data, c.bytes.size()), 1) << c.name;
  }
}

// Every orientation value, through the ".jpg" path (the shared JPEG object)
// and the ".jpeg" path (the loader), turns the picture upright; the size the
// rest of the batch sees is the upright size.
TEST(OrientationTest, JpegPhotosComeOutUpright) {
  TempDir dir;
  vcl::TBitmap stored;
  fixtures::PaintQuarters(stored, 64, 32);
  vcl::TJPEGImage writer;
  writer.SetCompressionQuality(95);
  writer.SaveBitmapToFile(stored, dir / "plain.jpg");
  const std::string plain = ReadFileBytes(dir / "plain.jpg");
  for (const Upright& u : kUpright) {
    SCOPED_TRACE(u.orientation);
    // Odd tag values get a little-endian Exif block and even ones big-endian, so both byte orders
    // go through the loader.
    const std::string bytes = WithExif(plain, TiffWithOrientation(u.orientation, u.orientation % 2));
    for (const char* extension : {".jpg", ".JPG", ".jpeg"}) {
      SCOPED_TRACE(extension);
      const std::string path = dir / (std::string("photo") + extension);
      WriteFileBytes(path, bytes);
      vcl::TJPEGImage jpeg;
      vcl::TBitmap target, scratch;
      ASSERT_EQ(imaging::LoadSourcePicture(path, extension, jpeg, target, scratch),
                imaging::SourceLoad::kLoaded);
      // A tolerance of 12 allows for the lossy quality-95 encoding.
      ExpectUpright(target, u, 12);
    }
  }
  // No tag at all: the stored pixels as they are.
  vcl::TJPEGImage jpeg;
  vcl::TBitmap target, scratch;
  ASSERT_EQ(imaging::LoadSourcePicture(dir / "plain.jpg", ".jpg", jpeg, target, scratch),
            imaging::SourceLoad::kLoaded);
  ExpectUpright(target, kUpright[0], 12);
}

TEST(OrientationTest, TiffPhotosComeOutUpright) {
  TempDir dir;
  vcl::TBitmap stored;
  fixtures::PaintQuarters(stored, 64, 32);
  for (const Upright& u : kUpright) {
    SCOPED_TRACE(u.orientation);
    WriteFileBytes(dir / "photo.tif", TiffFile(stored, u.orientation));
    vcl::TBitmap target;
    ASSERT_EQ(LoadImageFile(target, dir / "photo.tif", ".tif"), imaging::LoadResult::kLoaded);
    // The TIFF is uncompressed, so the quarter colours must match exactly.
    ExpectUpright(target, u, 0);
  }
  WriteFileBytes(dir / "untagged.tif", TiffFile(stored, 0));
  vcl::TBitmap target;
  ASSERT_EQ(LoadImageFile(target, dir / "untagged.tif", ".tif"), imaging::LoadResult::kLoaded);
  ExpectUpright(target, kUpright[0], 0);
}

}  // namespace
