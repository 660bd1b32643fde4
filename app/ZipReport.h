// What the window tells the user when the gallery's archive could not be
// written.
#pragma once

#include <sys/types.h>

#include <string>

namespace zipreport {

// What lies at a path, told apart from what lay there before.
struct FileIdentity {
  bool exists = false;
  bool folder = false;
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What lies at path now (nothing when it cannot be told).
FileIdentity IdentityOf(const std::string& path);

// The message for a write of the archive at path that returned 0. before
// and after are what lay there around the write; error is the cause the
// library gave (errno after it, 0 when it knows none).
// A new file there is an archive that was written without every file of
// the gallery; otherwise nothing was written, and an older archive stays.
std::string ZipFailureText(const std::string& path, const FileIdentity& before,
                           const FileIdentity& after, int error);

}  // namespace zipreport
