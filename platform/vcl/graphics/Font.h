// The class library's font description as canvases and controls use it.
// Sizes are pixel sizes: a negative Height is the height of the characters
// in pixels (a positive one the height of the whole cell). Colours are
// class-library integers, red in the low byte and blue in the third.
#pragma once

#include <string>

namespace vcl {

struct TFont {
  std::string Name = "MS Sans Serif";  // shown as the system's sans-serif
  int Height = -11;
  int Color = 0;  // black
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool operator==(const TFont&) const = default;
};

}  // namespace vcl
