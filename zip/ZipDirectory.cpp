#include "zip/ZipDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace twkzip {

bool ReadAt(int fd, uint64_t offset, void* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got =
        pread(fd, static_cast<char*>(data) + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

namespace {

constexpr size_t kEndSize = 22;            // end of central directory record
constexpr size_t kLocatorSize = 20;        // ZIP64 end locator
constexpr size_t kEnd64Size = 56;          // ZIP64 end record
constexpr size_t kCentralSize = 46;        // central header, fixed part
constexpr size_t kLocalSize = 30;          // local header, fixed part
constexpr size_t kMaxCommentSize = 65535;  // how far before the end the end record may lie
constexpr uint32_t kNo32 = 0xFFFFFFFF;     // "see the ZIP64 field"

// Exactly n bytes at offset into *out; false when the file is shorter.
bool ReadAt(int fd, uint64_t offset, size_t n, std::string* out) {
  out->assign(n, '\0');
  return twkzip::ReadAt(fd, offset, out->data(), n);
}

uint64_t Le(const std::string& b, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(b[at + i]);
  return value;
}
uint16_t U16(const std::string& b, size_t at) { return static_cast<uint16_t>(Le(b, at, 2)); }
uint32_t U32(const std::string& b, size_t at) { return static_cast<uint32_t>(Le(b, at, 4)); }
uint64_t U64(const std::string& b, size_t at) { return Le(b, at, 8); }

bool Signature(const std::string& b, size_t at, const char* sig) {
  return b.size() >= at + 4 && b.compare(at, 4, sig, 4) == 0;
}

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// a + b, or false when it does not fit.
bool Add(uint64_t a, uint64_t b, uint64_t* sum) {
  *sum = a + b;
  return *sum >= a;
}

// What an end record says: where the central directory lies, how many
// entries it holds, and where the records after it begin.
struct EndRecord {
  uint64_t count = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
  uint64_t limit = 0;
  bool operator==(const EndRecord& o) const {
    return count == o.count && size == o.size && offset == o.offset;
  }
};

// The end record found at tail[at] (tail starting at file offset
// tailStart), with its ZIP64 record where a locator precedes it. False when
// it is no end record of a directory that could be read.
bool ParseEnd(int fd, const std::string& tail, uint64_t tailStart, size_t at, EndRecord* end) {
  if (at + kEndSize > tail.size() || at + kEndSize + U16(tail, at + 20) > tail.size()) return false;
  if (U16(tail, at + 4) != 0 || U16(tail, at + 6) != 0) return false;  // more than one disk
  if (U16(tail, at + 8) != U16(tail, at + 10)) return false;
  end->count = U16(tail, at + 10);
  end->size = U32(tail, at + 12);
  end->offset = U32(tail, at + 16);
  end->limit = tailStart + at;
  if (at >= kLocatorSize && Signature(tail, at - kLocatorSize, "PK\x06\x07")) {
    const uint64_t at64 = U64(tail, at - kLocatorSize + 8);
    std::string record;
    uint64_t recordEnd;
    if (!Add(at64, kEnd64Size, &recordEnd) || recordEnd > end->limit - kLocatorSize ||
        !ReadAt(fd, at64, kEnd64Size, &record) || !Signature(record, 0, "PK\x06\x06") ||
        U32(record, 16) != 0 || U32(record, 20) != 0 || U64(record, 24) != U64(record, 32)) {
      return false;
    }
    // Where the plain record gives a value, it must be the ZIP64 one.
    if ((end->count != 0xFFFF && end->count != U64(record, 32)) ||
        (end->size != kNo32 && end->size != U64(record, 40)) ||
        (end->offset != kNo32 && end->offset != U64(record, 48))) {
      return false;
    }
    end->count = U64(record, 32);
    end->size = U64(record, 40);
    end->offset = U64(record, 48);
    end->limit = at64;
  }
  uint64_t directoryEnd;
  if (!Add(end->offset, end->size, &directoryEnd) || directoryEnd > end->limit) return false;
  if (end->count > end->size / kCentralSize) return false;
  std::string sig;
  return end->count == 0 || (ReadAt(fd, end->offset, 4, &sig) && Signature(sig, 0, "PK\x01\x02"));
}

// The one end record of the archive. Two that lead to different
// directories would let readers disagree on the archive's contents.
bool FindEnd(int fd, EndRecord* end) {
  const uint64_t size = FileSize(fd);
  if (size < kEndSize) return false;
  const uint64_t tailStart =
      size > kEndSize + kMaxCommentSize ? size - kEndSize - kMaxCommentSize : 0;
  std::string tail;
  if (!ReadAt(fd, tailStart, static_cast<size_t>(size - tailStart), &tail)) return false;
  bool found = false;
  for (size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    EndRecord candidate;
    if (!Signature(tail, at, "PK\x05\x06") || !ParseEnd(fd, tail, tailStart, at, &candidate)) {
      continue;
    }
    if (found && !(candidate == *end)) return false;
    if (!found) *end = candidate;
    found = true;
  }
  return found;
}

// Reads the extra fields that matter here from one header's extra block.
// zip64 points at the sizes and offset still to be taken from the ZIP64
// field, in its order.
void ReadExtra(const std::string& extra, const std::string& name,
               const std::vector<uint64_t*>& zip64, DirectoryEntry* entry) {
  for (size_t at = 0; at + 4 <= extra.size();) {
    const uint16_t id = U16(extra, at);
    const size_t length = U16(extra, at + 2);
    if (at + 4 + length > extra.size()) break;
    const std::string field = extra.substr(at + 4, length);
    if (id == 0x0001) {
      size_t next = 0;
      for (uint64_t* value : zip64) {
        if (next + 8 > field.size()) break;
        *value = U64(field, next);
        next += 8;
      }
    } else if (id == 0x9901 && length >= 7 && field.compare(2, 2, "AE") == 0) {
      entry->aesVersion = U16(field, 0);
      entry->aesStrength = static_cast<unsigned char>(field[4]);
    } else if (id == 0x7075 && length >= 5 && field[0] == 1 && U32(field, 1) == Crc32(name)) {
      entry->utf8Name = field.substr(5);
    }
    at += 4 + length;
  }
}

// Checks the local header of entry against its central record and sets
// where its data begins.
bool CheckLocal(int fd, uint64_t limit, DirectoryEntry* entry) {
  std::string header;
  uint64_t headerEnd;
  if (!Add(entry->headerOffset, kLocalSize, &headerEnd) || headerEnd > limit ||
      !ReadAt(fd, entry->headerOffset, kLocalSize, &header) ||
      !Signature(header, 0, "PK\x03\x04")) {
    return false;
  }
  const uint16_t flags = U16(header, 6);
  const size_t nameSize = U16(header, 26);
  const size_t extraSize = U16(header, 28);
  std::string rest;
  if (!ReadAt(fd, headerEnd, nameSize + extraSize, &rest)) return false;
  if (rest.compare(0, nameSize, entry->name) != 0 || U16(header, 8) != entry->method ||
      (flags & 1) != (entry->flags & 1)) {
    return false;
  }
  if (!(flags & 8)) {  // no data descriptor: the local header carries CRC and sizes
    uint64_t size = U32(header, 22);
    uint64_t compSize = U32(header, 18);
    std::vector<uint64_t*> zip64;
    if (size == kNo32 || compSize == kNo32) zip64 = {&size, &compSize};
    DirectoryEntry local;
    ReadExtra(rest.substr(nameSize), rest.substr(0, nameSize), zip64, &local);
    if (U32(header, 14) != entry->crc || (size != kNo32 && size != entry->size) ||
        (compSize != kNo32 && compSize != entry->compSize)) {
      return false;
    }
  }
  uint64_t dataEnd;
  return Add(headerEnd, nameSize + extraSize, &entry->dataOffset) &&
         Add(entry->dataOffset, entry->compSize, &dataEnd) && dataEnd <= limit;
}

}  // namespace

uint64_t FileSize(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool ReadDirectory(int fd, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  EndRecord end;
  std::string directory;
  if (!FindEnd(fd, &end) || !ReadAt(fd, end.offset, static_cast<size_t>(end.size), &directory)) {
    return false;
  }
  size_t at = 0;
  for (uint64_t i = 0; i < end.count; ++i) {
    if (at + kCentralSize > directory.size() || !Signature(directory, at, "PK\x01\x02")) {
      return false;
    }
    const size_t nameSize = U16(directory, at + 28);
    const size_t extraSize = U16(directory, at + 30);
    const size_t commentSize = U16(directory, at + 32);
    const size_t next = at + kCentralSize + nameSize + extraSize + commentSize;
    if (next > directory.size()) return false;
    DirectoryEntry entry;
    entry.flags = U16(directory, at + 8);
    entry.method = U16(directory, at + 10);
    entry.crc = U32(directory, at + 16);
    entry.compSize = U32(directory, at + 20);
    entry.size = U32(directory, at + 24);
    entry.headerOffset = U32(directory, at + 42);
    entry.name = directory.substr(at + kCentralSize, nameSize);
    std::vector<uint64_t*> zip64;
    for (uint64_t* value : {&entry.size, &entry.compSize, &entry.headerOffset}) {
      if (*value == kNo32) zip64.push_back(value);
    }
    ReadExtra(directory.substr(at + kCentralSize + nameSize, extraSize), entry.name, zip64, &entry);
    if (!CheckLocal(fd, end.offset, &entry)) return false;
    entries->push_back(std::move(entry));
    at = next;
  }
  // Every entry's header and data apart from every other's.
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const DirectoryEntry& e : *entries)
    spans.emplace_back(e.headerOffset, e.dataOffset + e.compSize);
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) return false;
  }
  return true;
}

}  // namespace twkzip
