// What a folder tree holds, taken without following links: for the root and
// every entry below it, its kind, permission bits and content (a file's
// bytes, a link's target). Two snapshots are equal when nothing below the
// root was written, removed, re-linked or had its mode changed.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "tests/support/TempDir.h"

struct TreeEntry {
  char kind = '?';  // 'd' folder, 'f' file, 'l' link, 's' anything else
  unsigned mode = 0;
  std::string content;
  bool operator==(const TreeEntry&) const = default;
};

inline void PrintTo(const TreeEntry& e, std::ostream* os) {
  *os << e.kind << " " << std::oct << e.mode << std::dec << " \"" << e.content.substr(0, 40)
      << "\"";
}

// Relative path ("" for the root) -> entry.
using TreeSnapshot = std::map<std::string, TreeEntry>;

inline TreeEntry SnapshotEntry(const std::string& path) {
  TreeEntry entry;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return entry;
  entry.mode = st.st_mode & 07777;
  if (S_ISDIR(st.st_mode)) {
    entry.kind = 'd';
  } else if (S_ISREG(st.st_mode)) {
    entry.kind = 'f';
    entry.content = ReadFileBytes(path);
  } else if (S_ISLNK(st.st_mode)) {
    entry.kind = 'l';
    entry.content = std::filesystem::read_symlink(path).string();
  } else {
    entry.kind = 's';
  }
  return entry;
}

inline TreeSnapshot TakeSnapshot(const std::string& root) {
  namespace fs = std::filesystem;
  TreeSnapshot snapshot;
  snapshot[""] = SnapshotEntry(root);
  std::error_code error;
  // Links to folders are recorded, never entered.
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    const std::string path = it->path().string();
    snapshot[path.substr(root.size())] = SnapshotEntry(path);
  }
  return snapshot;
}
