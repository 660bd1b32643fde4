// Dropped-file lists in global memory, laid out as the platform's shell
// defines them: a 20-byte DROPFILES header (little-endian), then each path
// as 8-bit bytes closed by a 0, then one more 0. Blocks are sized to their
// paths; there is no limit on a path's length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ole/OleTypes.h"
#include "platform/win/WinShell.h"

namespace ole {

struct DROPFILES {
  uint32_t pFiles = sizeof(DROPFILES);  // offset of the first path from the block's start
  int32_t x = 0;                        // drop point
  int32_t y = 0;
  int32_t fNC = 0;    // point in non-client coordinates
  int32_t fWide = 0;  // paths are 16-bit; never set here
};
static_assert(sizeof(DROPFILES) == 20, "the shell's header is 20 bytes");

// The format of a file list: CF_HDROP for no particular device, its
// content, all of it, in global memory.
constexpr FORMATETC kFileListFormat{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};

// The drop handle of a file list is its block's handle.
using HDROP = HGLOBAL;

// A new block holding the paths in order (empty paths are left out: they
// would end the list). Null when the memory cannot be had. The caller owns
// the block.
HGLOBAL NewDropFiles(const std::vector<std::string>& paths);

// As the shell's DragQueryFileA: index 0xFFFFFFFF gives the number of paths;
// otherwise, without a buffer, the length of path `index` (0 when there is
// none); with a buffer of `size` bytes, copies at most size - 1 bytes of
// it and a closing 0 and gives the number of bytes copied. Never reads past
// the block, also when it lacks its closing zeros; a block of 16-bit paths
// holds no paths here.
unsigned DragQueryFileA(HDROP drop, unsigned index, char* buffer, unsigned size);

// Every path of the block, in order, as the shell's dropped-file list that
// the window reads (win::DragQueryFile). Empty for a null handle.
win::DroppedFileList DroppedFilesOf(HDROP drop);

}  // namespace ole
