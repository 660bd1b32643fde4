// The batch's arithmetic and naming rules, without a window: the size rule,
// the thumbnail size, the preview's fit in its box, the stamp's position and
// the output file names.
#pragma once

#include <string>

class XTool;

namespace imaging {

struct Size {
  int width = 0;
  int height = 0;
};

// P(T, a, b): T / a (double) times b, rounded to the nearest single-precision
// value and truncated toward zero. The rounding turns products a hair below
// a whole number into that number (100 / 194 * 97 gives 50, not 49).
int ProportionalSide(int target, int a, int b);

// Output size of a w x h picture. resize off: w x h. Otherwise by the size
// rule (1 = width given, 2 = height given, 3 = both, 0 = the longer side,
// the width when both are equal, gets its target):
//   0, h <= w: W x P(W, w, h)     0, h > w: P(H, h, w) x H
//   1: W x P(W, w, h)   2: P(H, h, w) x H   3: W x H
// A side worked out by P is at least 1.
Size OutputSize(int w, int h, bool resize, int sizeRule, int targetWidth, int targetHeight);

// Thumbnail of an output picture: the longer side (the width when equal)
// becomes thumbSize, the other follows in integer arithmetic, truncated,
// and is at least 1. An empty output gives a 0 x 0 thumbnail.
Size ThumbnailSize(int outputWidth, int outputHeight, int thumbSize);

struct Placement {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// The preview of a w x h picture in a box of boxSize (its longest edge) that
// sits centred in an area of areaWidth x areaHeight: pictures that fit keep
// their size, larger ones shrink to boxSize on the longer side. 32-bit
// integer arithmetic, products before quotients, truncated.
Placement FitPreview(int w, int h, int boxSize, int areaWidth, int areaHeight);

enum class HorizontalPlace { kLeft, kCenter, kRight };
enum class VerticalPlace { kTop, kMiddle, kBottom };

struct Point {
  int x = 0;
  int y = 0;
};

// Top-left corner of a tw x th stamp on a w x h picture: right/bottom put
// the stamp's far corner on the picture's; centre/middle are w * 0.5 - tw *
// 0.5 truncated toward zero. Negative results are allowed (the text is cut).
Point StampPosition(int w, int h, int tw, int th, HorizontalPlace horizontal,
                    VerticalPlace vertical);

// A file name split at its last ".": base name and extension (dot
// included, lower-cased A-Z; empty when the name has no dot).
struct NameParts {
  std::string base;
  std::string extension;
};
NameParts SplitName(const std::string& fileName);

// Postfix mode when the name-mode caption equals the PostFix language text,
// A-Z compared without case.
bool IsPostfixMode(const std::string& caption, const std::string& postfixText);

// The web name of a source file's copy and thumbnail: base name with the
// affix after it (postfix) or before it (prefix), then ".jpg", made
// web-safe by XTool::ToFileName.
std::string WebName(const std::string& fileName, bool postfix, const std::string& affix,
                    const XTool& tool);

}  // namespace imaging
