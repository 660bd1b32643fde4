/*
 * Sets the size, position and name rules for the batch: the output and thumbnail sizes a picture
 * gets, where the preview sits in its area, where the stamp sits on the output, and the web name
 * of a copy. Products of sizes are worked in 64-bit or floating point and saturated back to int.
 */
#include "app/imaging/ImageRules.h"

#include <cstdint>
#include <limits>

#include "common/XTool.h"
#include "platform/win/CodePage.h"
#include "platform/win/WinFiles.h"

namespace imaging {

namespace {

// Truncates toward zero and saturates at the int limits, so the cast never gets a value outside
// int's range.
int ToIntTruncated(double value) {
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(value);
}

int Clamp32(std::int64_t v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// A side worked out from the other one: at least one pixel, so a long thin
// picture still gives a picture (and not an empty file).
int FollowingSide(int side) { return side < 1 ? 1 : side; }

}  // namespace

// Scales target by b/a through a float, then truncates. For example, 200 with a 3000 and b 2000
// gives 133. A zero a gives 0 instead of a division by zero.
int ProportionalSide(int target, int a, int b) {
  if (a == 0) return 0;
  const double product = static_cast<double>(target) / a * b;
  const float single = static_cast<float>(product);
  return ToIntTruncated(static_cast<double>(single));
}

// sizeRule 1 fixes the width, 2 the height and 3 both. Any other value fixes the width of a
// landscape or square picture and the height of a portrait one. For example, 4000 x 3000 with rule
// 0 and target 200 x 200 gives 200 x 150.
Size OutputSize(int w, int h, bool resize, int sizeRule, int targetWidth, int targetHeight) {
  if (!resize) return {w, h};
  switch (sizeRule) {
    case 1:
      return {targetWidth, FollowingSide(ProportionalSide(targetWidth, w, h))};
    case 2:
      return {FollowingSide(ProportionalSide(targetHeight, h, w)), targetHeight};
    case 3:
      return {targetWidth, targetHeight};
    default:
      if (h <= w) return {targetWidth, FollowingSide(ProportionalSide(targetWidth, w, h))};
      return {FollowingSide(ProportionalSide(targetHeight, h, w)), targetHeight};
  }
}

// The longer side becomes thumbSize and the other is truncated in proportion. For example, 200 x
// 150 with thumbSize 180 gives 180 x 135. An output with a side below 1 gives 0 x 0.
Size ThumbnailSize(int outputWidth, int outputHeight, int thumbSize) {
  if (outputWidth < 1 || outputHeight < 1) return {0, 0};
  if (outputHeight <= outputWidth) {
    return {thumbSize, FollowingSide(Clamp32(static_cast<std::int64_t>(thumbSize) * outputHeight /
                                             outputWidth))};
  }
  return {FollowingSide(Clamp32(static_cast<std::int64_t>(thumbSize) * outputWidth / outputHeight)),
          thumbSize};
}

// A picture that fits the box keeps its size and is never enlarged. Otherwise its longer side
// becomes boxSize, and a square goes through the last branch. The result is centred, and left and
// top go negative when the picture is larger than the area.
Placement FitPreview(int w, int h, int boxSize, int areaWidth, int areaHeight) {
  Placement p;
  if (w <= boxSize && h <= boxSize) {
    p.width = w;
    p.height = h;
  } else if (w > h) {
    p.width = boxSize;
    p.height = Clamp32(static_cast<std::int64_t>(h) * boxSize / w);
  } else {
    p.height = boxSize;
    p.width = Clamp32(static_cast<std::int64_t>(w) * boxSize / h);
  }
  p.left = (areaWidth - p.width) / 2;
  p.top = (areaHeight - p.height) / 2;
  return p;
}

// Text larger than the picture gives negative coordinates for the right, bottom and centre places.
Point StampPosition(int w, int h, int tw, int th, HorizontalPlace horizontal,
                    VerticalPlace vertical) {
  Point p;
  switch (vertical) {
    case VerticalPlace::kBottom:
      p.y = h - th;
      break;
    case VerticalPlace::kMiddle:
      p.y = ToIntTruncated(h * 0.5 - th * 0.5);
      break;
    case VerticalPlace::kTop:
      p.y = 0;
      break;
  }
  switch (horizontal) {
    case HorizontalPlace::kRight:
      p.x = w - tw;
      break;
    case HorizontalPlace::kCenter:
      p.x = ToIntTruncated(w * 0.5 - tw * 0.5);
      break;
    case HorizontalPlace::kLeft:
      p.x = 0;
      break;
  }
  return p;
}

// The extension keeps its dot and is lower-cased in A-Z only. A name without a dot has an empty
// extension, and a name whose only dot is its first character has an empty base.
NameParts SplitName(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string::npos) return {fileName, ""};
  NameParts parts{fileName.substr(0, dot), fileName.substr(dot)};
  for (char& c : parts.extension) c = win::AsciiLower(c);
  return parts;
}

bool IsPostfixMode(const std::string& caption, const std::string& postfixText) {
  return win::SameTextAZ(caption, postfixText);
}

std::string WebName(const std::string& fileName, bool postfix, const std::string& affix,
                    const XTool& tool) {
  // The source name may be bytes that are not UTF-8; it is read as text
  // before the affix (UTF-8) joins it.
  const std::string base = win::NameToText(SplitName(fileName).base);
  // Postfix mode puts the affix after the base and otherwise before it. The extension always
  // becomes ".jpg", whatever the source's was.
  return tool.ToFileName((postfix ? base + affix : affix + base) + ".jpg");
}

}  // namespace imaging
