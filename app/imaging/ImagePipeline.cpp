#include "app/imaging/ImagePipeline.h"

#include "app/imaging/ImageLoader.h"
#include "app/imaging/ImageResize.h"
#include "app/imaging/RotateMirror.h"
#include "common/XTool.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/FolderHandle.h"

namespace imaging {

namespace {

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Loads the source picture; false (with the message key) when it failed.
bool LoadSource(const std::string& path, const std::string& extension, SharedImages& images,
                ImageOutcome& outcome, const DecodeScaleChoice& chooseScale,
                std::vector<unsigned char>& iccProfile) {
  switch (LoadSourcePicture(path, extension, images.JpegImage, images.SourceBitmap,
                            images.TurnBitmap, images.WhileDecoding, chooseScale, &iccProfile)) {
    case SourceLoad::kLoaded:
    case SourceLoad::kNoFormat:
      return true;
    case SourceLoad::kInvalidJpeg:
      outcome.errorKeys.push_back(kErrorMsgInvalidFile);
      return false;
    case SourceLoad::kTooLarge:
      outcome.errorKeys.push_back(kErrorImageTooLarge);
      return false;
    case SourceLoad::kFailed:
      break;
  }
  outcome.errorKeys.push_back(kErrorMsgLoadFile);
  return false;
}

// True for the turns of 90 degrees (alone or with a mirroring), which swap
// the picture's sides; the values RotateMirrorBitmap leaves alone do not.
bool TurnsSideways(unsigned flags) {
  switch (flags) {
    case RotateLeft90:
    case RotateRight90:
    case RotateLeft90 | MirrorHorizontal:
    case RotateRight90 | MirrorHorizontal:
    case RotateLeft90 | MirrorVertical:
    case RotateRight90 | MirrorVertical:
      return true;
    default:
      return false;
  }
}

char LowerAZ(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAZ(std::string text) {
  for (char& c : text) c = LowerAZ(c);
  return text;
}

// Writes bitmap as relative ("images/<name>", "images/thumbs/<name>") in the
// real output folder: no link at the output folder's name, at its
// sub-folders' names or at the file's name is followed.
// The copy keeps the source's colour profile (profile), so its colours
// mean what they meant in the source.
bool Save(vcl::TJPEGImage& jpeg, const vcl::TBitmap& bitmap, const std::string& outputDir,
          const std::string& relative, const std::vector<unsigned char>& profile,
          ImageOutcome& outcome) {
  try {
    const win::PathParts parts = win::SplitPath(relative);
    const win::FolderHandle folder = win::FolderHandle::Open(outputDir, win::Reach::kExisting)
                                         .Sub(parts.folder, win::Reach::kExisting);
    jpeg.SaveBitmapToFile(bitmap, folder, parts.name, profile);
    return true;
  } catch (const vcl::Exception&) {
    outcome.errorKeys.push_back(kErrorMsgSaveFile);
    return false;
  }
}

}  // namespace

SourceLoad LoadSourcePicture(const std::string& path, const std::string& extension,
                             vcl::TJPEGImage& jpeg, vcl::TBitmap& target, vcl::TBitmap& scratch,
                             const std::function<void()>& whileBusy,
                             const DecodeScaleChoice& chooseScale,
                             std::vector<unsigned char>* iccProfile) {
  if (iccProfile) iccProfile->clear();
  if (LowerAZ(extension) == ".jpg") {
    struct Hook {
      vcl::TJPEGImage& jpeg;
      ~Hook() { jpeg.OnProgress = nullptr; }
    } hook{jpeg};
    jpeg.OnProgress = whileBusy;
    try {
      LoadJpegFile(jpeg, target, path, &scratch, chooseScale);
      return SourceLoad::kLoaded;
    } catch (const vcl::EOutOfResources&) {
      return SourceLoad::kTooLarge;
    } catch (const vcl::Exception&) {
      return SourceLoad::kInvalidJpeg;
    }
  }
  try {
    switch (LoadImageFile(target, path, extension, &scratch, whileBusy, iccProfile)) {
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

bool WebNames::Taken(const std::string& lowered) const {
  for (const std::string& name : taken_) {
    if (name == lowered) return true;
  }
  return false;
}

std::string WebNames::Claim(const std::string& webName) {
  std::string name = webName;
  if (Taken(LowerAZ(name))) {
    const std::size_t dot = webName.find_last_of('.');
    const std::string base = dot == std::string::npos ? webName : webName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : webName.substr(dot);
    for (int n = 2; Taken(LowerAZ(name)); ++n) name = base + "_" + std::to_string(n) + extension;
  }
  taken_.push_back(LowerAZ(name));
  return name;
}

Size MeasureStamp(vcl::TCanvas& canvas, const std::string& text) {
  Size size{canvas.TextWidth(text), canvas.TextHeight(text)};
  canvas.TextFlags = 0;
  canvas.Brush.Style = vcl::TBrushStyle::bsClear;
  return size;
}

void DrawStamp(vcl::TBitmap& output, const RunSettings& settings) {
  if (!settings.stamp) return;
  const Point at =
      StampPosition(output.Width(), output.Height(), settings.stampWidth, settings.stampHeight,
                    settings.stampHorizontal, settings.stampVertical);
  output.Canvas().TextOut(at.x, at.y, settings.stampText);
}

ImageOutcome ProcessImageFile(const std::string& folder, const std::string& fileName,
                              const RunSettings& settings, SharedImages& images, const XTool& tool,
                              WebNames& names,
                              const std::function<void(const vcl::TBitmap&)>& showOutput) {
  ImageOutcome outcome;
  const std::string extension = SplitName(fileName).extension;
  outcome.webName = WebName(fileName, settings.postfix, settings.affix, tool);

  // A JPEG source is decoded only as large as the copy needs; the size
  // rule sees its full (upright, turned) size all the same.
  const bool sideways = TurnsSideways(settings.rotateFlags);
  Size full{0, 0};
  const DecodeScaleChoice chooseScale = [&](int width, int height) {
    full = sideways ? Size{height, width} : Size{width, height};
    if (!settings.resize) return 1;
    const Size wanted = OutputSize(full.width, full.height, true, settings.sizeRule,
                                   settings.targetWidth, settings.targetHeight);
    return DecodeScale(full.width, full.height, wanted.width, wanted.height);
  };
  // The colour profile of a source other than ".jpg"; a ".jpg" keeps its
  // own in the JPEG object.
  std::vector<unsigned char> otherProfile;
  if (!LoadSource(JoinPath(folder, fileName), extension, images, outcome, chooseScale,
                  otherProfile)) {
    outcome.status = ImageStatus::kLoadFailed;
    return outcome;
  }
  vcl::TBitmap& source = images.SourceBitmap;
  vcl::TBitmap& output = images.OutputBitmap;
  if (source.Empty()) return outcome;  // kSkipped, without a message
  outcome.webName = names.Claim(outcome.webName);
  const bool jpegSource = LowerAZ(extension) == ".jpg";
  const std::vector<unsigned char>& profile =
      jpegSource ? images.JpegImage.IccProfile() : otherProfile;

  if (settings.rotateFlags != 0) {
    RotateMirrorBitmap(source, settings.rotateFlags, images.TurnBitmap);
  }
  if (!jpegSource) full = {source.Width(), source.Height()};
  outcome.output = OutputSize(full.width, full.height, settings.resize, settings.sizeRule,
                              settings.targetWidth, settings.targetHeight);
  if (settings.resize) {
    ResizeInto(source, output, outcome.output.width, outcome.output.height);
  } else {
    output.Assign(source);
  }
  DrawStamp(output, settings);
  if (showOutput) showOutput(output);

  outcome.copySaved = Save(images.JpegImage, output, settings.outputDir,
                           "images/" + outcome.webName, profile, outcome);

  outcome.thumbnail = ThumbnailSize(output.Width(), output.Height(), settings.thumbSize);
  {
    vcl::TBitmap thumbnail;
    ResizeInto(output, thumbnail, outcome.thumbnail.width, outcome.thumbnail.height);
    outcome.thumbSaved = Save(images.JpegImage, thumbnail, settings.outputDir,
                              "images/thumbs/" + outcome.webName, profile, outcome);
  }

  auto record = std::make_unique<TwkImg::ImgDescriptor>();
  record->SetThumbUrl("images/thumbs/" + outcome.webName);
  record->SetImageName(outcome.webName);
  record->SetImageUrl("images/" + outcome.webName);
  outcome.record = std::move(record);
  outcome.status = ImageStatus::kDone;
  return outcome;
}

}  // namespace imaging
