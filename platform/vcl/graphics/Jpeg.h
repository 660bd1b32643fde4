// The class library's JPEG image, on libjpeg. One object serves a whole
// program run: it reads JPEG files and hands their pictures to bitmaps, and
// it writes bitmaps as JFIF files. Its quality stays set until changed; its
// progressive flag is taken over from the last file it read and decides
// whether what it writes is progressive.
//
// What it writes: the encoder's defaults, the floating-point DCT, the
// quality with baseline quantisation tables forced, YCbCr with luminance
// sampled 2 x 2 against 1 x 1 chrominance, the standard Huffman tables, and
// progressive scans exactly when the progressive flag is set.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/graphics/Graphics.h"

namespace win {
class FolderHandle;
}

namespace vcl {

class TJPEGImage {
 public:
  TJPEGImage() = default;
  TJPEGImage(const TJPEGImage&) = delete;
  TJPEGImage& operator=(const TJPEGImage&) = delete;

  int CompressionQuality() const { return quality_; }
  void SetCompressionQuality(int quality) { quality_ = quality; }

  bool ProgressiveEncoding() const { return progressive_; }
  void SetProgressiveEncoding(bool progressive) { progressive_ = progressive; }

  // Size of the file read last; 0 x 0 before the first successful read.
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Reads a JPEG file and checks its header. On success the progressive
  // flag becomes that file's. Throws EFOpenError when the file cannot be
  // read, EInvalidGraphic when it is not a JPEG file, claims more pixels
  // than its size can hold (PlausiblePixelCount) or is larger than 2 GB,
  // EOutOfResources when the picture is larger than MaxBitmapPixels() or
  // there is no memory to read the file; the object then holds no picture
  // and the flag is kept.
  // The file itself is never changed.
  void LoadFromFile(const std::string& path);

  // The payload of the first APP1 segment of the file read last that holds
  // Exif data, from its "Exif\0\0" signature on; empty when there is none.
  const std::vector<unsigned char>& ExifData() const { return exif_; }

  // The colour profile (ICC) embedded in the file read last, joined from its
  // APP2 segments, when it describes RGB pixels as the decoded picture holds
  // them; empty when there is none, it is damaged, or it is the profile of
  // another colour space. A grey or CMYK file's own profile is used by
  // DecodeInto to turn its samples into sRGB colours instead.
  const std::vector<unsigned char>& IccProfile() const { return iccProfile_; }

  // Decodes the picture read last into target at full size, or with scale
  // 2, 4 or 8 at that fraction of it (libjpeg's scaled inverse DCT, far
  // cheaper than a full decode; sides rounded up; any other scale counts
  // as 1). CMYK is read as inverted inks (as Adobe writes it); a grey or
  // CMYK file's own profile, where Little CMS can use it, turns its samples
  // into sRGB colours. Throws
  // EInvalidGraphic when there is none, when its data is damaged or cut
  // short (rows or refinements that would come out grey), or when it keeps
  // the decoder busy beyond any real photo (more than kMaxScans scans, or
  // more than kMaxDecodeSeconds). Throws EOutOfResources when target
  // cannot be sized. After either, target is 0 x 0 and has given its
  // memory back (a refused picture's buffer is not kept). Warnings about intact
  // data (parameters libjpeg tolerates, a missing end-of-image marker) do
  // not count.
  void DecodeInto(TBitmap& target, int scale = 1);

  // Called about every 50 ms while a picture decodes, so a window can
  // repaint and take clicks meanwhile. It must not use this object.
  std::function<void()> OnProgress;

  static constexpr int kMaxScans = 100;
  static constexpr int kMaxDecodeSeconds = 30;

  // The number of threads that keep a decode buffer for their next
  // multi-scan picture now (each keeps it until it ends).
  static int ThreadsKeepingCoefficientBuffers();

  // Encodes bitmap and writes it to path (created or replaced). An empty
  // bitmap gives an empty file. Throws EFCreateError when the file cannot be
  // created (also when a file of that name is read-only: owner write bit
  // cleared), EWriteError when writing fails; a partly written file is
  // removed.
  void SaveBitmapToFile(const TBitmap& bitmap, const std::string& path);

  // The same for the file called name in folder (which must stay open for
  // the call). The file is written under a temporary name and renamed over
  // name: a symlink at name is replaced, never written through; a read-only
  // regular file there stays and gives EFCreateError. path in the messages
  // is folder.PathOf(name). A non-empty iccProfile is embedded in the file
  // (APP2 segments), telling viewers what colour space the pixels are in.
  void SaveBitmapToFile(const TBitmap& bitmap, const win::FolderHandle& folder,
                        const std::string& name, const std::vector<unsigned char>& iccProfile = {});

  // What SaveBitmapToFile writes for bitmap with the given quality and
  // progressive flag, in memory (empty for an empty bitmap). Safe to call
  // on several threads at once. Throws EWriteError when libjpeg fails.
  static std::vector<unsigned char> EncodeBitmap(const TBitmap& bitmap, int quality,
                                                 bool progressive,
                                                 const std::vector<unsigned char>& iccProfile = {});

  // Writes bytes as the file called name in folder the way SaveBitmapToFile
  // writes its file (temporary, renamed over name; the same errors).
  static void SaveBytesToFile(const std::vector<unsigned char>& bytes,
                              const win::FolderHandle& folder, const std::string& name);

 private:
  int quality_ = 90;
  bool progressive_ = false;
  bool loaded_ = false;
  int width_ = 0;
  int height_ = 0;
  std::vector<unsigned char> data_;  // the file read last, reused
  std::vector<unsigned char> exif_;
  std::vector<unsigned char> iccProfile_;
  // A grey or CMYK file's own profile, by which DecodeInto turns its
  // samples into sRGB colours.
  std::vector<unsigned char> sampleProfile_;
};

}  // namespace vcl
