// WinZip AES entries as the library's own reader takes them: the stored
// bytes are authenticated as they are decrypted, in one reading, so what
// is checked is what is written.
#pragma once

#include <nettle/hmac.h>
#include <nettle/nettle-meta.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zip/ZipDirectory.h"

namespace twkzip {

// Decrypts an AES entry's data (AES in counter mode, the counter a
// little-endian number from 1) while it sums the authentication code of
// the same bytes.
class AesDecryptor {
 public:
  // Takes the keys that password gives the entry's salt. False for a wrong
  // password, an unknown strength, a too short entry or a read error.
  bool Start(int fd, const DirectoryEntry& entry, const std::string& password);
  // Where the encrypted data begins and how long it is.
  uint64_t DataOffset() const { return dataOffset_; }
  uint64_t DataSize() const { return dataSize_; }
  // Decrypts the next n bytes of the data in place.
  void Apply(uint8_t* data, size_t n);
  // Once all data went through Apply: true when the 10-byte
  // authentication code stored after it (read from fd) is the one the
  // data gives, so the data is the data that was written.
  bool Authentic(int fd);

 private:
  const nettle_cipher* cipher_ = nullptr;  // AES of the entry's key size
  std::vector<uint8_t> context_;
  hmac_sha1_ctx hmac_{};
  uint8_t counter_[16] = {};
  uint8_t stream_[16] = {};
  size_t used_ = 16;  // bytes of stream_ already applied
  uint64_t dataOffset_ = 0;
  uint64_t dataSize_ = 0;
};

}  // namespace twkzip
