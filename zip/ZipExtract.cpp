/*
 * Decodes one archive entry in a single pass. DecodeEntry picks a decryption from the entry's
 * method and flags, reads the stored bytes in kChunk pieces, decrypts each piece in place and
 * feeds it to a Decoder chosen by the inner compression method. The Decoder passes its output to
 * an Output, which bounds it by the entry's size, sums its CRC and forwards it to the sink.
 * Decoders keep stream state between Feed calls, so chunks must arrive in file order. The result
 * checks run only after the last chunk.
 */
#include "zip/ZipExtract.h"

#include <bzlib.h>
#include <zlib.h>

#include <memory>
#include <vector>

#include "zip/ZipAes.h"

namespace twkzip {

namespace {

constexpr size_t kChunk = 1 << 16;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kBzip2 = 12;
constexpr uint16_t kAes = 99;
constexpr size_t kPkwareHeader = 12;

// The traditional PKWARE stream cipher.
class PkwareDecryptor {
 public:
  explicit PkwareDecryptor(const std::string& password) {
    for (const char c : password) Update(static_cast<uint8_t>(c));
  }
  // Decrypts in place, and each decrypted byte then updates the keys, so every byte must pass
  // through exactly once and in stream order; the 12-byte header therefore goes through before the
  // data.
  void Apply(uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const uint32_t t = (keys_[2] | 2) & 0xFFFF;
      data[i] ^= static_cast<uint8_t>((t * (t ^ 1)) >> 8);
      Update(data[i]);
    }
  }

 private:
  static uint32_t Crc(uint32_t crc, uint8_t byte) {
    return static_cast<uint32_t>(get_crc_table()[(crc ^ byte) & 0xFF]) ^ (crc >> 8);
  }
  void Update(uint8_t byte) {
    keys_[0] = Crc(keys_[0], byte);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813 + 1;
    keys_[2] = Crc(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
  }
  uint32_t keys_[3] = {0x12345678, 0x23456789, 0x34567890};
};

// Where decoded bytes go: counted against the entry's size, summed into
// the CRC, passed to the sink.
class Output {
 public:
  Output(uint64_t size, const std::function<bool(const char*, size_t)>& sink)
      : size_(size), sink_(sink) {}
  // Compares n with the room left rather than adding to total_, so nothing overflows. With size
  // 100 and 90 already put, a 20-byte block sets tooLong_, and none of its bytes reach the sink.
  bool Put(const uint8_t* data, size_t n) {
    if (n == 0) return true;
    if (n > size_ - total_) {
      tooLong_ = true;
      return false;
    }
    total_ += n;
    crc_ = crc32(crc_, data, static_cast<uInt>(n));
    return sink_(reinterpret_cast<const char*>(data), n);
  }
  bool TooLong() const { return tooLong_; }
  uint64_t Total() const { return total_; }
  uint32_t Crc() const { return static_cast<uint32_t>(crc_); }

 private:
  uint64_t size_;
  // Held by reference, so the function passed in must outlive this Output.
  const std::function<bool(const char*, size_t)>& sink_;
  uint64_t total_ = 0;
  uLong crc_ = crc32(0, nullptr, 0);
  bool tooLong_ = false;
};

// Turns an entry's stored bytes into its data, chunk by chunk.
class Decoder {
 public:
  virtual ~Decoder() = default;
  // False when the data is corrupt or the output refuses it.
  virtual bool Feed(uint8_t* in, size_t n, Output* out) = 0;
  // The compressed stream came to its end.
  virtual bool Ended() const = 0;
};

class StoredDecoder : public Decoder {
 public:
  bool Feed(uint8_t* in, size_t n, Output* out) override { return out->Put(in, n); }
  bool Ended() const override { return true; }
};

class DeflateDecoder : public Decoder {
 public:
  // Negative window bits make zlib read raw deflate with no zlib header or trailer. A failed init
  // leaves ok_ false, and every Feed then fails.
  DeflateDecoder() { ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
  ~DeflateDecoder() override {
    if (ok_) inflateEnd(&z_);
  }
  bool Feed(uint8_t* in, size_t n, Output* out) override {
    if (!ok_) return false;
    z_.next_in = in;
    z_.avail_in = static_cast<uInt>(n);
    // z_ starts zeroed, so avail_out is 0 and the loop runs at least once. It goes on while input
    // remains or the last pass filled the buffer. A Z_BUF_ERROR with room left means nothing more
    // can come out until more input arrives.
    while (!ended_ && (z_.avail_in > 0 || z_.avail_out == 0)) {
      z_.next_out = buffer_;
      z_.avail_out = sizeof buffer_;
      const int result = inflate(&z_, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return false;
      if (!out->Put(buffer_, sizeof buffer_ - z_.avail_out)) return false;
      ended_ = result == Z_STREAM_END;
      if (result == Z_BUF_ERROR && z_.avail_out != 0) break;
    }
    return true;
  }
  bool Ended() const override { return ended_; }

 private:
  z_stream z_{};
  bool ok_ = false;
  bool ended_ = false;
  uint8_t buffer_[kChunk];
};

class Bzip2Decoder : public Decoder {
 public:
  Bzip2Decoder() { ok_ = BZ2_bzDecompressInit(&bz_, 0, 0) == BZ_OK; }
  ~Bzip2Decoder() override {
    if (ok_) BZ2_bzDecompressEnd(&bz_);
  }
  bool Feed(uint8_t* in, size_t n, Output* out) override {
    if (!ok_) return false;
    bz_.next_in = reinterpret_cast<char*>(in);
    bz_.avail_in = static_cast<unsigned>(n);
    bool full = false;
    // full means the last call filled the buffer and may have more to give. A call that produced
    // nothing with no input left stops the loop until the next chunk.
    while (!ended_ && (bz_.avail_in > 0 || full)) {
      bz_.next_out = reinterpret_cast<char*>(buffer_);
      bz_.avail_out = sizeof buffer_;
      const int result = BZ2_bzDecompress(&bz_);
      if (result != BZ_OK && result != BZ_STREAM_END) return false;
      const size_t produced = sizeof buffer_ - bz_.avail_out;
      if (!out->Put(buffer_, produced)) return false;
      ended_ = result == BZ_STREAM_END;
      full = bz_.avail_out == 0;
      if (produced == 0 && bz_.avail_in == 0) break;
    }
    return true;
  }
  bool Ended() const override { return ended_; }

 private:
  bz_stream bz_{};
  bool ok_ = false;
  bool ended_ = false;
  uint8_t buffer_[kChunk];
};

std::unique_ptr<Decoder> MakeDecoder(uint16_t method) {
  switch (method) {
    case kStored:
      return std::make_unique<StoredDecoder>();
    case kDeflated:
      return std::make_unique<DeflateDecoder>();
    case kBzip2:
      return std::make_unique<Bzip2Decoder>();
    default:
      return nullptr;
  }
}

}  // namespace

Decoded DecodeEntry(int fd, const DirectoryEntry& entry, const std::string& password,
                    const std::function<bool(const char*, size_t)>& sink) {
  uint16_t method = entry.method;
  uint64_t offset = entry.dataOffset;
  uint64_t left = entry.compSize;
  std::function<void(uint8_t*, size_t)> decrypt;
  AesDecryptor aes;
  std::unique_ptr<PkwareDecryptor> pkware;
  // AE-2 entries carry no CRC: the authentication code guards their data.
  bool checkCrc = true;
  if (entry.method == kAes) {
    // An AES entry needs its AES extra field and the encryption flag. After Start, the data's
    // offset and size come from aes, not from the directory entry.
    if (entry.aesVersion == 0 || !(entry.flags & 1) || !aes.Start(fd, entry, password)) {
      return Decoded::kFailed;
    }
    method = entry.aesMethod;
    offset = aes.DataOffset();
    left = aes.DataSize();
    decrypt = [&aes](uint8_t* data, size_t n) { aes.Apply(data, n); };
    // An AE-2 entry that stores a nonzero CRC still has it checked.
    checkCrc = entry.aesVersion != 2 || entry.crc != 0;
  } else if (entry.flags & 1) {
    uint8_t header[kPkwareHeader];
    if ((entry.flags & 0x40) || left < kPkwareHeader ||
        !ReadAt(fd, offset, header, sizeof header)) {
      return Decoded::kFailed;  // strong encryption is not read here
    }
    pkware = std::make_unique<PkwareDecryptor>(password);
    pkware->Apply(header, sizeof header);
    // The last header byte repeats the CRC's high byte, or with a data
    // descriptor the modification time's.
    const uint8_t check = header[kPkwareHeader - 1];
    if (check != static_cast<uint8_t>(entry.crc >> 24) &&
        !((entry.flags & 8) && check == static_cast<uint8_t>(entry.dosTime >> 8))) {
      return Decoded::kFailed;
    }
    // The header is not data: offset and left now cover only the encrypted payload.
    offset += kPkwareHeader;
    left -= kPkwareHeader;
    decrypt = [&pkware](uint8_t* data, size_t n) { pkware->Apply(data, n); };
  }
  const std::unique_ptr<Decoder> decoder = MakeDecoder(method);
  if (!decoder) return Decoded::kFailed;
  Output out(entry.size, sink);
  std::vector<uint8_t> chunk(kChunk);
  // An AES entry is judged by its authentication code first: the rest of
  // its bytes still count towards it when the data stopped decoding.
  bool fed = true;
  // With 150000 bytes to read, the chunks are 65536, 65536 and 18928. Once Feed fails, fed stays
  // false and Feed is not called again. An AES entry still reads to the end so that its
  // authentication covers every byte.
  while (left > 0 && (fed || entry.method == kAes)) {
    const size_t n = left < chunk.size() ? static_cast<size_t>(left) : chunk.size();
    if (!ReadAt(fd, offset, chunk.data(), n)) return Decoded::kFailed;
    if (decrypt) decrypt(chunk.data(), n);
    offset += n;
    left -= n;
    fed = fed && decoder->Feed(chunk.data(), n, &out);
  }
  // Authentication is judged first, so an AES entry that fails it is kFailed even if its data also
  // ran too long.
  if (entry.method == kAes && !aes.Authentic(fd)) return Decoded::kFailed;
  if (!fed) return out.TooLong() ? Decoded::kTooLong : Decoded::kFailed;
  // A stream without its end marker, or one shorter than the entry's size, fails whatever its CRC.
  if (!decoder->Ended() || out.Total() != entry.size) return Decoded::kFailed;
  if (checkCrc && out.Crc() != entry.crc) return Decoded::kFailed;
  return Decoded::kDone;
}

}  // namespace twkzip
