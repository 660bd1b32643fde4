/*
 * Reaches source files through descriptors instead of whole paths. ListFolder lists an open
 * folder's names in win::NameLess order, and OpenFolderAt and OpenBelow go down one folder at a
 * time with openat. LinkTarget resolves a link through an O_PATH descriptor and /proc/self/fd. On
 * failure each function returns empty or not open, with errno kept for the caller.
 */
#include "zip/SourceFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/win/WinFiles.h"

namespace twkzip {

namespace {

constexpr int kFolderFlags = O_DIRECTORY | O_RDONLY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

Descriptor::~Descriptor() {
  if (fd_ >= 0) close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    // Without the self-move check, this close would shut the descriptor that is then taken back.
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

bool ListFolder(int dir, std::vector<std::string>* names) {
  names->clear();
  // fdopendir owns the descriptor it is given and closedir closes it, so a duplicate is used to
  // keep dir open for the caller.
  const int fd = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return false;
  DIR* listing = fdopendir(fd);
  if (!listing) {
    const int error = errno;
    close(fd);
    errno = error;
    return false;
  }
  // The duplicate shares dir's read offset, so a folder already read through dir would otherwise
  // list nothing.
  rewinddir(listing);
  // readdir returns null both at the end and on error; only a nonzero errno tells them apart.
  errno = 0;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
    errno = 0;
  }
  const int error = errno;
  closedir(listing);
  std::sort(names->begin(), names->end(), win::NameLess);
  // Restored because closedir and the sort may change errno.
  errno = error;
  return error == 0;
}

Descriptor OpenFolderAt(int dir, const std::string& name) {
  return Descriptor(openat(dir, name.c_str(), kFolderFlags));
}

// Each part opens the next folder, then the last part opens with flags: "a/b/c.txt" opens a, then
// b, then c.txt. Empty parts and "." are skipped, and ".." fails with EINVAL so nothing climbs
// above root.
Descriptor OpenBelow(const std::string& root, const std::string& relative, int flags) {
  Descriptor folder(open(root.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
  size_t start = 0;
  for (;;) {
    if (!folder) return folder;
    const size_t slash = relative.find('/', start);
    const std::string part =
        relative.substr(start, slash == std::string::npos ? slash : slash - start);
    if (slash == std::string::npos) {
      return Descriptor(openat(folder.Get(), part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    }
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      errno = EINVAL;
      return Descriptor();
    }
    folder = OpenFolderAt(folder.Get(), part);
  }
}

std::string LinkTarget(int dir, const std::string& name, struct stat* st) {
  // O_PATH opens nothing for reading: a link to a fifo cannot block here.
  const Descriptor target(openat(dir, name.c_str(), O_PATH | O_CLOEXEC));
  if (!target || fstat(target.Get(), st) != 0) return std::string();
  // The kernel's name of the opened target, which realpath cannot give for
  // a link lying deeper than PATH_MAX.
  const std::string proc = "/proc/self/fd/" + std::to_string(target.Get());
  std::string path(PATH_MAX, '\0');
  for (;;) {
    const ssize_t n = readlink(proc.c_str(), path.data(), path.size());
    if (n < 0) return std::string();
    // A result filling the whole buffer may be cut short, so the buffer doubles and readlink runs
    // again.
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      break;
    }
    path.resize(path.size() * 2);
  }
  if (path.empty() || path[0] != '/') {
    errno = ENOENT;  // not a path in the file system ("pipe:[...]" and the like)
    return std::string();
  }
  return path;
}

}  // namespace twkzip
