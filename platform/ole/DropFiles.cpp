/*
 * Writes and reads the path blocks used for dragged files: a DROPFILES header, then
 * zero-terminated narrow paths, then one more zero. Every query parses the whole block again
 * through PathsOf.
 */
#include "platform/ole/DropFiles.h"

#include <algorithm>
#include <cstring>

#include "platform/ole/GlobalMemory.h"

namespace ole {

namespace {

// The paths of a block: read without the lock count mattering to anyone
// else, and never past the block's end.
std::vector<std::string> PathsOf(HDROP drop) {
  std::vector<std::string> paths;
  const std::size_t size = GlobalSize(drop);
  if (size < sizeof(DROPFILES)) return paths;
  const auto* bytes = static_cast<const char*>(GlobalLock(drop));
  DROPFILES header;
  std::memcpy(&header, bytes, sizeof header);
  // Only narrow paths are read; a block marked wide yields no paths.
  if (header.fWide == 0) {
    std::size_t at = header.pFiles;
    while (at < size && bytes[at] != '\0') {
      const void* end = std::memchr(bytes + at, '\0', size - at);
      // Without a 0 before the block's end, the last path runs to the end. For example, with size
      // 30, at 25 and no 0, the length is 5, at becomes 31 and the loop stops.
      const std::size_t length = end ? static_cast<const char*>(end) - (bytes + at) : size - at;
      paths.emplace_back(bytes + at, length);
      at += length + 1;
    }
  }
  GlobalUnlock(drop);
  return paths;
}

}  // namespace

HGLOBAL NewDropFiles(const std::vector<std::string>& paths) {
  std::size_t size = sizeof(DROPFILES) + 1;
  for (const std::string& path : paths)
    if (!path.empty()) size += path.size() + 1;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, size);
  if (!block) return nullptr;
  auto* bytes = static_cast<char*>(GlobalLock(block));
  const DROPFILES header;
  std::memcpy(bytes, &header, sizeof header);
  std::size_t at = sizeof header;
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    std::memcpy(bytes + at, path.data(), path.size());
    at += path.size() + 1;  // the block is zero-filled: the 0 is there
  }
  GlobalUnlock(block);
  return block;
}

unsigned DragQueryFileA(HDROP drop, unsigned index, char* buffer, unsigned size) {
  const std::vector<std::string> paths = PathsOf(drop);
  if (index == 0xFFFFFFFFu) return static_cast<unsigned>(paths.size());
  if (index >= paths.size()) return 0;
  const std::string& path = paths[index];
  // A null buffer asks for the path's length, without the terminator.
  if (!buffer) return static_cast<unsigned>(path.size());
  if (size == 0) return 0;
  // The copy is cut to size - 1 bytes and always ends with 0. For example, an 8-byte path with
  // size 5 copies 4 bytes and returns 4.
  const std::size_t copied = std::min<std::size_t>(path.size(), size - 1);
  std::memcpy(buffer, path.data(), copied);
  buffer[copied] = '\0';
  return static_cast<unsigned>(copied);
}

win::DroppedFileList DroppedFilesOf(HDROP drop) { return win::DroppedFileList{PathsOf(drop)}; }

}  // namespace ole
