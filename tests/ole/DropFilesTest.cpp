// Dropped-file lists in global memory: their layout and how they are read.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ole/DropFiles.h"
#include "platform/ole/GlobalMemory.h"

namespace {

using namespace ole;

// Copies all GlobalSize bytes, so trailing zeros are compared too.
std::string BytesOf(HGLOBAL block) {
  const char* bytes = static_cast<const char*>(GlobalLock(block));
  std::string copy(bytes, GlobalSize(block));
  GlobalUnlock(block);
  return copy;
}

// A block of raw bytes, as another party might hand it over.
HGLOBAL RawBlock(const std::string& bytes) {
  // Built by hand rather than with NewDropFiles so tests can feed malformed headers and lists.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

// Only the file offset and the wide flag are set here.
std::string Header(uint32_t offset, int32_t wide = 0) {
  DROPFILES header;
  header.pFiles = offset;
  header.fWide = wide;
  return std::string(reinterpret_cast<const char*>(&header), sizeof header);
}

TEST(DropFilesTest, LayoutIsTheShellsSizedToThePaths) {
  // The empty path is expected to be left out: the bytes below hold only "/a b/c.jpg" and "/x".
  HGLOBAL block = NewDropFiles({"/a b/c.jpg", "", "/x"});
  ASSERT_NE(block, nullptr);
  const std::string bytes = BytesOf(block);
  // Offset 20, point 0/0, not non-client, 8-bit; the paths; two zeros.
  const std::string expected =
      std::string("\x14\0\0\0", 4) + std::string(16, '\0') + std::string("/a b/c.jpg\0/x\0\0", 15);
  EXPECT_EQ(bytes, expected);
  GlobalFree(block);
}

TEST(DropFilesTest, QueryGivesCountLengthsAndPathsOfAnyLength) {
  const std::string longPath = "/tmp/" + std::string(600, 'n') + "/photo.jpg";  // > 2 x 260
  const std::string latin1 = "/tmp/\xE4pfel #1 50%.jpg";                        // not UTF-8
  HGLOBAL block = NewDropFiles({longPath, latin1});
  // Index 0xFFFFFFFF asks for the count; a null buffer asks for a path's length without its
  // closing zero.
  EXPECT_EQ(DragQueryFileA(block, 0xFFFFFFFFu, nullptr, 0), 2u);
  EXPECT_EQ(DragQueryFileA(block, 0, nullptr, 0), longPath.size());
  // One byte more than the path for its closing zero; the return counts only the characters.
  std::string buffer(longPath.size() + 1, 'x');
  EXPECT_EQ(DragQueryFileA(block, 0, buffer.data(), static_cast<unsigned>(buffer.size())),
            longPath.size());
  EXPECT_EQ(buffer, longPath + '\0');
  EXPECT_EQ(DroppedFilesOf(block).files, (std::vector<std::string>{longPath, latin1}));
  EXPECT_EQ(DragQueryFileA(block, 2, nullptr, 0), 0u);  // no third path

  // A short buffer gets what fits and a closing zero.
  char small[6];
  // Six bytes take five characters plus the zero, so 5 comes back.
  EXPECT_EQ(DragQueryFileA(block, 1, small, sizeof small), 5u);
  EXPECT_STREQ(small, "/tmp/");
  // A buffer of size 0 receives nothing and 0 is returned.
  EXPECT_EQ(DragQueryFileA(block, 1, small, 0), 0u);
  GlobalFree(block);
}

TEST(DropFilesTest, DamagedBlocksAreReadWithinTheirBounds) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> paths;
  };
  // Readers must stay inside the block. A list running to the block's end still yields its last
  // path, an offset past the end yields nothing, and an offset of 23 (20 + "/a" + zero) starts at
  // "/b". A 16-bit list yields no paths here.
  const Case cases[] = {
      {"no closing zeros", Header(20) + "/tmp/a.jpg", {"/tmp/a.jpg"}},
      {"one closing zero", Header(20) + std::string("/a\0/b", 5), {"/a", "/b"}},
      {"offset past the end", Header(4000) + std::string("/a\0\0", 4), {}},
      {"offset to the second path", Header(23) + std::string("/a\0/b\0\0", 7), {"/b"}},
      {"16-bit names", Header(20, 1) + std::string("/\0a\0\0\0\0\0", 8), {}},
      {"shorter than a header", std::string("\x14\0\0", 3), {}},
      {"empty list", Header(20) + std::string("\0\0", 2), {}},
  };
  for (const Case& c : cases) {
    HGLOBAL block = RawBlock(c.bytes);
    EXPECT_EQ(DroppedFilesOf(block).files, c.paths) << c.what;
    EXPECT_EQ(DragQueryFileA(block, 0xFFFFFFFFu, nullptr, 0), c.paths.size()) << c.what;
    GlobalFree(block);
  }
  EXPECT_TRUE(DroppedFilesOf(nullptr).files.empty());
}

}  // namespace
