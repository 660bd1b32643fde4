/*
 * Implements each block as a heap GlobalBlock whose address is its handle: GlobalLock and
 * GlobalUnlock count locks, GlobalFree refuses a locked block, and a process-wide counter follows
 * allocations and frees.
 */
#include "platform/ole/GlobalMemory.h"

#include <exception>
#include <memory>
#include <vector>

namespace ole {

struct GlobalBlock {
  std::vector<unsigned char> bytes;
  unsigned locks = 0;
};

namespace {
// Drag and drop runs on the user-interface thread only.
std::size_t g_blocksInUse = 0;
}  // namespace

HGLOBAL GlobalAlloc(unsigned, std::size_t size) {
  try {
    auto block = std::make_unique<GlobalBlock>();
    block->bytes.resize(size);
    // Reached only after the resize succeeds, so a failed allocation leaves the counter unchanged.
    ++g_blocksInUse;
    return block.release();
  } catch (const std::exception&) {  // bad_alloc, length_error
    return nullptr;
  }
}

void* GlobalLock(HGLOBAL block) {
  if (!block) return nullptr;
  ++block->locks;
  // A block of 0 bytes still gives a valid, non-null address.
  static unsigned char empty;
  return block->bytes.empty() ? &empty : block->bytes.data();
}

bool GlobalUnlock(HGLOBAL block) {
  // An unlock of an unlocked block gives false and keeps the count at 0 instead of wrapping it.
  if (!block || block->locks == 0) return false;
  return --block->locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  if (!block) return nullptr;
  if (block->locks > 0) return block;
  delete block;
  --g_blocksInUse;
  return nullptr;
}

std::size_t GlobalSize(HGLOBAL block) { return block ? block->bytes.size() : 0; }

std::size_t GlobalBlocksInUse() { return g_blocksInUse; }

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (!medium) return;
  if (medium->pUnkForRelease) {
    medium->pUnkForRelease->Release();
  } else if (medium->tymed == TYMED_HGLOBAL) {
    GlobalFree(medium->hGlobal);
  }
  *medium = STGMEDIUM{};
}

}  // namespace ole
