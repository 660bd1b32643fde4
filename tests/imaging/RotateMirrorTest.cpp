/*
 * Checks RotateMirrorBitmap on tiny bitmaps whose pixels stand for letters. Paint writes each
 * letter into the red channel, with green and blue worked out from it. After the transform, Read
 * turns the bitmap back into rows of letters and checks that the derived channels came through.
 * The first test runs eleven flag values, both with a caller-given scratch bitmap and without one.
 * The second covers one-pixel, single-row, unsupported-flag and empty pictures, and the third
 * checks how buffers are used when one scratch bitmap is reused.
 */
#include <gtest/gtest.h>

#include "app/imaging/RotateMirror.h"
#include "tests/imaging/ImagingFixtures.h"

namespace {

// Pixels named by letters: the red channel holds the letter.
void Paint(vcl::TBitmap& bitmap, int width, const std::string& letters) {
  // Integer division: letters left over past a whole number of rows are not painted; "abcdef" with
  // width 3 gives 2 rows.
  const int height = static_cast<int>(letters.size()) / width;
  bitmap.SetSize(width, height);
  for (int i = 0; i < width * height; ++i) {
    // Casting through unsigned char keeps bytes above 127 in 128..255, so green stays within
    // 0..255.
    const int l = static_cast<unsigned char>(letters[static_cast<std::size_t>(i)]);
    // Pixel i goes to column i % width, row i / width: with width 3, 'e' (i = 4) lands at (1, 1).
    fixtures::SetPixel(bitmap, i % width, i / width, {l, 255 - l, l / 2});
  }
}

// Rows from the top, separated by " / ".
std::string Read(const vcl::TBitmap& bitmap) {
  std::string out;
  for (int y = 0; y < bitmap.Height(); ++y) {
    if (y) out += " / ";
    for (int x = 0; x < bitmap.Width(); ++x) {
      const fixtures::Rgb c = fixtures::PixelAt(bitmap, x, y);
      // Fails if a transform reordered or mixed channels; for 'a' (97) green must be 158 and blue
      // 48.
      EXPECT_EQ(c.g, 255 - c.r);
      EXPECT_EQ(c.b, c.r / 2);
      if (x) out += ' ';
      out += static_cast<char>(c.r);
    }
  }
  return out;
}

}  // namespace

// The source reads "a b c / d e f"; each entry gives the expected rows. Pairs describing the same
// picture must agree, e.g. Rotate180 with MirrorVertical equals MirrorHorizontal.
TEST(RotateMirrorTest, ElevenValuesOnThreeByTwo) {
  struct Case {
    unsigned flags;
    const char* result;
  } cases[] = {
      {RotateLeft90, "c f / b e / a d"},
      {RotateRight90, "d a / e b / f c"},
      {Rotate180, "f e d / c b a"},
      {MirrorHorizontal, "c b a / f e d"},
      {Rotate180 | MirrorVertical, "c b a / f e d"},
      {MirrorVertical, "d e f / a b c"},
      {Rotate180 | MirrorHorizontal, "d e f / a b c"},
      {RotateRight90 | MirrorHorizontal, "a d / b e / c f"},
      {RotateLeft90 | MirrorVertical, "a d / b e / c f"},
      {RotateLeft90 | MirrorHorizontal, "f c / e b / d a"},
      {RotateRight90 | MirrorVertical, "f c / e b / d a"},
  };
  // Shared by every case, so each call must cope with a scratch left at another shape (3x2 or 2x3)
  // by the call before.
  vcl::TBitmap scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    vcl::TBitmap bitmap;
    Paint(bitmap, 3, "abcdef");
    RotateMirrorBitmap(bitmap, c.flags, scratch);
    EXPECT_EQ(Read(bitmap), c.result);
    vcl::TBitmap own;
    Paint(own, 3, "abcdef");
    RotateMirrorBitmap(own, c.flags);  // with a temporary of its own
    EXPECT_EQ(Read(own), c.result);
  }
}

TEST(RotateMirrorTest, SmallAndOddShapes) {
  // On a 1x1 picture every one of these transforms must give back the single pixel.
  for (unsigned flags : {1u, 2u, 4u, 8u, 16u, 9u, 10u, 12u, 17u, 18u, 20u}) {
    vcl::TBitmap one;
    Paint(one, 1, "x");
    RotateMirrorBitmap(one, flags);
    EXPECT_EQ(Read(one), "x") << flags;
  }
  vcl::TBitmap row;
  Paint(row, 4, "wxyz");
  // A 4x1 row turned left becomes a 1x4 column whose top is the old last pixel.
  RotateMirrorBitmap(row, RotateLeft90);
  EXPECT_EQ(Read(row), "z / y / x / w");
  Paint(row, 4, "wxyz");
  RotateMirrorBitmap(row, RotateRight90);
  EXPECT_EQ(Read(row), "w / x / y / z");

  // 0 and values outside the set leave the picture; an empty one stays empty.
  for (unsigned flags : {0u, 3u, 24u, 32u}) {
    // Repainting also resets the size to 4x1, since the rotation above left a 1x4 column.
    Paint(row, 4, "wxyz");
    RotateMirrorBitmap(row, flags);
    EXPECT_EQ(Read(row), "w x y z") << flags;
  }
  vcl::TBitmap empty;
  // An empty bitmap must stay empty rather than pick up a size.
  RotateMirrorBitmap(empty, RotateLeft90);
  EXPECT_TRUE(empty.Empty());
}

TEST(RotateMirrorTest, ScratchIsReusedBetweenPictures) {
  vcl::TBitmap picture, scratch;
  // 300 wide, 200 high; turning it swaps the two sizes.
  fixtures::PaintQuarters(picture, 300, 200);
  RotateMirrorBitmap(picture, RotateLeft90, scratch);
  EXPECT_EQ(picture.Width(), 200);
  EXPECT_EQ(picture.Height(), 300);
  // Turned left: the top-right green quarter is now top left.
  EXPECT_TRUE(fixtures::Near(fixtures::PixelAt(picture, 10, 10), fixtures::kGreen, 0));
  // Both buffers are recorded so the next transform can be checked for reusing them instead of
  // allocating.
  const std::uint8_t* a = picture.Bits();
  const std::uint8_t* b = scratch.Bits();
  // Picture keeps its 200x300 size, and the right turn yields 300x200, the same byte count. Either
  // pairing of the two old buffers is accepted.
  fixtures::PaintQuarters(picture, 200, 300);
  RotateMirrorBitmap(picture, RotateRight90, scratch);
  EXPECT_TRUE((picture.Bits() == a && scratch.Bits() == b) ||
              (picture.Bits() == b && scratch.Bits() == a))
      << "no new buffer for a picture of the same size";
}
