// The layout of an archive as its own records tell it, read before
// anything is extracted: the central directory, each entry's local header
// and where its data lies. Extraction goes on only when that layout is
// sound: one central directory, local headers that agree with it, and
// entries whose bytes do not overlap (the trick that lets a small archive
// expand every entry from the same compressed data).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace twkzip {

struct DirectoryEntry {
  std::string name;      // the name's bytes as stored in the central directory
  std::string utf8Name;  // the Info-ZIP Unicode path, when present and current
  uint16_t madeBy = 0;   // "version made by": the writing system in its high byte
  uint16_t flags = 0;
  uint16_t method = 0;  // as stored: 99 for WinZip AES
  uint16_t dosTime = 0;
  uint32_t crc = 0;
  uint64_t compSize = 0;
  uint64_t size = 0;
  uint64_t headerOffset = 0;
  uint64_t dataOffset = 0;  // first byte after the local header
  uint32_t attributes = 0;  // external attributes: Unix mode bits in the high half
  // The WinZip AES extra field: version 1 (AE-1) or 2 (AE-2), 0 when
  // absent; strength 1, 2, 3 for 128, 192, 256-bit keys.
  int aesVersion = 0;
  int aesStrength = 0;
  uint16_t aesMethod = 0;  // the compression method under the encryption
};

// Reads the directory of the archive open at fd into *entries, in the
// central directory's order. The end record is the last one in the file
// that lies in no other's comment; an empty archive's end record in its
// comment or in an entry's data (a stored empty archive) is data, not a
// second end record. The directory is walked by its size, so a count
// stored modulo 65536 without a ZIP64 end still reads every entry. False
// when the archive is not laid out soundly: no end record, or two outside
// the entries' data that disagree, a directory that cannot be read whole
// or whose size and count disagree, an extra field given twice in one
// header, a stored entry whose stored size is not its size (plus what its
// encryption adds), a local header missing or disagreeing with its central entry
// (name, method, encryption, and sizes and CRC where the local header
// carries them), or entries whose headers and data overlap one another or
// the central directory.
bool ReadDirectory(int fd, std::vector<DirectoryEntry>* entries);

// Reads exactly n bytes at offset into data; false when the file is
// shorter or cannot be read.
bool ReadAt(int fd, uint64_t offset, void* data, size_t n);

}  // namespace twkzip
