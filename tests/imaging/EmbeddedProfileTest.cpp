// The colour profile a picture is published with comes from its own file's
// bytes, read in the window: PNG (iCCP), TIFF (tag 34675, either byte order,
// BigTIFF too) and PSD (image resource 1039); RGB profiles of at most 1 MB
// only, and nothing from a file loaded before.
#include <FreeImage.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/imaging/EmbeddedProfile.h"
#include "app/imaging/ImageLoader.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TempDir.h"

namespace {

using Profile = std::vector<unsigned char>;

using fixtures::Be32;
using fixtures::PutBe32;

// The committed PSD fixture with profile as its image resource 1039, first
// among its resources.
std::string PsdWithProfile(const Profile& profile) {
  // The PSD header is 26 bytes. After it come the 4-byte big-endian length of the colour mode data
  // and then the data itself; the offset past these holds the length field of the image resources
  // section.
  std::string psd = fixtures::DataBytes("quarters.psd");
  const std::size_t resources = 26 + 4 + Be32(psd, 26);
  // The block is "8BIM", the ID 0x040F (1039), an empty name padded to two zero bytes, and a
  // 4-byte size that is set on the next line.
  std::string resource = std::string("8BIM\x04\x0F\0\0", 8) + std::string(4, '\0');
  PutBe32(resource, 8, profile.size());
  resource.append(profile.begin(), profile.end());
  // Resource data is padded to an even length: the 501-byte profile gets one zero byte, while its
  // size field still says 501.
  if (profile.size() & 1) resource += '\0';
  // The section length grows by the whole block, and the block is inserted at the start of the
  // section's contents, so it comes first.
  PutBe32(psd, resources, Be32(psd, resources) + resource.size());
  return psd.insert(resources + 4, resource);
}

std::string TiffWithProfile(const Profile& profile, bool bigEndian, bool bigTiff) {
  fixtures::TiffLayout layout;
  layout.profile = profile;
  layout.bigEndian = bigEndian;
  layout.bigTiff = bigTiff;
  return fixtures::MakeTiff(layout);
}

}  // namespace

TEST(EmbeddedProfileTest, ProfilesAreReadFromTheFileItself) {
  constexpr std::size_t kBound = imaging::kMaxProfileBytes;
  const Profile small = fixtures::MakeProfile(3000, 0x11);
  const Profile odd = fixtures::MakeProfile(501, 0x22);
  const Profile atBound = fixtures::MakeProfile(kBound, 0x33);
  const Profile overBound = fixtures::MakeProfile(kBound + 1, 0x44);  // inflates from about 1 KB
  const Profile gray = fixtures::MakeProfile(600, 0x55, "GRAY");
  // An ICC profile carries its "acsp" signature at offset 36; changing one byte there breaks it.
  Profile unsigned_ = small;
  unsigned_[36] = 'x';  // no "acsp"
  Profile longerThanItsData = small;
  longerThanItsData[1] = 0x10;  // claims 1 MB and more
  Profile shorterThanItsData = small;
  shorterThanItsData[2] = 0x03;  // 768 of its 3000 bytes
  shorterThanItsData[3] = 0x00;
  // A profile is cut to the size its header declares: the first 768 bytes are expected.
  const Profile declared(shorterThanItsData.begin(), shorterThanItsData.begin() + 768);
  std::string damaged = fixtures::QuartersWithProfile(FIF_PNG, small);
  damaged[damaged.find("iCCP") + 40] ^= 0x5A;
  std::string pastTheEnd = TiffWithProfile(small, false, false);
  // The file is little-endian, so the byte at +3 is the high byte of a 32-bit value; 0x7F there
  // makes it at least 0x7F000000.
  pastTheEnd[8 + 2 + 10 * 12 + 4 + 3] = 0x7F;  // its length: 2 GB

  // Every case writes the same file name, so an "after it" case checks that a profile from the
  // previous load does not carry over.
  struct Case {
    const char* name;
    const char* extension;
    std::string file;
    Profile expected;
  } cases[] = {
      {"png", ".png", fixtures::QuartersWithProfile(FIF_PNG, small), small},
      {"untagged png after it", ".png", fixtures::QuartersWithProfile(FIF_PNG, {}), {}},
      {"png at the bound", ".png", fixtures::QuartersWithProfile(FIF_PNG, atBound), atBound},
      {"png over the bound", ".png", fixtures::QuartersWithProfile(FIF_PNG, overBound), {}},
      {"png with a damaged stream", ".png", damaged, {}},
      {"tiff", ".tif", fixtures::QuartersWithProfile(FIF_TIFF, odd), odd},
      {"tiff at the bound", ".tif", fixtures::QuartersWithProfile(FIF_TIFF, atBound), atBound},
      {"tiff over the bound", ".tif", fixtures::QuartersWithProfile(FIF_TIFF, overBound), {}},
      {"big-endian tiff", ".tif", TiffWithProfile(small, true, false), small},
      {"bigtiff", ".tif", TiffWithProfile(odd, true, true), odd},
      {"tiff profile past the end", ".tif", pastTheEnd, {}},
      {"grey profile", ".tif", fixtures::QuartersWithProfile(FIF_TIFF, gray), {}},
      {"without signature", ".tif", fixtures::QuartersWithProfile(FIF_TIFF, unsigned_), {}},
      {"longer than its data",
       ".tif",
       fixtures::QuartersWithProfile(FIF_TIFF, longerThanItsData),
       {}},
      {"shorter than its data", ".tif", TiffWithProfile(shorterThanItsData, false, false),
       declared},
      {"psd", ".psd", PsdWithProfile(odd), odd},
      {"untagged psd after it", ".psd", fixtures::DataBytes("quarters.psd"), {}},
      {"psd over the bound", ".psd", PsdWithProfile(overBound), {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / (std::string("picture") + c.extension);
    WriteFileBytes(path, c.file);
    vcl::TBitmap target;
    // The profile starts out non-empty, so a load that finds nothing has to clear it rather than
    // leave it as it was.
    Profile profile{1, 2, 3};
    ASSERT_EQ(LoadImageFile(target, path, c.extension, nullptr, {}, &profile),
              imaging::LoadResult::kLoaded);
    EXPECT_EQ(target.Width(), 32);
    EXPECT_TRUE(profile == c.expected) << "got " << profile.size() << " bytes";
  }
}

// A place the checks did not find inside the file gives no profile.
TEST(EmbeddedProfileTest, PlacesOutsideTheBytesGiveNothing) {
  const Profile small = fixtures::MakeProfile(300, 0x11);
  const std::vector<std::uint8_t> bytes(small.begin(), small.end());
  // A place covering exactly the 300 bytes, uncompressed, returns them unchanged.
  EXPECT_EQ(imaging::EmbeddedProfile(bytes, {0, 300, false}), bytes);
  struct Case {
    const char* name;
    imaging::ProfilePlace place;
  } cases[] = {
      {"none", {0, 0, false}},
      {"one byte too long", {0, 301, false}},
      {"starting past the end", {301, 1, false}},
      {"wrapping around", {1, SIZE_MAX, false}},
      {"not a zlib stream", {0, 300, true}},
  };
  // In each case the place is rejected: zero length, an end one byte past the data, a start past
  // the end, an offset plus length that overflows size_t, or a zlib flag on raw bytes.
  for (const Case& c : cases) {
    EXPECT_TRUE(imaging::EmbeddedProfile(bytes, c.place).empty()) << c.name;
  }
}
