#include "zip/ZipAes.h"

#include <nettle/aes.h>
#include <nettle/pbkdf2.h>

#include <cstring>

namespace twkzip {

namespace {

constexpr unsigned kIterations = 1000;  // PBKDF2 rounds of the format
constexpr size_t kVerifierSize = 2;
constexpr size_t kCodeSize = 10;  // the stored part of the HMAC-SHA1

// The key material of an entry: the AES key, the HMAC key (keySize bytes
// each), and where the encrypted data lies.
struct Keys {
  size_t keySize = 0;
  uint8_t bytes[2 * 32 + kVerifierSize] = {};
  uint64_t dataOffset = 0;
  uint64_t dataSize = 0;
};

// Derives the keys from password and the entry's salt; false for an
// unknown strength, a too short entry, a wrong password verifier or a read
// error.
bool DeriveKeys(int fd, const DirectoryEntry& entry, const std::string& password, Keys* keys) {
  if (entry.aesStrength < 1 || entry.aesStrength > 3) return false;
  keys->keySize = 8 + 8 * static_cast<size_t>(entry.aesStrength);  // 16, 24, 32
  const size_t saltSize = keys->keySize / 2;
  if (entry.compSize < saltSize + kVerifierSize + kCodeSize) return false;
  uint8_t head[16 + kVerifierSize];
  if (!ReadAt(fd, entry.dataOffset, head, saltSize + kVerifierSize)) return false;
  pbkdf2_hmac_sha1(password.size(), reinterpret_cast<const uint8_t*>(password.data()), kIterations,
                   saltSize, head, 2 * keys->keySize + kVerifierSize, keys->bytes);
  keys->dataOffset = entry.dataOffset + saltSize + kVerifierSize;
  keys->dataSize = entry.compSize - saltSize - kVerifierSize - kCodeSize;
  return std::memcmp(keys->bytes + 2 * keys->keySize, head + saltSize, kVerifierSize) == 0;
}

}  // namespace

bool AesDecryptor::Start(int fd, const DirectoryEntry& entry, const std::string& password) {
  Keys keys;
  if (!DeriveKeys(fd, entry, password, &keys)) return false;
  cipher_ = keys.keySize == 16   ? &nettle_aes128
            : keys.keySize == 24 ? &nettle_aes192
                                 : &nettle_aes256;
  context_.assign(cipher_->context_size, 0);
  cipher_->set_encrypt_key(context_.data(), keys.bytes);
  hmac_sha1_set_key(&hmac_, keys.keySize, keys.bytes + keys.keySize);
  std::memset(counter_, 0, sizeof counter_);
  used_ = sizeof stream_;
  dataOffset_ = keys.dataOffset;
  dataSize_ = keys.dataSize;
  return true;
}

void AesDecryptor::Apply(uint8_t* data, size_t n) {
  hmac_sha1_update(&hmac_, n, data);
  for (size_t i = 0; i < n; ++i) {
    if (used_ == sizeof stream_) {
      for (uint8_t& byte : counter_) {
        if (++byte != 0) break;
      }
      cipher_->encrypt(context_.data(), sizeof stream_, stream_, counter_);
      used_ = 0;
    }
    data[i] ^= stream_[used_++];
  }
}

bool AesDecryptor::Authentic(int fd) {
  uint8_t computed[kCodeSize];
  uint8_t stored[kCodeSize];
  hmac_sha1_digest(&hmac_, kCodeSize, computed);
  return ReadAt(fd, dataOffset_ + dataSize_, stored, kCodeSize) &&
         std::memcmp(computed, stored, kCodeSize) == 0;
}

}  // namespace twkzip
