// Fitting a picture into the preview box: the longest edge at most P,
// centred in the box. Integer arithmetic, products before divisions.
#pragma once

struct PreviewRect {
  int left, top, width, height;
};

inline PreviewRect FitPreview(int w, int h, int maxEdge, int boxWidth, int boxHeight) {
  PreviewRect r{0, 0, w, h};
  if (w > maxEdge || h > maxEdge) {
    if (w > h) {
      r.width = maxEdge;
      r.height = static_cast<int>(static_cast<long long>(h) * maxEdge / w);
    } else {
      r.height = maxEdge;
      r.width = static_cast<int>(static_cast<long long>(w) * maxEdge / h);
    }
  }
  r.left = (boxWidth - r.width) / 2;
  r.top = (boxHeight - r.height) / 2;
  return r;
}
