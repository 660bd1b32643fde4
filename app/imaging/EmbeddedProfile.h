// The colour profile a picture file carries, taken from the file's own bytes
// in the window (ImageChecks.h finds where it lies): what the copies of the
// picture are published with, so it comes from the file the user chose and
// from nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/imaging/ImageChecks.h"
#include "platform/vcl/graphics/IccProfile.h"

namespace imaging {

using vcl::kMaxProfileBytes;

// The profile at place in bytes (inflated first when it is compressed) when
// it suits a 24-bit RGB copy (vcl::UsableRgbProfileLength) and is at most
// kMaxProfileBytes long; empty for none, for a place
// outside bytes, a damaged or longer stream, or any other profile. Never
// holds more than that bound in memory for it.
std::vector<std::uint8_t> EmbeddedProfile(const std::vector<std::uint8_t>& bytes,
                                          const ProfilePlace& place);

}  // namespace imaging
