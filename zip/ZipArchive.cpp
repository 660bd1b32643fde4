#include "zip/ZipArchive.h"

#include <fnmatch.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <utility>

#include "platform/win/WinFiles.h"
#include "zip/ZipNames.h"

namespace twkzip {

void ZipDiscard::operator()(zip_t* za) const { zip_discard(za); }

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

bool HasWildcard(const std::string& pattern) {
  return pattern.find_first_of("*?[") != std::string::npos;
}

}  // namespace

ZipArchive::ZipArchive() = default;
ZipArchive::~ZipArchive() = default;

void ZipArchive::NewZip(const std::string& path) {
  entries_.clear();
  byName_.clear();
  opened_.reset();
  openedTarget_ = false;
  target_ = Absolute(path);
  const auto [folder, name] = SplitLast(target_);
  targetName_ = name;
  targetFolder_ = RealPath(folder);
}

void ZipArchive::OpenZip(const std::string& path) {
  NewZip(path);
  openedTarget_ = true;
  int error = 0;
  opened_.reset(zip_open(target_.c_str(), ZIP_RDONLY, &error));
}

// The archive's own file and the temporaries of its writes
// ("<archive>.XXXXXX" beside it) are never recorded.
bool ZipArchive::IsArchiveFile(const std::string& folder, const std::string& name) const {
  if (targetFolder_.empty() || folder != targetFolder_) return false;
  if (name == targetName_) return true;
  return name.size() == targetName_.size() + 7 &&
         name.compare(0, targetName_.size(), targetName_) == 0 && name[targetName_.size()] == '.';
}

void ZipArchive::Record(Entry entry) {
  const auto found = byName_.find(entry.name);
  if (found != byName_.end()) {
    entries_[found->second] = std::move(entry);
    return;
  }
  byName_[entry.name] = entries_.size();
  entries_.push_back(std::move(entry));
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
  Walk(root, "", namePattern, recurse, root);
}

// Walks folder (a real path below root, never reached through a link).
// Links are followed only to what lies inside root: a linked file is
// recorded as a copy of its target; linked folders are left out, so the
// walk cannot loop or leave root. Fifos, sockets and devices are left out.
// Names come in win::FindFiles order (A-Z without case, then bytes), hidden
// ones included; a folder that cannot be read adds nothing.
void ZipArchive::Walk(const std::string& folder, const std::string& entryFolder,
                      const std::string& namePattern, bool recurse, const std::string& root) {
  std::vector<win::FindData> found;
  win::FindFiles(folder, "*", found);
  for (const win::FindData& item : found) {
    const std::string& name = item.cFileName;
    const std::string path = win::PathJoin(folder, name);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    std::string source = path;
    if (S_ISLNK(st.st_mode)) {
      source = RealPath(path);
      if (source.empty() || !Inside(source, root) || stat(source.c_str(), &st) != 0 ||
          !S_ISREG(st.st_mode)) {
        continue;
      }
    }
    const std::string entryName = entryFolder + EntryPart(name);
    if (S_ISDIR(st.st_mode)) {
      if (!recurse) continue;
      Record({entryName + "/", path, true, st.st_mode & 07777, st.st_mtime});
      Walk(path, entryName + "/", namePattern, recurse, root);
    } else if (S_ISREG(st.st_mode)) {
      if (fnmatch(namePattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
      if (IsArchiveFile(folder, name)) continue;
      const auto [sourceFolder, sourceName] = SplitLast(source);
      if (IsArchiveFile(sourceFolder, sourceName)) continue;
      Record({entryName, source, false, 0, st.st_mtime});
    }
  }
}

bool ZipArchive::AppendOneFileOrDir(const std::string& path, bool keepPath) {
  if (path.empty()) return false;
  const std::string abs = Absolute(path);
  struct stat st;
  if (stat(abs.c_str(), &st) != 0) return false;
  const std::string source = RealPath(abs);
  if (source.empty()) return false;
  std::string name;
  if (path[0] != '/' || keepPath) {
    name = EntryNameFromPath(path);
  } else {
    name = EntryNameFromPath(SplitLast(abs).second);
  }
  if (name.empty()) return false;
  if (S_ISDIR(st.st_mode)) {
    Record({name + "/", source, true, st.st_mode & 07777, st.st_mtime});
    return true;
  }
  if (!S_ISREG(st.st_mode)) return false;
  const auto [sourceFolder, sourceName] = SplitLast(source);
  if (IsArchiveFile(sourceFolder, sourceName)) return false;
  Record({name, source, false, 0, st.st_mtime});
  return true;
}

}  // namespace twkzip
