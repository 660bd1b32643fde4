/*
 * Turns one source file into a web copy and a thumbnail in two steps. PrepareImage loads the
 * picture into the bitmaps of SharedImages, turns, resizes and stamps it, and encodes both JPEGs
 * into memory. CommitImage then claims a unique web name in WebNames, writes both files under the
 * output folder and builds the gallery record. SharedImages and its JPEG object are reused from
 * file to file, and WebNames keeps every name claimed during a run. CommitImage must get the
 * OutputBitmap that PrepareImage just filled, and ProcessImageFile runs the two in that order.
 */
#include "app/imaging/ImagePipeline.h"

#include <algorithm>

#include "app/imaging/ImageLoader.h"
#include "app/imaging/ImageResize.h"
#include "app/imaging/RotateMirror.h"
#include "common/XTool.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/FolderHandle.h"
#include "platform/win/WinFiles.h"

namespace imaging {

namespace {

// An empty folder gives the bare name, and a folder that already ends in '/' gets no second one:
// "pics" and "a.png" give "pics/a.png", and "pics/" gives the same.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Loads the source picture; false (with the message key) when it failed.
bool LoadSource(const std::string& path, const std::string& extension, SharedImages& images,
                std::vector<std::string>& errorKeys, const DecodeScaleChoice& chooseScale,
                std::vector<unsigned char>& iccProfile, const SizeKnown& sizeKnown) {
  // kNoFormat counts as success here: the target is left 0 x 0, and PrepareImage then skips the
  // file without a message.
  switch (LoadSourcePicture(path, extension, images.JpegImage, images.SourceBitmap,
                            images.TurnBitmap, images.WhileDecoding, chooseScale, &iccProfile,
                            sizeKnown)) {
    case SourceLoad::kLoaded:
    case SourceLoad::kNoFormat:
      return true;
    case SourceLoad::kInvalidJpeg:
      errorKeys.push_back(kErrorMsgInvalidFile);
      return false;
    case SourceLoad::kTooLarge:
      errorKeys.push_back(kErrorImageTooLarge);
      return false;
    case SourceLoad::kFailed:
      break;
  }
  // Reached only for kFailed, which leaves the switch with break and gets the general load-error
  // key.
  errorKeys.push_back(kErrorMsgLoadFile);
  return false;
}

// Writes the encoded bytes as relative ("images/<name>",
// "images/thumbs/<name>") in the real output folder: no link at the output
// folder's name, at its sub-folders' names or at the file's name is
// followed. encoded false (the encoder failed) is a save error too.
bool Save(bool encoded, const std::vector<unsigned char>& bytes, const std::string& outputDir,
          const std::string& relative, ImageOutcome& outcome) {
  // A failed encoding is thrown as an EWriteError so that it lands in the same catch as a failed
  // open or write and records the same save-error key.
  try {
    if (!encoded) throw vcl::EWriteError("JPEG-Fehler");
    const win::PathParts parts = win::SplitPath(relative);
    const win::FolderHandle folder = win::FolderHandle::Open(outputDir, win::Reach::kExisting)
                                         .Sub(parts.folder, win::Reach::kExisting);
    vcl::TJPEGImage::SaveBytesToFile(bytes, folder, parts.name);
    return true;
  } catch (const vcl::Exception&) {
    outcome.errorKeys.push_back(kErrorMsgSaveFile);
    return false;
  }
}

// Encodes bitmap into bytes; false when the encoder failed.
// The copy keeps the source's colour profile (profile), so its colours
// mean what they meant in the source.
bool Encode(const vcl::TBitmap& bitmap, int quality, bool progressive,
            const std::vector<unsigned char>& profile, std::vector<unsigned char>& bytes) {
  // On failure the bytes are cleared, so the output never keeps a half-written or earlier buffer.
  try {
    bytes = vcl::TJPEGImage::EncodeBitmap(bitmap, quality, progressive, profile);
    return true;
  } catch (const vcl::Exception&) {
    bytes.clear();
    return false;
  }
}

}  // namespace

SourceLoad LoadSourcePicture(const std::string& path, const std::string& extension,
                             vcl::TJPEGImage& jpeg, vcl::TBitmap& target, vcl::TBitmap& scratch,
                             const std::function<void()>& whileBusy,
                             const DecodeScaleChoice& chooseScale,
                             std::vector<unsigned char>* iccProfile, const SizeKnown& sizeKnown) {
  // Cleared first so that a failed load leaves no stale profile. A ".jpg" never fills it; its
  // profile stays in the JPEG object.
  if (iccProfile) iccProfile->clear();
  // Only ".jpg", in any case, goes through the shared JPEG object. Every LoadJpegSource result
  // other than kLoaded and kTooLarge becomes kInvalidJpeg, so it gets the invalid-file message
  // rather than the load error.
  if (win::AsciiLower(extension) == ".jpg") {
    switch (LoadJpegSource(jpeg, target, path, &scratch, whileBusy, chooseScale)) {
      case LoadResult::kLoaded:
        return SourceLoad::kLoaded;
      case LoadResult::kTooLarge:
        return SourceLoad::kTooLarge;
      default:
        return SourceLoad::kInvalidJpeg;
    }
  }
  // LoadImageFile throws EOutOfResources when the target cannot be sized, and that maps to
  // kTooLarge. Any other class-library exception maps to kFailed. Both paths empty the target so
  // no partial picture is left behind.
  try {
    switch (LoadImageFile(target, path, extension, &scratch, whileBusy, iccProfile, sizeKnown,
                          chooseScale)) {
      case LoadResult::kLoaded:
        return SourceLoad::kLoaded;
      case LoadResult::kNoFormat:
        return SourceLoad::kNoFormat;
      case LoadResult::kTooLarge:
        return SourceLoad::kTooLarge;
      case LoadResult::kFailed:
        break;
    }
  } catch (const vcl::EOutOfResources&) {
    target.SetSize(0, 0);
    return SourceLoad::kTooLarge;
  } catch (const vcl::Exception&) {
    target.SetSize(0, 0);
  }
  return SourceLoad::kFailed;
}

// The names are stored lower-cased by Claim, so this linear scan compares without regard to case.
bool WebNames::Taken(const std::string& lowered) const {
  for (const std::string& name : taken_) {
    if (name == lowered) return true;
  }
  return false;
}

// The suffix goes before the last dot and the original case is kept. If "foto.jpg" is taken,
// "Foto.jpg" becomes "Foto_2.jpg", then "Foto_3.jpg" and so on. "a.b.jpg" becomes "a.b_2.jpg", and
// a name with no dot, "readme", becomes "readme_2".
std::string WebNames::Claim(const std::string& webName) {
  std::string name = webName;
  if (Taken(win::AsciiLower(name))) {
    const std::size_t dot = webName.find_last_of('.');
    const std::string base = dot == std::string::npos ? webName : webName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : webName.substr(dot);
    for (int n = 2; Taken(win::AsciiLower(name)); ++n)
      name = base + "_" + std::to_string(n) + extension;
  }
  taken_.push_back(win::AsciiLower(name));
  return name;
}

// The text is measured before TextFlags and the brush change, and the canvas is left with flags 0
// and a clear brush.
Size MeasureStamp(vcl::TCanvas& canvas, const std::string& text) {
  Size size{canvas.TextWidth(text), canvas.TextHeight(text)};
  canvas.TextFlags = 0;
  canvas.Brush.Style = vcl::TBrushStyle::bsClear;
  return size;
}

// The position comes from the stamp size stored in settings; the text is not measured again on the
// output canvas.
void DrawStamp(vcl::TBitmap& output, const RunSettings& settings) {
  if (!settings.stamp) return;
  const Point at =
      StampPosition(output.Width(), output.Height(), settings.stampWidth, settings.stampHeight,
                    settings.stampHorizontal, settings.stampVertical);
  output.Canvas().TextOut(at.x, at.y, settings.stampText);
}

PreparedImage PrepareImage(const std::string& folder, const std::string& fileName,
                           const RunSettings& settings, SharedImages& images,
                           const PrepareHooks& hooks) {
  PreparedImage prepared;
  const std::string extension = SplitName(fileName).extension;
  const bool jpegSource = extension == ".jpg";  // SplitName lower-cases it
  // flagTold makes sure the jpegFlag hook is called at most once per file, whichever path reaches
  // tellFlag first.
  bool flagTold = false;
  const auto tellFlag = [&](std::optional<bool> ownFlag) {
    if (flagTold) return;
    flagTold = true;
    if (hooks.jpegFlag) hooks.jpegFlag(ownFlag);
  };
  if (!jpegSource) tellFlag(std::nullopt);

  // The bytes a picture's buffers take: source, turn, output and the
  // filter's working copies, about 16 a pixel of the larger of the decoded
  // picture and the copy; a progressive JPEG keeps its coefficients (up to
  // 6 bytes a pixel of the full picture) while it decodes.
  const bool sideways = TurnsSideways(settings.rotateFlags);
  const auto outputFor = [&](Size upright) {
    return OutputSize(upright.width, upright.height, settings.resize, settings.sizeRule,
                      settings.targetWidth, settings.targetHeight);
  };
  // For example, with an upright size of 4000 x 3000, a copy of 800 x 600 and a full-size decode,
  // 16 * 12,000,000 = 192,000,000 bytes are reserved, plus 72,000,000 more when coefficients are
  // counted.
  const auto reserve = [&](Size upright, std::int64_t decodedPixels, bool coefficients) {
    if (!hooks.reserve) return;
    const Size copy = outputFor(upright);
    const std::int64_t copyPixels = static_cast<std::int64_t>(copy.width) * copy.height;
    const std::int64_t fullPixels = static_cast<std::int64_t>(upright.width) * upright.height;
    hooks.reserve(16 * std::max(decodedPixels, copyPixels) + (coefficients ? 6 * fullPixels : 0));
  };

  // A JPEG source is decoded only as large as the copy needs; the size
  // rule sees its full (upright, turned) size all the same. Only a ".jpg"
  // goes through the shared JPEG object and sets its flag; a ".jpeg" has an
  // object of its own, whose flag is not known here, so its coefficients
  // are counted either way.
  Size full{0, 0};
  // Called by LoadJpegSource with the sides already made upright by the EXIF tag, and swapped
  // again here when the user's turn is sideways. The decoded size is rounded up: 4000 x 3000 at
  // scale 4 gives 1000 x 750, or 750,000 pixels.
  const DecodeScaleChoice chooseScale = [&](int width, int height) {
    const bool coefficients = !jpegSource || images.JpegImage.ProgressiveEncoding();
    if (jpegSource) tellFlag(images.JpegImage.ProgressiveEncoding());
    full = sideways ? Size{height, width} : Size{width, height};
    int scale = 1;
    if (settings.resize) {
      const Size wanted = outputFor(full);
      scale = DecodeScale(full.width, full.height, wanted.width, wanted.height);
    }
    const std::int64_t decoded =
        static_cast<std::int64_t>((width + scale - 1) / scale) * ((height + scale - 1) / scale);
    reserve(full, decoded, coefficients);
    if (jpegSource) {
      prepared.jpegRead = true;
      prepared.jpegProgressive = images.JpegImage.ProgressiveEncoding();
    }
    return scale;
  };
  // Used for formats other than JPEG. These decode at full size, so the decoded pixels equal the
  // stored size and no coefficients are added.
  const SizeKnown sizeKnown = [&](std::int64_t width, std::int64_t height) {
    const Size stored{static_cast<int>(width), static_cast<int>(height)};
    reserve(sideways ? Size{stored.height, stored.width} : stored, width * height, false);
  };
  // The colour profile of a source other than ".jpg"; a ".jpg" keeps its
  // own in the JPEG object.
  std::vector<unsigned char> otherProfile;
  const bool loaded = LoadSource(JoinPath(folder, fileName), extension, images, prepared.errorKeys,
                                 chooseScale, otherProfile, sizeKnown);
  // Ensures the hook is still told once when chooseScale never ran, for example when a ".jpg"
  // fails before its size is read.
  tellFlag(std::nullopt);
  if (!loaded) {
    prepared.status = ImageStatus::kLoadFailed;
    return prepared;
  }
  vcl::TBitmap& source = images.SourceBitmap;
  vcl::TBitmap& output = images.OutputBitmap;
  if (source.Empty()) return prepared;  // kSkipped, without a message
  const std::vector<unsigned char>& profile =
      jpegSource ? images.JpegImage.IccProfile() : otherProfile;

  if (settings.rotateFlags != 0) {
    RotateMirrorBitmap(source, settings.rotateFlags, images.TurnBitmap);
  }
  // Only chooseScale sets full. For other formats the size is taken from the source after the
  // user's turn, which is already upright.
  if (full.width == 0) full = {source.Width(), source.Height()};  // not a JPEG
  prepared.output = outputFor(full);
  if (settings.resize) {
    ResizeInto(source, output, prepared.output.width, prepared.output.height);
  } else {
    output.Assign(source);
  }
  DrawStamp(output, settings);

  // A ".jpg" uses the flag captured when it was read. Otherwise flagBefore decides when it is set,
  // else the shared object's current flag, which this file did not load.
  prepared.progressive = prepared.jpegRead  ? prepared.jpegProgressive
                         : hooks.flagBefore ? hooks.flagBefore()
                                            : images.JpegImage.ProgressiveEncoding();
  const int quality = settings.quality;
  prepared.copyEncoded = Encode(output, quality, prepared.progressive, profile, prepared.copyBytes);
  // The thumbnail is made from the resized, stamped output, so it carries the stamp too. Its
  // bitmap is freed when the block ends.
  prepared.thumbnail = ThumbnailSize(output.Width(), output.Height(), settings.thumbSize);
  {
    vcl::TBitmap thumbnail;
    ResizeInto(output, thumbnail, prepared.thumbnail.width, prepared.thumbnail.height);
    prepared.thumbEncoded =
        Encode(thumbnail, quality, prepared.progressive, profile, prepared.thumbBytes);
  }
  prepared.status = ImageStatus::kDone;
  return prepared;
}

// The web name is computed even for a file that is not done, so the outcome carries a name. Only a
// done image claims it in names, so a failed file takes no name.
ImageOutcome CommitImage(PreparedImage&& prepared, const std::string& fileName,
                         const RunSettings& settings, const vcl::TBitmap& output, const XTool& tool,
                         WebNames& names,
                         const std::function<void(const vcl::TBitmap&)>& showOutput) {
  ImageOutcome outcome;
  outcome.status = prepared.status;
  outcome.errorKeys = std::move(prepared.errorKeys);
  outcome.webName = WebName(fileName, settings.postfix, settings.affix, tool);
  if (prepared.status != ImageStatus::kDone) return outcome;
  outcome.webName = names.Claim(outcome.webName);
  outcome.output = prepared.output;
  outcome.thumbnail = prepared.thumbnail;
  if (showOutput) showOutput(output);
  // Both saves run even when the first fails. Each failure adds its own save-error key, and the
  // record below is built either way.
  outcome.copySaved = Save(prepared.copyEncoded, prepared.copyBytes, settings.outputDir,
                           "images/" + outcome.webName, outcome);
  outcome.thumbSaved = Save(prepared.thumbEncoded, prepared.thumbBytes, settings.outputDir,
                            "images/thumbs/" + outcome.webName, outcome);

  auto record = std::make_unique<TwkImg::ImgDescriptor>();
  record->SetThumbUrl("images/thumbs/" + outcome.webName);
  record->SetImageName(outcome.webName);
  record->SetImageUrl("images/" + outcome.webName);
  outcome.record = std::move(record);
  return outcome;
}

// Runs PrepareImage and then CommitImage in sequence, with the shared OutputBitmap that
// PrepareImage filled.
ImageOutcome ProcessImageFile(const std::string& folder, const std::string& fileName,
                              const RunSettings& settings, SharedImages& images, const XTool& tool,
                              WebNames& names,
                              const std::function<void(const vcl::TBitmap&)>& showOutput) {
  return CommitImage(PrepareImage(folder, fileName, settings, images), fileName, settings,
                     images.OutputBitmap, tool, names, showOutput);
}

}  // namespace imaging
