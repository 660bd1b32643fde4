// Turning and mirroring a bitmap in place, pixel for pixel: one turn by 90
// degrees left or right or by 180 degrees, and/or one mirroring; the turn
// comes first.
#pragma once

#include "platform/vcl/graphics/Graphics.h"

// Bits of the rotate and mirror choice; at most one turn and one mirror bit,
// so the values that occur are 1, 2, 4, 8, 16, 9, 10, 12, 17, 18 and 20.
enum RotateMirrorFlags : unsigned {
  RotateLeft90 = 1,   // counter-clockwise
  RotateRight90 = 2,  // clockwise
  Rotate180 = 4,
  MirrorHorizontal = 8,  // left to right
  MirrorVertical = 16,   // top to bottom
};

// True for the values that turn by 90 degrees (alone or with a mirroring),
// which swap the picture's sides.
bool TurnsSideways(unsigned flags);

// Transforms bitmap by flags; a value outside the eleven above leaves it
// unchanged. The picture is built in scratch, which then holds the old
// pixels: a caller that keeps scratch between pictures allocates only once.
// Throws the class library's EOutOfResources when scratch cannot be sized.
void RotateMirrorBitmap(vcl::TBitmap& bitmap, unsigned flags, vcl::TBitmap& scratch);

// The same with a temporary bitmap of its own.
void RotateMirrorBitmap(vcl::TBitmap& bitmap, unsigned flags);
