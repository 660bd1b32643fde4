// Movable memory blocks and the release of storage media, as drag and drop
// hands data around. A block is a heap buffer of exactly the size asked
// for, zero-filled; its handle stays valid until GlobalFree.
#pragma once

#include <cstddef>

#include "platform/ole/OleTypes.h"

namespace ole {

constexpr unsigned GMEM_MOVEABLE = 0x0002;
constexpr unsigned GMEM_ZEROINIT = 0x0040;
constexpr unsigned GMEM_DDESHARE = 0x2000;

// A new zero-filled block of size bytes (the flags change nothing: every
// block is movable, zero-filled and may be handed to another party).
// Returns null when the memory cannot be had.
HGLOBAL GlobalAlloc(unsigned flags, std::size_t size);
// The block's bytes, counting one more lock; null for a null handle.
void* GlobalLock(HGLOBAL block);
// Counts one lock less. Returns true while the block is still locked.
bool GlobalUnlock(HGLOBAL block);
// Frees the block. Returns null on success, the handle itself when it is
// still locked (nothing is freed then). A null handle gives null.
HGLOBAL GlobalFree(HGLOBAL block);
// The block's size in bytes; 0 for a null handle.
std::size_t GlobalSize(HGLOBAL block);
// Blocks allocated and not yet freed in this process.
std::size_t GlobalBlocksInUse();

// Releases a medium: with pUnkForRelease, that object is released and the
// block is left to it; otherwise a global-memory block is freed. The
// medium is left empty (TYMED_NULL, no handle, no object).
void ReleaseStgMedium(STGMEDIUM* medium);

}  // namespace ole
