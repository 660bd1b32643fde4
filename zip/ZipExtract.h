// Decoding one entry of an archive from the very bytes its checked
// directory entry describes (ZipDirectory.h), read once: decrypted (WinZip
// AES, its authentication code summed over the same bytes; or the
// traditional PKWARE cipher), inflated (stored, deflate, bzip2) and checked
// against the entry's size and CRC. No other reading of the archive
// decides what is written, and the sink's bytes count only once the result
// is kDone.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "zip/ZipDirectory.h"

namespace twkzip {

enum class Decoded {
  kDone,     // every byte given to the sink; size and CRC hold
  kFailed,   // unknown method, wrong password, failed authentication,
             // corrupt data, a size or CRC that does not hold, a read or
             // sink failure
  kTooLong,  // the data decodes to more than the entry's size (nothing
             // beyond the size reached the sink)
};

// Decodes entry of the archive open at fd, giving its bytes in order to
// sink, which returns false to stop (kFailed then). Bytes reach the sink
// before the AES authentication code and the CRC are known: the caller
// keeps them only on kDone.
Decoded DecodeEntry(int fd, const DirectoryEntry& entry, const std::string& password,
                    const std::function<bool(const char*, size_t)>& sink);

}  // namespace twkzip
