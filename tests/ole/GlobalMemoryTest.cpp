// Movable memory blocks and the release of storage media.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ole/GlobalMemory.h"

namespace {

using namespace ole;

// Counts its references; never deleted by them (it lives on the stack).
struct CountedObject final : IUnknown {
  HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  ULONG refs = 1;
};

TEST(GlobalMemoryTest, BlocksAreZeroFilledSizedAndLockCounted) {
  const std::size_t before = GlobalBlocksInUse();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 541);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 541u);
  EXPECT_EQ(GlobalBlocksInUse(), before + 1);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 541; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
  EXPECT_EQ(GlobalLock(block), bytes);  // the same bytes, two locks now
  EXPECT_TRUE(GlobalUnlock(block));     // still locked once
  EXPECT_EQ(GlobalFree(block), block);  // a locked block is not freed
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_FALSE(GlobalUnlock(block));  // not locked at all
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalBlocksInUse(), before);
}

TEST(GlobalMemoryTest, NullHandlesAndEmptyBlocks) {
  EXPECT_EQ(GlobalLock(nullptr), nullptr);
  EXPECT_FALSE(GlobalUnlock(nullptr));
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  EXPECT_EQ(GlobalSize(nullptr), 0u);
  HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(GlobalLock(empty), nullptr);
  GlobalUnlock(empty);
  EXPECT_EQ(GlobalFree(empty), nullptr);
  // More than the address space can hold is refused, not thrown.
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, static_cast<std::size_t>(-1)), nullptr);
}

TEST(GlobalMemoryTest, ReleaseStgMediumFreesTheBlockOrReleasesItsOwner) {
  const std::size_t before = GlobalBlocksInUse();
  STGMEDIUM owned{TYMED_HGLOBAL, GlobalAlloc(GMEM_MOVEABLE, 8), nullptr};
  ReleaseStgMedium(&owned);
  EXPECT_EQ(GlobalBlocksInUse(), before);
  EXPECT_EQ(owned.tymed, TYMED_NULL);
  EXPECT_EQ(owned.hGlobal, nullptr);

  // With an owner, the owner is released and the block left to it.
  CountedObject owner;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
  STGMEDIUM lent{TYMED_HGLOBAL, block, &owner};
  ReleaseStgMedium(&lent);
  EXPECT_EQ(owner.refs, 0u);
  EXPECT_EQ(GlobalBlocksInUse(), before + 1);
  EXPECT_EQ(lent.pUnkForRelease, nullptr);
  GlobalFree(block);

  ReleaseStgMedium(nullptr);  // nothing to do
}

}  // namespace
