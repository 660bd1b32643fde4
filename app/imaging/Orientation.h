// The orientation tag that cameras and phones store with a photo: a
// portrait photo is often kept as landscape pixels plus a tag that says how
// to turn them upright. The tag is read from the bytes of the file (Exif in
// JPEG, the first directory of a TIFF file, an eXIf chunk in PNG) and
// applied to the decoded picture, so everything after loading sees the
// upright picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vcl/graphics/Graphics.h"

namespace imaging {

// The orientation value (1 to 8, as Exif numbers them) of a TIFF structure:
// a TIFF file, or the payload of an Exif segment after its "Exif\0\0"
// signature. 1 when there is no tag or it is malformed.
int TiffOrientation(const std::uint8_t* data, std::size_t size);

// The orientation value of an Exif segment's payload as the JPEG object
// keeps it (TJPEGImage::ExifData: "Exif\0\0", then TIFF); 1 when there is
// none.
int ExifOrientation(const std::vector<unsigned char>& exif);

// The orientation value of a whole file of the given format code (see
// ImageChecks.h): TIFF, PNG (eXIf chunk); 1 for other formats (a JPEG's
// comes from its JPEG object, ExifOrientation) and when the file has no
// valid tag.
int FileOrientation(int format, const std::uint8_t* data, std::size_t size);

// Turn and mirror flags (RotateMirror.h) that make a picture stored with
// this orientation upright; 0 for 1 and for values outside 1 to 8.
unsigned OrientationFlags(int orientation);

}  // namespace imaging
