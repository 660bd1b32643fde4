// The batch's work for one image file, without a window: load (".jpg"
// through the shared JPEG object, every other format through FreeImage),
// turn and mirror, size, stamp, write the copy to <output>/images/ and the
// thumbnail to <output>/images/thumbs/, and make the gallery record.
//
// The window's batch loop calls ProcessImageFile once per chosen entry and
// shows what it returns: the error messages (language-text keys, in order),
// OutputBitmap as the preview, and appends the record to its image list.
// Source files are only ever read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/imaging/ImageLoader.h"
#include "app/imaging/ImageRules.h"
#include "common/ImgDescriptor.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/vcl/graphics/Jpeg.h"

class XTool;

namespace imaging {

// Language-text keys of the batch's error messages.
inline constexpr const char* kErrorMsgLoadFile = "ErrorMsgLoadFile";
inline constexpr const char* kErrorMsgInvalidFile = "ErrorMsgInvalidFile";
inline constexpr const char* kErrorMsgSaveFile = "ErrorMsgSaveFile";
// Not a language text: a real picture too large for this machine's memory.
inline constexpr const char* kErrorImageTooLarge = "ImageTooLarge";

// What the window gathers for a run. Fields marked "per entry" may be read
// anew before every file; the others are read once when the run starts.
struct RunSettings {
  std::string outputDir;     // the output folder, ending in "/"
  int sizeRule = 0;          // "Breite" adds 1, "Höhe" adds 2
  int targetWidth = 200;     // TargetWidth
  int targetHeight = 200;    // TargetHeight
  unsigned rotateFlags = 0;  // RotateMirrorFlags; 0 leaves the picture
  int thumbSize = 180;       // the design's thumbnail size
  int stampWidth = 0;        // measured once with MeasureStamp
  int stampHeight = 0;
  bool resize = true;     // per entry: "Grösse ändern"
  bool postfix = true;    // per entry: name mode
  std::string affix;      // per entry: the text of the affix field
  bool stamp = false;     // per entry: "Diesen Text verwenden"
  std::string stampText;  // StampText
  HorizontalPlace stampHorizontal = HorizontalPlace::kRight;  // per entry
  VerticalPlace stampVertical = VerticalPlace::kBottom;       // per entry
  int quality = 90;  // per entry: the JPEG quality of the copy and thumbnail
};

// The shared objects the window owns and keeps between files, so that no
// file allocates a big buffer of its own. TurnBitmap is only scratch space.
// WhileDecoding (when set) is called about every 50 ms while a picture
// decodes.
struct SharedImages {
  vcl::TBitmap& SourceBitmap;
  vcl::TBitmap& OutputBitmap;
  vcl::TJPEGImage& JpegImage;
  vcl::TBitmap& TurnBitmap;
  std::function<void()> WhileDecoding = {};
};

// How loading a source picture went, for the batch and the preview alike.
enum class SourceLoad {
  kLoaded,       // target holds the picture, upright
  kNoFormat,     // the extension is not one the program reads
  kFailed,       // a file other than ".jpg" could not be read
  kInvalidJpeg,  // a ".jpg" file the JPEG object could not read
  kTooLarge,     // a real picture larger than this machine can hold
};

// Loads path into target: ".jpg" (any case) through jpeg, every other
// extension through LoadImageFile; an orientation tag is applied, with
// scratch taking the old pixels. whileBusy as for LoadImageFile; a JPEG
// file (".jpg" through jpeg, ".jpeg" through a JPEG object of its own) is
// decoded at the scale chooseScale (when set) picks, see LoadJpegSource. A
// ".jpg" that cannot be read leaves target as it was; otherwise target is
// 0 x 0 unless kLoaded. The colour profile of a ".jpg" is jpeg's
// IccProfile(); that of any other file goes to iccProfile (when set, as for
// LoadImageFile; emptied for a ".jpg").
SourceLoad LoadSourcePicture(const std::string& path, const std::string& extension,
                             vcl::TJPEGImage& jpeg, vcl::TBitmap& target, vcl::TBitmap& scratch,
                             const std::function<void()>& whileBusy = {},
                             const DecodeScaleChoice& chooseScale = {},
                             std::vector<unsigned char>* iccProfile = nullptr,
                             const SizeKnown& sizeKnown = {});

// The web names given out in one run, so that no two sources share a copy:
// a name already given out (A-Z compared without case, as on the servers
// and file systems a gallery may end up on) gets "_2", "_3", ... before its
// extension.
class WebNames {
 public:
  // The name to use for webName, and from now on taken.
  std::string Claim(const std::string& webName);

 private:
  std::vector<std::string> taken_;  // lower-cased A-Z
  bool Taken(const std::string& lowered) const;
};

enum class ImageStatus {
  kSkipped,     // nothing to do: no format for the extension, or an empty picture
  kLoadFailed,  // the file could not be loaded; errorKeys holds the message
  kDone,        // the picture was made; record is set
};

struct ImageOutcome {
  ImageStatus status = ImageStatus::kSkipped;
  std::vector<std::string> errorKeys;  // messages to show, in this order
  bool copySaved = false;
  bool thumbSaved = false;
  std::string webName;
  Size output;  // OutputWidth x OutputHeight
  Size thumbnail;
  std::unique_ptr<TwkImg::ImgDescriptor> record;
};

// How a picture that is made ahead of its turn learns what depends on the
// pictures before it, and asks for memory. Every hook is optional.
struct PrepareHooks {
  // Called once, as soon as it is known: the progressive flag of a ".jpg"
  // whose header was read (the JPEG object takes it over), or nothing when
  // the picture leaves the JPEG object's flag as it was.
  std::function<void(std::optional<bool> ownFlag)> jpegFlag;
  // The JPEG object's progressive flag as the pictures before this one
  // left it; asked after loading, and only when this picture did not set
  // it. Unset: the flag of images.JpegImage.
  std::function<bool()> flagBefore;
  // Before the pixels are decoded: about how many bytes this picture's
  // buffers will take. It may wait until that much memory is free.
  std::function<void(std::int64_t bytes)> reserve;
};

// A picture made and encoded, with nothing written yet: what is left to do
// is to claim its web name and write its two files (CommitImage).
struct PreparedImage {
  ImageStatus status = ImageStatus::kSkipped;
  std::vector<std::string> errorKeys;  // load errors
  bool jpegRead = false;               // a ".jpg" header was read: it set the JPEG flag
  bool jpegProgressive = false;        // that file's flag
  bool progressive = false;            // the flag the two files were encoded with
  Size output;
  Size thumbnail;
  bool copyEncoded = false;  // false: the encoder failed (a save error)
  bool thumbEncoded = false;
  std::vector<unsigned char> copyBytes;
  std::vector<unsigned char> thumbBytes;
};

// Loads, turns, sizes and stamps the picture of fileName in folder into
// images.OutputBitmap and encodes its copy and thumbnail, with
// settings.quality and the progressive flag the JPEG object has after
// reading it (see hooks). Writes nothing. Safe to run on several
// threads at once, each with images of its own. Exceptions as for
// ProcessImageFile.
PreparedImage PrepareImage(const std::string& folder, const std::string& fileName,
                           const RunSettings& settings, SharedImages& images,
                           const PrepareHooks& hooks = {});

// The rest of ProcessImageFile for a prepared picture whose output is
// output: claims the web name, shows the output (showOutput), writes the
// copy and thumbnail and makes the record.
ImageOutcome CommitImage(PreparedImage&& prepared, const std::string& fileName,
                         const RunSettings& settings, const vcl::TBitmap& output, const XTool& tool,
                         WebNames& names,
                         const std::function<void(const vcl::TBitmap&)>& showOutput = {});

// Measures the stamp text on canvas (OutputBitmap's) with its current font,
// and sets the canvas up for stamping: text flags 0 and a clear brush. Call
// once when a run starts; store the size in RunSettings.
Size MeasureStamp(vcl::TCanvas& canvas, const std::string& text);

// Draws the stamp (when settings.stamp) on OutputBitmap at its position.
void DrawStamp(vcl::TBitmap& output, const RunSettings& settings);

// Processes the file fileName in folder (joined with "/"). Load failures
// are reported in the outcome: ErrorMsgInvalidFile for a ".jpg" file the
// JPEG object cannot read, ErrorMsgLoadFile for any other file that cannot
// be read, kErrorImageTooLarge for a picture too large for this machine.
// The web name is claimed from names once the picture has loaded. When the
// output picture is drawn and stamped, showOutput (when set) gets it before
// anything is written. A copy or thumbnail that cannot be written adds
// ErrorMsgSaveFile and the remaining steps still run; the record is made
// whenever the picture loaded. Exceptions outside these steps (memory for
// the output bitmap) leave the function.
ImageOutcome ProcessImageFile(const std::string& folder, const std::string& fileName,
                              const RunSettings& settings, SharedImages& images, const XTool& tool,
                              WebNames& names,
                              const std::function<void(const vcl::TBitmap&)>& showOutput = {});

}  // namespace imaging
