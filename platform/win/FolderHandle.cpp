/*
 * Implements the folder and file operations on Linux with descriptor-relative calls (openat,
 * fstatat, unlinkat, renameat), so each name is looked up inside an already opened folder. Open
 * resolves all but the last part normally and hands the last part to ReachAt. Sub duplicates the
 * handle's descriptor and walks one part at a time through ReachAt. NewFile checks what already
 * carries the name and creates a fresh temporary beside it with O_EXCL. Commit then sets the
 * temporary's mode, closes it and renames it over the name, through RenameNoReplaceAt when
 * replacing is not allowed. WriteFileAt and CopyFileTo are built on NewFile.
 */
#include "platform/win/FolderHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include "platform/win/WinFiles.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace win {
namespace {

// O_DIRECTORY makes opening anything but a folder fail; O_CLOEXEC keeps these descriptors out of
// child processes.
constexpr int kFolderFlags = O_DIRECTORY | O_RDONLY | O_CLOEXEC;
constexpr std::size_t kMaxName = 255;

// A name that stays inside its folder: one part, not "." or "..".
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Opens the folder called name in dir as reach says; -1 on failure.
int ReachAt(int dir, const std::string& name, Reach reach) {
  if (reach == Reach::kFollow) return openat(dir, name.c_str(), kFolderFlags);
  const int flags = kFolderFlags | O_NOFOLLOW;
  int fd = openat(dir, name.c_str(), flags);
  if (fd >= 0 || reach == Reach::kExisting) return fd;
  // The O_NOFOLLOW open failed; the stat tells why. A link is unlinked only under kReplaceLink.
  // Any other entry, or a link under kMakeMissing, fails. Only ENOENT or a removed link go on to
  // mkdirat.
  struct stat st {};
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // Only a link is ever removed; removing it leaves its target alone.
    if (!S_ISLNK(st.st_mode) || reach != Reach::kReplaceLink) return -1;
    if (unlinkat(dir, name.c_str(), 0) != 0) return -1;
  } else if (errno != ENOENT) {
    return -1;
  }
  // EEXIST is accepted so that a folder made elsewhere since the stat is still opened; 0777 is
  // reduced by the umask.
  if (mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  // Whatever was put there meanwhile is not followed either.
  return openat(dir, name.c_str(), flags);
}

bool WriteAllTo(int fd, const char* data, std::size_t size) {
  // write may store fewer bytes than asked, so the loop continues from where it stopped and
  // restarts after EINTR.
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string RandomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // One generator per thread, seeded once, so threads share no state; the bound sizeof - 2 leaves
  // out the terminating NUL, giving indexes 0 to 61.
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
  std::string suffix(6, 'x');
  for (char& c : suffix) c = kChars[pick(generator)];
  return suffix;
}

}  // namespace

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) close(fd_);
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  // Without this guard a self-move would close the descriptor it then keeps.
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

FolderHandle FolderHandle::Open(const std::string& path, Reach reach) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed.empty() || trimmed == "/") {
    return FolderHandle(open(trimmed.empty() ? "." : "/", kFolderFlags), path);
  }
  if (reach == Reach::kFollow) return FolderHandle(open(trimmed.c_str(), kFolderFlags), path);
  // "a/b" gives parent "a/" and name "b"; a bare name has no parent part and is looked up in the
  // current folder.
  const PathParts parts = SplitPath(trimmed);
  const int parentFd = open(parts.folder.empty() ? "." : parts.folder.c_str(), kFolderFlags);
  if (parentFd < 0) return FolderHandle(-1, path);
  const int fd = ReachAt(parentFd, parts.name, reach);
  close(parentFd);
  return FolderHandle(fd, path);
}

FolderHandle FolderHandle::Sub(const std::string& relative, Reach reach) const {
  // The duplicate gives current its own descriptor, so closing it leaves this handle open.
  FolderHandle current(fd_ < 0 ? -1 : fcntl(fd_, F_DUPFD_CLOEXEC, 0),
                       relative.empty() ? path_ : PathJoin(path_, relative));
  std::size_t start = 0;
  while (current && start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string part = relative.substr(start, end - start);
    start = end + 1;
    // Empty parts and "." are skipped, so "a//./b" reaches a and then b.
    if (part.empty() || part == ".") continue;
    // ".." would lead out of this folder.
    FolderHandle next(part == ".." ? -1 : ReachAt(current.fd_, part, reach), std::string());
    // next now holds the previous descriptor and closes it when the iteration ends; a failed part
    // leaves current at -1, which ends the loop.
    std::swap(current.fd_, next.fd_);
  }
  return current;
}

std::string FolderHandle::PathOf(const std::string& name) const { return PathJoin(path_, name); }

bool FolderHandle::DeleteFile(const std::string& name) const {
  // unlinkat without AT_REMOVEDIR refuses folders and removes a link itself.
  return fd_ >= 0 && IsPlainName(name) && unlinkat(fd_, name.c_str(), 0) == 0;
}

bool FolderHandle::SetFileAttributes(const std::string& name, uint32_t attributes) const {
  if (fd_ < 0 || !IsPlainName(name)) return false;
  struct stat st {};
  if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  // Masking with 07777 keeps permission, setuid, setgid and sticky bits and drops the file type;
  // an unchanged mode needs no call.
  const mode_t mode = ModeWithAttributes(st.st_mode & 07777, attributes);
  if (mode == (st.st_mode & 07777)) return true;
  // Fails on a link put there meanwhile instead of changing its target.
  return fchmodat(fd_, name.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0;
}

NewFile::NewFile(const FolderHandle& folder, const std::string& name)
    : dirFd_(folder.Descriptor()), name_(name) {
  if (dirFd_ < 0 || !IsPlainName(name)) return;
  bool keepMode = false;
  struct stat st {};
  // Only the entry itself is examined: a link is allowed because the rename in Commit replaces it,
  // and a missing name is fine.
  if (fstatat(dirFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISREG(st.st_mode)) {
      // A read-only file stays, also for a process that could write it
      // anyway; the new file keeps the permission bits of the old one.
      if (!(st.st_mode & S_IWUSR)) return;
      if (faccessat(dirFd_, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) return;
      mode_ = st.st_mode & 07777;
      keepMode = true;
    } else if (!S_ISLNK(st.st_mode)) {
      return;  // a folder or a special file
    }
  } else if (errno != ENOENT) {
    return;
  }
  // Cut to 248 bytes so that base, dot and the six-character suffix fit in 255: 248 + 1 + 6 = 255.
  const std::string base = name.substr(0, kMaxName - 7);
  // A clash (EEXIST) just tries a new suffix, up to 100 times; any other error gives up and leaves
  // the object not open.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    const std::string temp = base + "." + RandomSuffix();
    fd_ = openat(dirFd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      tempName_ = temp;
    } else if (errno != EEXIST) {
      return;
    }
  }
  struct stat created {};
  // Reading the mode back from the created file yields 0666 less the umask without touching the
  // process-wide umask.
  if (fd_ >= 0 && !keepMode && fstat(fd_, &created) == 0) mode_ = created.st_mode & 07777;
}

NewFile::~NewFile() { Discard(); }

// Both fields are reset, so a second call, or the destructor after Commit, removes nothing.
void NewFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!tempName_.empty()) unlinkat(dirFd_, tempName_.c_str(), 0);
  tempName_.clear();
}

bool NewFile::Write(const char* data, std::size_t size) {
  return fd_ >= 0 && WriteAllTo(fd_, data, size);
}

bool NewFile::Commit(bool replace) {
  if (fd_ < 0) return false;
  // The mode goes through the open descriptor, so it must precede close; close can still report a
  // failed write. After any failure fd_ is already -1 and Discard only unlinks the temporary.
  const bool written = fchmod(fd_, static_cast<mode_t>(mode_)) == 0;
  const bool closed = close(std::exchange(fd_, -1)) == 0;
  const bool renamed = written && closed &&
                       (replace ? renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str()) == 0
                                : RenameNoReplaceAt(dirFd_, tempName_, dirFd_, name_));
  if (!renamed) {
    Discard();
    return false;
  }
  // Cleared so the destructor cannot unlink a later file that happens to carry the temporary name.
  tempName_.clear();
  return true;
}

uint32_t ModeWithAttributes(uint32_t mode, uint32_t attributes) {
  // READONLY wins when both are set: 0644 with READONLY gives 0444.
  if (attributes & FILE_ATTRIBUTE_READONLY) return mode & ~static_cast<uint32_t>(S_IWUSR);
  if (attributes & FILE_ATTRIBUTE_NORMAL) return mode | S_IWUSR;
  return mode;
}

PathParts SplitPath(const std::string& path) {
  // "a/b/c.jpg" gives "a/b/" and "c.jpg"; "/x" gives "/" and "x".
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool RenameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to) {
  if (syscall(SYS_renameat2, fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // EINVAL means the file system rejects the flag, ENOSYS that the kernel lacks the call; any
  // other error, EEXIST included, is a real failure.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system does not know the flag: a hard link fails on an
  // existing target just the same.
  if (linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) == 0) {
    if (unlinkat(fromDir, from.c_str(), 0) == 0) return true;
    // The old name could not be removed, so the new link is taken away again and the file keeps
    // only its old name.
    unlinkat(toDir, to.c_str(), 0);
    return false;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return false;
  // No hard links either (e.g. FAT media): look, then rename.
  struct stat st {};
  // Gives up when the name exists or the stat fails for any reason but ENOENT.
  if (fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
  return renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0;
}

bool WriteFileAt(const FolderHandle& folder, const std::string& name, const std::string& bytes) {
  NewFile file(folder, name);
  // Write fails on a NewFile that did not open, so a refused name never reaches Commit; the
  // destructor removes the temporary after any failure.
  return file.Write(bytes.data(), bytes.size()) && file.Commit();
}

bool CopyFileTo(const std::string& source, const FolderHandle& folder, const std::string& name,
                bool failIfExists) {
  // O_NONBLOCK: a fifo must not hang the open; it is refused below.
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  struct InClose {
    int fd;
    ~InClose() { close(fd); }
  } inClose{in};
  struct stat src {};
  if (fstat(in, &src) != 0 || !S_ISREG(src.st_mode)) return false;
  fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);

  struct stat dst {};
  const bool exists = fstatat(folder.Descriptor(), name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0;
  // Equal device and inode mean name already is the source, reached perhaps by another path.
  if (exists && (failIfExists || (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino))) {
    return false;  // there already, or the source itself
  }
  NewFile out(folder, name);
  if (!out.IsOpen()) return false;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    if (!out.Write(buffer, static_cast<std::size_t>(n))) return false;
  }
  // Times are set on the descriptor before Commit closes it; SetMode overrides the mode NewFile
  // chose.
  const struct timespec times[2] = {src.st_atim, src.st_mtim};
  if (futimens(out.Descriptor(), times) != 0) return false;
  out.SetMode(src.st_mode & 07777);
  // With failIfExists a name that appeared after the check above still makes the no-replace rename
  // fail.
  return out.Commit(!failIfExists);
}

}  // namespace win
