// The integrity check of WinZip AES entries, made here rather than left to
// libzip: libzip 1.7 reports a failed authentication code as a CRC error,
// which cannot be told from the zero CRC of AE-2 entries it also rejects.
#pragma once

#include <string>

#include "zip/ZipDirectory.h"

namespace twkzip {

// True when the AES entry's stored bytes (salt, password verifier,
// encrypted data, 10-byte authentication code) read from the archive open
// at fd carry the authentication code that password gives them: the data
// is the data that was written. False for a wrong password, a tampered
// entry, an unknown key strength or a file that cannot be read.
bool AesEntryAuthentic(int fd, const DirectoryEntry& entry, const std::string& password);

}  // namespace twkzip
