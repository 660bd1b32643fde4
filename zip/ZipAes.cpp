#include "zip/ZipAes.h"

#include <nettle/hmac.h>
#include <nettle/pbkdf2.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace twkzip {

namespace {

constexpr unsigned kIterations = 1000;  // PBKDF2 rounds of the format
constexpr size_t kVerifierSize = 2;
constexpr size_t kCodeSize = 10;  // the stored part of the HMAC-SHA1

}  // namespace

bool AesEntryAuthentic(int fd, const DirectoryEntry& entry, const std::string& password) {
  if (entry.aesStrength < 1 || entry.aesStrength > 3) return false;
  const size_t keySize = 8 + 8 * static_cast<size_t>(entry.aesStrength);  // 16, 24, 32
  const size_t saltSize = keySize / 2;
  if (entry.compSize < saltSize + kVerifierSize + kCodeSize) return false;

  uint8_t head[16 + kVerifierSize];
  if (!ReadAt(fd, entry.dataOffset, head, saltSize + kVerifierSize)) return false;
  // Key material: the AES key, the HMAC key, the password verifier.
  uint8_t keys[2 * 32 + kVerifierSize];
  pbkdf2_hmac_sha1(password.size(), reinterpret_cast<const uint8_t*>(password.data()), kIterations,
                   saltSize, head, 2 * keySize + kVerifierSize, keys);
  if (std::memcmp(keys + 2 * keySize, head + saltSize, kVerifierSize) != 0) return false;

  hmac_sha1_ctx hmac;
  hmac_sha1_set_key(&hmac, keySize, keys + keySize);
  uint64_t offset = entry.dataOffset + saltSize + kVerifierSize;
  uint64_t left = entry.compSize - saltSize - kVerifierSize - kCodeSize;
  std::vector<uint8_t> buffer(1 << 16);
  while (left > 0) {
    const size_t n = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
    if (!ReadAt(fd, offset, buffer.data(), n)) return false;
    hmac_sha1_update(&hmac, n, buffer.data());
    offset += n;
    left -= n;
  }
  uint8_t computed[kCodeSize];
  uint8_t stored[kCodeSize];
  hmac_sha1_digest(&hmac, kCodeSize, computed);
  if (!ReadAt(fd, offset, stored, kCodeSize)) return false;
  return std::memcmp(computed, stored, kCodeSize) == 0;
}

}  // namespace twkzip
