// Bitmaps and canvases of the class library, as the program draws with
// them: 24-bit pixel buffers (blue, green, red per pixel, rows top-down,
// each row padded to four bytes as in device-independent bitmaps) with row
// access, text drawn by its top-left corner and stretched drawing that gives
// every target pixel the colour of one source pixel.
//
// A bitmap keeps its allocation when it is made smaller or larger within
// what it has held before, so the shared bitmaps of a batch run touch fresh
// memory only for the largest image. Pixel contents after a size change are
// unspecified: every producer overwrites all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/vcl/graphics/Font.h"

namespace vcl {

class TBitmap;

// The largest picture the program accepts, in pixels. A decoded picture and
// the copies a batch run makes of it (turned, output, preview, the decoder's
// own buffers: about 16 bytes a pixel in all) must fit in half of the
// memory this machine has (physical memory, or the control group's limit
// when that is lower). Loaders refuse to decode anything larger; a bitmap
// refuses to be sized beyond it. Worked out once.
std::int64_t MaxBitmapPixels();

// False when a file of fileBytes bytes cannot hold a picture of `pixels`
// pixels: no compression the program reads packs more than 16384 pixels
// into one byte. Pictures of up to 16 megapixels always pass (they cost
// little to try). Lets a loader refuse a few hundred bytes claiming
// 30000 x 30000 pixels before it allocates anything.
bool PlausiblePixelCount(std::int64_t pixels, std::int64_t fileBytes);

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

enum class TBrushStyle { bsSolid, bsClear };

struct TBrush {
  TBrushStyle Style = TBrushStyle::bsSolid;
  int Color = 0xFFFFFF;  // white
  bool operator==(const TBrush&) const = default;
};

// A pen: the program's own controls keep pens as settings but draw no lines.
enum class TPenStyle { psSolid, psClear };

struct TPen {
  TPenStyle Style = TPenStyle::psSolid;
  int Color = 0;  // black
};

enum class TPixelFormat { pfDevice, pf24bit };

// Flags of DrawText: horizontal alignment (left is 0), no clipping.
constexpr unsigned DT_LEFT = 0x0;
constexpr unsigned DT_CENTER = 0x1;
constexpr unsigned DT_RIGHT = 0x2;
constexpr unsigned DT_NOCLIP = 0x100;

// The drawing surface of one bitmap. Text needs the application object
// (fonts come from the window system's font list).
class TCanvas {
 public:
  explicit TCanvas(TBitmap& owner) : owner_(owner) {}
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TFont Font;
  TBrush Brush;
  int TextFlags = 0;  // kept for the program; drawing is never clipped or opaque

  // Width and height in pixels of text in the current font (the height is
  // the font's ascent plus descent, whatever the text).
  int TextWidth(const std::string& text) const;
  int TextHeight(const std::string& text) const;

  // Draws text (UTF-8) with its top-left corner at (x, y) in Font.Color; a
  // solid brush fills the text's box first, a clear brush leaves the
  // background. Parts outside the bitmap are cut off.
  void TextOut(int x, int y, const std::string& text);

  // Draws source scaled into rect (Right and Bottom exclusive) of the owner,
  // each target pixel taking the colour of the source pixel it falls on; no
  // smoothing. Parts of rect outside the owner are cut off.
  void StretchDraw(const TRect& rect, const TBitmap& source);

  // Fills rect (Right and Bottom exclusive) with Brush.Color, whatever the
  // brush's style; parts outside the bitmap are cut off.
  void FillRect(const TRect& rect);

  // Copies sourceRect of source into rect of the owner, scaled like
  // StretchDraw when the sizes differ (a plain block copy when they match).
  // Parts outside either bitmap are cut off.
  void CopyRect(const TRect& rect, const TBitmap& source, const TRect& sourceRect);

  // The system's formatted text drawing: the lines of text (broken only at
  // its line breaks, never between words) from the top of rect down, each
  // aligned left, centred or right in rect by the DT_ flags, in Font.Color
  // and without a background; drawn beyond rect (as with DT_NOCLIP) but cut
  // off at the bitmap's edges.
  void DrawText(const std::string& text, const TRect& rect, unsigned flags);

 private:
  TBitmap& owner_;
};

class TBitmap {
 public:
  TBitmap();
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ < 1 || height_ < 1; }

  // Negative sizes count as 0. Throws EOutOfResources when the picture would
  // exceed MaxBitmapPixels() or memory cannot be had; the bitmap is then 0 x 0.
  // The pixels keep what the buffer held; the padding at the rows' ends and
  // up to kZeroBehind bytes of the buffer after the last row are zeroed.
  // Adopted pixels (AdoptPixels) are given back at the first SetSize, also to
  // the size the bitmap has: the bitmap gets fresh memory (or none for 0 x 0),
  // so that no later picture is written into the memory object's pages.
  static constexpr std::size_t kZeroBehind = 4096;
  void SetHeight(int height) { SetSize(width_, height); }
  void SetSize(int width, int height);

  // Pixels are always 24 bits.
  TPixelFormat PixelFormat() const { return TPixelFormat::pf24bit; }

  // Row y (0 = top), Width() * 3 bytes of blue, green, red. Throws
  // EInvalidGraphic for a row outside the bitmap.
  std::uint8_t* ScanLine(int y);
  const std::uint8_t* ScanLine(int y) const;
  // Distance in bytes from one row to the next (a multiple of 4).
  int BytesPerLine() const { return stride_; }
  // Row 0; nullptr for an empty bitmap.
  std::uint8_t* Bits() { return Empty() ? nullptr : pixels_.data(); }
  const std::uint8_t* Bits() const { return Empty() ? nullptr : pixels_.data(); }

  TCanvas& Canvas() { return canvas_; }
  const TCanvas& Canvas() const { return canvas_; }

  // Takes the size and pixels of source (its canvas settings stay as they
  // are). Reuses the allocation like SetSize.
  void Assign(const TBitmap& source);

  // Makes the bitmap 0 x 0 and gives its pixel memory back to the system
  // (Capacity() is then 0), for a picture that failed to load.
  void ReleasePixels();

  // Exchanges sizes and pixel buffers with other; canvases stay put.
  void SwapPixels(TBitmap& other) noexcept;

  // Bytes held by the pixel buffer (for tests of the reuse rule).
  std::size_t Capacity() const { return pixels_.size(); }

  // The bytes of memory a picture of width x height takes: its rows as
  // ScanLine lays them out (BytesPerLine() apart, row 0 first) and the
  // kZeroBehind bytes after them. Throws EOutOfResources beyond
  // MaxBitmapPixels(), as SetSize does.
  static std::size_t MemoryFor(int width, int height);

  // Takes the picture of width x height pixels in the memory object fd
  // (laid out as MemoryFor says, MemoryFor(width, height) bytes at least)
  // as its pixels: a private copy-on-write mapping, so that what this
  // bitmap does never reaches fd. The mapping holds the memory object's
  // pages until the next SetSize gives it back (see there). fd must be sealed against writes and
  // resizing (F_SEAL_WRITE, F_SEAL_GROW, F_SEAL_SHRINK), so that nothing
  // done to fd afterwards reaches the bitmap either; the caller keeps fd.
  // Throws EOutOfResources when fd is not such an object or cannot be
  // mapped; the bitmap is then 0 x 0.
  void AdoptPixels(int fd, int width, int height);

 private:
  // A pixel buffer of this process's own: anonymous memory, or a private
  // mapping of a sealed memory object that another process wrote.
  class PixelMemory {
   public:
    PixelMemory() = default;
    ~PixelMemory();
    PixelMemory(PixelMemory&& other) noexcept;
    PixelMemory& operator=(PixelMemory&& other) noexcept;

    // Frees what is held and maps `bytes` bytes (> 0) of fresh memory;
    // false when none can be had, the holder is then empty.
    bool Allocate(std::size_t bytes);
    // Frees what is held and maps `bytes` bytes of the sealed memory object
    // fd privately; false when it cannot be, the holder is then empty.
    bool Adopt(int fd, std::size_t bytes);
    void Release();

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    // True for a mapping made by Adopt.
    bool adopted() const { return adopted_; }

   private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool adopted_ = false;
  };

  // Zeroes the padding at the rows' ends and up to kZeroBehind bytes after
  // the last row.
  void ZeroAllButPixels();

  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  PixelMemory pixels_;
  TCanvas canvas_;
};

}  // namespace vcl
