// Reading the files to pack by descriptors: folders are listed and files
// opened relative to an opened folder, part by part, so a file is reached
// however long its full path is and no link on the way is followed.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace twkzip {

// An open file descriptor, closed when the holder goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The names in the folder open at dir ("." and ".." left out), in the
// program's listing order: A-Z without case first, then bytes. False when
// the folder cannot be read (errno tells why).
bool ListFolder(int dir, std::vector<std::string>* names);

// Opens the folder called name in dir, never through a link; not open on
// failure (errno tells why).
Descriptor OpenFolderAt(int dir, const std::string& name);

// Opens relative ("a/b/c.txt", any length) below the folder at root (a
// path the system can take whole), every part reached without following a
// link; the last part with flags (O_NOFOLLOW added). Not open on failure,
// errno telling why.
Descriptor OpenBelow(const std::string& root, const std::string& relative, int flags);

// The full path of what the link called name in dir leads to, all links
// resolved; empty when it leads nowhere or cannot be told (errno telling
// why: ENOENT or ELOOP for a dangling link or a loop). *st gets what it
// leads to.
std::string LinkTarget(int dir, const std::string& name, struct stat* st);

}  // namespace twkzip
