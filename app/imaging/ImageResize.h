// Filtered resizing of 24-bit bitmaps, for every picture the program makes
// smaller or larger: the copy, the thumbnail and the preview. Each target
// pixel is a weighted mean over the source pixels it covers (libswscale's
// Lanczos filter, widened to the reduction factor), so fine detail turns
// into its average colour instead of into moiré or dotted lines. The
// result comes as planar RGB, but libswscale reads the packed colours into
// luma and chroma (YUV), filters those and turns them back: a flat colour
// comes out as it went in, fine coloured detail is not filtered colour by
// colour (red stripes on black, reduced to a third, left up to 6 of 255 in
// green and blue, and a red that differs from the red plane filtered on
// its own by up to 27, 5 on average).
#pragma once

#include "platform/vcl/graphics/Graphics.h"

namespace imaging {

// Makes target a width x height picture of all of source, filtered. Sizes
// below 1 give an empty target; an empty source gives a target of that
// size filled with black. target must not be source. Throws what
// TBitmap::SetSize throws, and vcl::EOutOfResources when the filter cannot
// be set up (no memory). Keeps filter set-ups and buffers per thread for
// the next calls: safe on several threads at once, each with its own
// bitmaps.
void ResizeInto(const vcl::TBitmap& source, vcl::TBitmap& target, int width, int height);

// The number of threads that keep ResizeInto's set-ups and buffers now
// (each keeps them until it ends).
int ThreadsKeepingResizeBuffers();

// The largest JPEG decode scale (1, 2, 4 or 8) that leaves the filter
// enough of a reduction after it: at 1/2 at least 1.25 times width x height
// pixels in each direction, at 1/4 and 1/8 at least 1.5 times. The scaled
// decode is sharp but coarse, coarser the smaller the scale (1/4 keeps only
// the 2 x 2 lowest frequencies of a block). With these margins, on the
// benchmark's 59 photos (against ImageMagick's reduction of the full
// picture, as written at quality 90), the copies came out at most 0.29 dB
// PSNR below vipsthumbnail's; on eight of them the copies came out at
// most 0.32 dB below the same copy made from the full-size decode (4032 x
// 3024 to 1600 x 1200 at 1/2), and on the five 20 MP photos among them
// (1600 x 1066 at 1/2) between 0.06 dB below and 0.73 dB above it. 1/4 with a reduction of 1.25 left lost 0.7 dB. 1 when the
// target is larger than 2/5 of the source in either direction.
int DecodeScale(int sourceWidth, int sourceHeight, int width, int height);

}  // namespace imaging
