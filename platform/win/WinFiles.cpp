/*
 * Maps the program's file calls onto POSIX. Folder listings come from opendir and readdir,
 * filtered by ";"-separated wildcard masks and sorted with NameLess. Find records come from lstat,
 * then stat for links. The rest are thin wrappers for existence tests, reads, deletes, copies,
 * renames and attributes. FindFiles and GetFindData both build records through MakeFindData, so a
 * listed entry and a single lookup describe a path alike.
 */
#include "platform/win/WinFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/win/FolderHandle.h"

namespace win {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

bool SameTextAZ(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

namespace {

// Length of the UTF-8 sequence starting at s[i] (1 for a stray byte).
size_t CharLength(const std::string& s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t len = 1;
  // Lead bytes 0xF0-0xF7 give 4, 0xE0-0xEF give 3, 0xF8 and above give 1, 0xC0-0xDF give 2, and
  // anything below 0xC0 (ASCII or a continuation byte) gives 1.
  if (c >= 0xF0 && c < 0xF8) {
    len = 4;
  } else if (c >= 0xE0) {
    len = c < 0xF0 ? 3 : 1;
  } else if (c >= 0xC0) {
    len = 2;
  }
  // A sequence cut off by the end, or one whose next bytes are not 10xxxxxx, counts as one byte,
  // so callers always advance at least one and never past the end.
  if (i + len > s.size()) return 1;
  for (size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  return len;
}

// One mask with "*" (any run) and "?" (one character), A-Z without case.
bool MatchOne(const std::string& name, const std::string& mask) {
  if (mask == "*" || mask == "*.*") return true;
  size_t n = 0, m = 0;
  // Greedy matching with backtracking: starMask keeps the last "*" and starName where the name
  // stood then. For example, "a*c" against "abc": 'c' fails on 'b', the star takes one more
  // character, n becomes 2, 'c' matches, and m reaches the mask's end.
  size_t starMask = std::string::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && mask[m] == '?') {
      // "?" consumes a whole UTF-8 character, so "?.jpg" matches a name that starts with a
      // two-byte letter.
      n += CharLength(name, n);
      ++m;
    } else if (m < mask.size() && AsciiLower(mask[m]) == AsciiLower(name[n])) {
      ++n;
      ++m;
    } else if (starMask != std::string::npos) {
      m = starMask + 1;
      starName += CharLength(name, starName);
      n = starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

std::string BaseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

uint32_t AttributesOf(const struct stat& st, const std::string& name, bool special) {
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  if (!name.empty() && name[0] == '.') attributes |= FILE_ATTRIBUTE_HIDDEN;
  if (special) attributes |= FILE_ATTRIBUTE_SYSTEM;
  // NORMAL stands only when no other bit applies.
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// Builds the record of path (named name). A symlink is described by what it
// points to, with isSymlink set; a dangling one counts as a plain file.
bool MakeFindData(const std::string& path, const std::string& name, FindData& out) {
  struct stat lst {};
  if (lstat(path.c_str(), &lst) != 0) return false;
  struct stat st = lst;
  bool special = false;
  out = FindData{};
  out.cFileName = name;
  if (S_ISLNK(lst.st_mode)) {
    out.isSymlink = true;
    // For a dangling link, st stays the link's own mode. That mode is neither regular nor a
    // folder, so the check below keeps it from being marked system, and its size stays 0.
    if (stat(path.c_str(), &st) != 0) st = lst;  // dangling: the link itself
    special = S_ISLNK(st.st_mode) ? false : !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  } else {
    special = !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  }
  out.dwFileAttributes = AttributesOf(st, name, special);
  // Only regular files report a size; folders, links and devices give 0.
  out.nFileSize = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  out.ftLastWriteTime = st.st_mtime;
  return true;
}

}  // namespace

bool NameLess(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto cb = static_cast<unsigned char>(AsciiLower(b[i]));
    if (ca != cb) return ca < cb;
  }
  // A name that is a folded prefix of the other sorts first. Equal folded names fall back to byte
  // order, so "ABC" comes before "abc".
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::string PathJoin(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  size_t start = 0;
  while (start < name.size() && name[start] == '/') ++start;
  if (folder.back() == '/') return folder + name.substr(start);
  return folder + "/" + name.substr(start);
}

bool MatchesMask(const std::string& name, const std::string& masks) {
  size_t pos = 0;
  // "<=" also visits the empty piece after a trailing ";". Empty pieces are skipped, so an empty
  // masks text matches nothing.
  while (pos <= masks.size()) {
    size_t end = masks.find(';', pos);
    if (end == std::string::npos) end = masks.size();
    std::string mask = masks.substr(pos, end - pos);
    const size_t first = mask.find_first_not_of(' ');
    const size_t last = mask.find_last_not_of(' ');
    // Spaces around each mask are trimmed, so "*.jpg; *.png" works.
    mask = first == std::string::npos ? "" : mask.substr(first, last - first + 1);
    if (!mask.empty() && MatchOne(name, mask)) return true;
    pos = end + 1;
  }
  return false;
}

bool FindFiles(const std::string& folder, const std::string& pattern, std::vector<FindData>& out,
               bool includeHidden) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  std::vector<FindData> found;
  const std::string masks = pattern.empty() ? "*" : pattern;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!includeHidden && name[0] == '.') continue;
    if (!MatchesMask(name, masks)) continue;
    FindData data;
    // An entry removed between readdir and lstat is dropped silently.
    if (MakeFindData(PathJoin(folder, name), name, data)) found.push_back(std::move(data));
  }
  closedir(dir);
  std::sort(found.begin(), found.end(), [](const FindData& a, const FindData& b) {
    return NameLess(a.cFileName, b.cFileName);
  });
  // Sorting happens in a separate vector, then appended, so entries already in out stay first and
  // keep their order.
  out.insert(out.end(), std::make_move_iterator(found.begin()),
             std::make_move_iterator(found.end()));
  return true;
}

bool GetFindData(const std::string& path, FindData& out) {
  return MakeFindData(path, BaseName(path), out);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectory(const std::string& path) {
  // The mode is reduced by the process umask; an existing path makes mkdir fail.
  return !path.empty() && mkdir(path.c_str(), 0777) == 0;
}

bool ReadWholeFile(const std::string& path, std::string& out, std::size_t maxBytes) {
  out.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Files under /proc and /sys tell no size: read until the end.
  char buffer[16 * 1024];
  bool ok = true;
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 is the end and succeeds; an error or going past maxBytes fails. With maxBytes
    // 10, a 10-byte file passes because 0+10 > 10 is false, while an 11-byte file fails.
    if (n <= 0 || out.size() + static_cast<std::size_t>(n) > maxBytes) {
      ok = n == 0;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  // Partial data is never handed back on failure.
  if (!ok) out.clear();
  return ok;
}

bool DeleteFile(const std::string& path) {
  struct stat st {};
  // lstat is used, so a link to a folder is removed as a link, while a real folder is refused.
  if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return unlink(path.c_str()) == 0;
}

bool CopyFile(const std::string& source, const std::string& target, bool failIfExists) {
  // The copy works relative to a handle on the target's folder, opened with links followed, plus
  // the bare name.
  const PathParts parts = SplitPath(target);
  return CopyFileTo(source, FolderHandle::Open(parts.folder, Reach::kFollow), parts.name,
                    failIfExists);
}

bool RenameFile(const std::string& from, const std::string& to) {
  return RenameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
}

uint32_t GetFileAttributes(const std::string& path) {
  FindData data;
  if (!GetFindData(path, data)) return 0xFFFFFFFF;
  return data.dwFileAttributes;
}

bool SetFileAttributes(const std::string& path, uint32_t attributes) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  // Only permission bits take part. An unchanged mode skips chmod, so asking for attributes
  // already in effect succeeds without it.
  const mode_t mode = ModeWithAttributes(st.st_mode & 07777, attributes);
  if (mode == (st.st_mode & 07777)) return true;
  return chmod(path.c_str(), mode) == 0;
}

void Sleep(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int SystemVersion() { return 61; }

}  // namespace win
