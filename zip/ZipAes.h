// WinZip AES entries, read by this library itself: the integrity check
// (libzip 1.7 reports a failed authentication code as a CRC error, which
// cannot be told from the zero CRC of AE-2 entries it also rejects) and the
// decryption of the very bytes that were checked.
#pragma once

#include <nettle/nettle-meta.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zip/ZipDirectory.h"

namespace twkzip {

// True when the AES entry's stored bytes (salt, password verifier,
// encrypted data, 10-byte authentication code) read from the archive open
// at fd carry the authentication code that password gives them: the data
// is the data that was written. False for a wrong password, a tampered
// entry, an unknown key strength or a file that cannot be read.
bool AesEntryAuthentic(int fd, const DirectoryEntry& entry, const std::string& password);

// Decrypts an AES entry's data: AES in counter mode, the counter a
// little-endian number from 1.
class AesDecryptor {
 public:
  // Takes the keys that password gives the entry's salt. False for a wrong
  // password, an unknown strength, a too short entry or a read error.
  bool Start(int fd, const DirectoryEntry& entry, const std::string& password);
  // Where the encrypted data begins and how long it is.
  uint64_t DataOffset() const { return dataOffset_; }
  uint64_t DataSize() const { return dataSize_; }
  // Decrypts the next n bytes in place.
  void Apply(uint8_t* data, size_t n);

 private:
  const nettle_cipher* cipher_ = nullptr;  // AES of the entry's key size
  std::vector<uint8_t> context_;
  uint8_t counter_[16] = {};
  uint8_t stream_[16] = {};
  size_t used_ = 16;  // bytes of stream_ already applied
  uint64_t dataOffset_ = 0;
  uint64_t dataSize_ = 0;
};

}  // namespace twkzip
