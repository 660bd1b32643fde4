#include "zip/ZipArchive.h"

#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <memory>
#include <utility>

#include "platform/win/WinFiles.h"
#include "zip/SourceFiles.h"
#include "zip/ZipNames.h"

namespace twkzip {

namespace {

// A path made absolute against the current folder (not otherwise changed).
std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  std::string abs = cwd;
  if (abs.back() != '/') abs += '/';
  return abs + path;
}

// The resolved path, links followed; empty when it cannot be resolved.
std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : std::string();
}

bool Inside(const std::string& path, const std::string& root) {
  if (root == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

// Splits a path at its last "/" into folder ("/" for the root) and name.
std::pair<std::string, std::string> SplitLast(const std::string& path) {
  const size_t cut = path.rfind('/');
  if (cut == std::string::npos) return {"", path};
  return {cut == 0 ? "/" : path.substr(0, cut), path.substr(cut + 1)};
}

// How many folders a walk keeps open at most (as nftw's nopenfd).
constexpr int kOpenFolders = 16;

bool HasWildcard(const std::string& pattern) {
  return pattern.find_first_of("*?[") != std::string::npos;
}

}  // namespace

ZipArchive::ZipArchive() = default;
ZipArchive::~ZipArchive() = default;

void ZipArchive::NewZip(const std::string& path) {
  entries_.clear();
  byName_.clear();
  recordFailed_ = false;
  openedFile_ = Descriptor();
  openedTarget_ = false;
  target_ = Absolute(path);
  const auto [folder, name] = SplitLast(target_);
  targetName_ = name;
  targetFolder_ = RealPath(folder);
}

void ZipArchive::OpenZip(const std::string& path) {
  NewZip(path);
  openedTarget_ = true;
  // Extraction reads the archive through this descriptor alone: its
  // checks and its decoding see the same file.
  openedFile_ = Descriptor(open(target_.c_str(), O_RDONLY | O_CLOEXEC));
}

// The archive's own file and the temporaries of its writes
// ("<archive>.XXXXXX" beside it) are never recorded.
bool ZipArchive::IsArchiveFile(const std::string& folder, const std::string& name) const {
  if (targetFolder_.empty() || folder != targetFolder_) return false;
  if (name == targetName_) return true;
  return name.size() == targetName_.size() + 7 &&
         name.compare(0, targetName_.size(), targetName_) == 0 && name[targetName_.size()] == '.';
}

namespace {

// The path of an entry's file or folder, to tell sources apart.
std::string SourcePath(const Entry& e) {
  return e.relative.empty() ? e.root : win::PathJoin(e.root, e.relative);
}

}  // namespace

// An entry name stands for one file or folder. Recording the same source
// again replaces its record, under whichever of the names "name",
// "name (2).ext", ... it was given; a different source whose name reads the
// same (a code page 1252 name beside its UTF-8 twin, the same name from two
// appends) gets the first free one of them, so no file takes another's
// place. The name used is returned.
std::string ZipArchive::Record(Entry entry) {
  const auto taken = [this](const std::string& name) {
    const std::string twin = name.back() == '/' ? name.substr(0, name.size() - 1) : name + "/";
    return byName_.count(name) != 0 || byName_.count(twin) != 0;
  };
  entry.base = entry.name;
  std::string name = entry.name;
  for (int n = 2; taken(name); name = Numbered(entry.name, n++)) {
    const auto found = byName_.find(name);
    if (found != byName_.end() && SourcePath(entries_[found->second]) == SourcePath(entry)) {
      entry.name = name;
      entries_[found->second] = std::move(entry);
      return entries_[found->second].name;
    }
  }
  entry.name = name;
  byName_[entry.name] = entries_.size();
  entries_.push_back(std::move(entry));
  return entries_.back().name;
}

// Files and folders left out for lack of access, or that vanished while the
// folder was read, are left out silently; anything else that keeps one from being recorded fails
// the next write.
void ZipArchive::NoteFailure(int error) {
  if (error != EACCES && error != EPERM && error != ENOENT) recordFailed_ = true;
}

void ZipArchive::AppendFiles(const std::string& pattern, bool recurse) {
  const std::string abs = Absolute(pattern);
  auto [folder, namePattern] = SplitLast(abs);
  struct stat st;
  if (!HasWildcard(namePattern) && stat(abs.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    folder = abs;
    namePattern = "*";
  }
  const std::string root = RealPath(folder);
  if (root.empty()) return;
  Descriptor rootFd(open(root.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
  if (!rootFd) {
    NoteFailure(errno);
    return;
  }
  Walk(std::move(rootFd), 0, "", "", namePattern, recurse, root);
}

// Walks the folder open at folder, relative below root (a real path), by
// descriptors, so depth and path length set no limit. At most
// kOpenFolders folders of the walk are open at once: a deeper level
// closes its folder while it walks a sub-folder and opens it again part by
// part from root afterwards (going on only when it is the same folder). Links are
// followed only to what lies inside root: a linked file is recorded as a
// copy of its target; linked folders are left out, so the walk cannot loop
// or leave root. Fifos, sockets and devices are left out. Names come in
// win::FindFiles order (A-Z without case, then bytes), hidden ones
// included.
void ZipArchive::Walk(Descriptor folder, int depth, const std::string& relative,
                      const std::string& entryFolder, const std::string& namePattern, bool recurse,
                      const std::string& root) {
  std::vector<std::string> names;
  if (!ListFolder(folder.Get(), &names)) {
    NoteFailure(errno);
    return;
  }
  const std::string folderPath = relative.empty() ? root : win::PathJoin(root, relative);
  for (const std::string& name : names) {
    const int folderFd = folder.Get();
    const std::string path = relative.empty() ? name : relative + "/" + name;
    struct stat st;
    if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      NoteFailure(errno);
      continue;
    }
    std::string source = path;
    if (S_ISLNK(st.st_mode)) {
      const std::string target = LinkTarget(folderFd, name, &st);
      if (target.empty()) {
        if (errno != ELOOP) NoteFailure(errno);  // a dangling link or a loop is no file
        continue;
      }
      if (!Inside(target, root) || !S_ISREG(st.st_mode)) continue;
      source = target.substr(root == "/" ? 1 : root.size() + 1);
    }
    const std::string entryName = entryFolder + EntryPart(name);
    if (S_ISDIR(st.st_mode)) {
      if (!recurse) continue;
      const std::string recorded =
          Record({entryName + "/", root, path, true, st.st_mode & 07777, st.st_mtime});
      Descriptor sub = OpenFolderAt(folderFd, name);
      if (!sub) {
        NoteFailure(errno);  // a folder without access keeps its entry, empty
        continue;
      }
      if (depth + 1 < kOpenFolders) {
        Walk(std::move(sub), depth + 1, path, recorded, namePattern, recurse, root);
        continue;
      }
      struct stat here;
      if (fstat(folderFd, &here) != 0) {
        NoteFailure(errno);
        return;
      }
      folder = Descriptor();
      Walk(std::move(sub), depth + 1, path, recorded, namePattern, recurse, root);
      folder = OpenBelow(root, relative, O_DIRECTORY | O_RDONLY);
      struct stat again;
      if (!folder) {
        NoteFailure(errno);
        return;
      }
      if (fstat(folder.Get(), &again) != 0 || again.st_dev != here.st_dev ||
          again.st_ino != here.st_ino) {
        return;  // the folder was moved away meanwhile, as if it had vanished
      }
    } else if (S_ISREG(st.st_mode)) {
      if (fnmatch(namePattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
      if (IsArchiveFile(folderPath, name)) continue;
      const auto [sourceFolder, sourceName] = SplitLast(win::PathJoin(root, source));
      if (IsArchiveFile(sourceFolder, sourceName)) continue;
      Record({entryName, root, source, false, 0, st.st_mtime});
    }
  }
}

bool ZipArchive::AppendOneFileOrDir(const std::string& path, bool keepPath) {
  if (path.empty()) return false;
  const std::string abs = Absolute(path);
  struct stat st;
  if (stat(abs.c_str(), &st) != 0) return false;
  const std::string source = RealPath(abs);
  if (source.empty() || source == "/") return false;
  std::string name;
  if (path[0] != '/' || keepPath) {
    name = EntryNameFromPath(path);
  } else {
    name = EntryNameFromPath(SplitLast(abs).second);
  }
  if (name.empty()) return false;
  const auto [sourceFolder, sourceName] = SplitLast(source);
  if (S_ISDIR(st.st_mode)) {
    Record({name + "/", sourceFolder, sourceName, true, st.st_mode & 07777, st.st_mtime});
    return true;
  }
  if (!S_ISREG(st.st_mode)) return false;
  if (IsArchiveFile(sourceFolder, sourceName)) return false;
  Record({name, sourceFolder, sourceName, false, 0, st.st_mtime});
  return true;
}

}  // namespace twkzip
