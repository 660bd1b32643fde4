#include "zip/ZipDirectory.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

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
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The size of the file open at fd (0 when it cannot be told).
uint64_t FileSize(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// a + b, or false when it does not fit.
bool Add(uint64_t a, uint64_t b, uint64_t* sum) {
  *sum = a + b;
  return *sum >= a;
}

// What an end record says: where the central directory lies, how many
// entries it holds (modulo 65536 without a ZIP64 end), and where the
// records after it begin.
struct EndRecord {
  uint64_t count = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
  uint64_t limit = 0;
  bool zip64 = false;
  bool operator==(const EndRecord& o) const {
    return count == o.count && size == o.size && offset == o.offset;
  }
};

// A field of the plain end record agrees with its ZIP64 value when it
// holds that value or the mark that sends readers to the ZIP64 record.
bool Agrees(uint64_t plain, uint64_t full, uint64_t mark) { return plain == mark || plain == full; }

// The end record found at tail[at] (tail starting at file offset
// tailStart), with its ZIP64 record where a locator precedes it. False when
// it is no end record of a directory that could be read.
bool ParseEnd(int fd, const std::string& tail, uint64_t tailStart, size_t at, EndRecord* end) {
  if (at + kEndSize > tail.size() || at + kEndSize + U16(tail, at + 20) > tail.size()) return false;
  uint64_t disk = U16(tail, at + 4);
  uint64_t directoryDisk = U16(tail, at + 6);
  uint64_t countHere = U16(tail, at + 8);
  end->count = U16(tail, at + 10);
  end->size = U32(tail, at + 12);
  end->offset = U32(tail, at + 16);
  end->limit = tailStart + at;
  if (at >= kLocatorSize && Signature(tail, at - kLocatorSize, "PK\x06\x07")) {
    const uint64_t at64 = U64(tail, at - kLocatorSize + 8);
    std::string record;
    uint64_t recordEnd;
    if (!Add(at64, kEnd64Size, &recordEnd) || recordEnd > end->limit - kLocatorSize ||
        !ReadAt(fd, at64, kEnd64Size, &record) || !Signature(record, 0, "PK\x06\x06")) {
      return false;
    }
    // Where the plain record gives a value, it must be the ZIP64 one.
    if (!Agrees(disk, U32(record, 16), 0xFFFF) || !Agrees(directoryDisk, U32(record, 20), 0xFFFF) ||
        !Agrees(countHere, U64(record, 24), 0xFFFF) ||
        !Agrees(end->count, U64(record, 32), 0xFFFF) ||
        !Agrees(end->size, U64(record, 40), kNo32) ||
        !Agrees(end->offset, U64(record, 48), kNo32)) {
      return false;
    }
    disk = U32(record, 16);
    directoryDisk = U32(record, 20);
    countHere = U64(record, 24);
    end->count = U64(record, 32);
    end->size = U64(record, 40);
    end->offset = U64(record, 48);
    end->limit = at64;
    end->zip64 = true;
  }
  if (disk != 0 || directoryDisk != 0 || countHere != end->count) return false;  // several disks
  uint64_t directoryEnd;
  if (!Add(end->offset, end->size, &directoryEnd) || directoryEnd > end->limit) return false;
  if (end->count > end->size / kCentralSize) return false;
  std::string sig;
  return end->size == 0 || (ReadAt(fd, end->offset, 4, &sig) && Signature(sig, 0, "PK\x01\x02"));
}

// An end record candidate: where it lies, what it says, where its comment
// ends.
struct Candidate {
  uint64_t at = 0;
  uint64_t commentEnd = 0;
  EndRecord end;
  bool Holds(uint64_t offset) const { return offset > at && offset < commentEnd; }
};

// The archive's end record: the last candidate that lies in no other's
// comment. Candidates in its comment are let by when they say the same or
// describe an empty archive; every other candidate that says something
// else goes to *strays, to be found inside an entry's data. False when
// there is no end record or a comment holds a directory of its own.
bool FindEnd(int fd, EndRecord* end, std::vector<uint64_t>* strays) {
  const uint64_t size = FileSize(fd);
  if (size < kEndSize) return false;
  const uint64_t tailStart =
      size > kEndSize + kMaxCommentSize ? size - kEndSize - kMaxCommentSize : 0;
  std::string tail;
  if (!ReadAt(fd, tailStart, static_cast<size_t>(size - tailStart), &tail)) return false;
  std::vector<Candidate> candidates;  // from the file's end backwards
  for (size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    Candidate c;
    if (!Signature(tail, at, "PK\x05\x06") || !ParseEnd(fd, tail, tailStart, at, &c.end)) continue;
    c.at = tailStart + at;
    c.commentEnd = c.at + kEndSize + U16(tail, at + 20);
    candidates.push_back(c);
  }
  const auto inComment = [&](const Candidate& c) {
    return std::any_of(candidates.begin(), candidates.end(),
                       [&](const Candidate& other) { return other.Holds(c.at); });
  };
  const auto chosen = std::find_if_not(candidates.begin(), candidates.end(), inComment);
  if (chosen == candidates.end()) return false;
  *end = chosen->end;
  strays->clear();
  for (const Candidate& c : candidates) {
    if (c.end == *end) continue;
    if (chosen->Holds(c.at)) {
      if (c.end.count != 0 || c.end.size != 0) return false;
      continue;
    }
    strays->push_back(c.at);
  }
  return true;
}

// Reads the extra fields that matter here from one header's extra block.
// zip64 points at the sizes and offset still to be taken from the ZIP64
// field, in its order. False when a field's ID comes twice: readers that
// take the first and readers that take the last would see different
// entries.
bool ReadExtra(const std::string& extra, const std::string& name,
               const std::vector<uint64_t*>& zip64, DirectoryEntry* entry) {
  std::vector<uint16_t> seen;
  for (size_t at = 0; at + 4 <= extra.size();) {
    const uint16_t id = U16(extra, at);
    const size_t length = U16(extra, at + 2);
    if (at + 4 + length > extra.size()) break;
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) return false;
    seen.push_back(id);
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
      entry->aesMethod = U16(field, 5);
    } else if (id == 0x7075 && length >= 5 && field[0] == 1 && U32(field, 1) == Crc32(name)) {
      entry->utf8Name = field.substr(5);
    }
    at += 4 + length;
  }
  return true;
}

// A stored entry holds its data as it is: its stored size is its size,
// plus what the encryption adds (the PKWARE header; the AES salt, password
// verifier and authentication code).
bool StoredSizeHolds(const DirectoryEntry& entry) {
  uint64_t added = 0;
  if (entry.method == 99) {
    if (entry.aesMethod != 0) return true;
    added = entry.aesStrength >= 1 && entry.aesStrength <= 3 ? 4 * entry.aesStrength + 16 : 0;
  } else if (entry.method != 0) {
    return true;
  } else if (entry.flags & 1) {
    added = 12;
  }
  return entry.compSize - entry.size == added && entry.compSize >= entry.size;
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
  // Without a data descriptor the local header carries CRC and sizes.
  const bool described = flags & 8;
  uint64_t size = U32(header, 22);
  uint64_t compSize = U32(header, 18);
  std::vector<uint64_t*> zip64;
  if (!described && (size == kNo32 || compSize == kNo32)) zip64 = {&size, &compSize};
  DirectoryEntry local;
  if (!ReadExtra(rest.substr(nameSize), rest.substr(0, nameSize), zip64, &local)) return false;
  if (!described && (U32(header, 14) != entry->crc || (size != kNo32 && size != entry->size) ||
                     (compSize != kNo32 && compSize != entry->compSize))) {
    return false;
  }
  uint64_t dataEnd;
  return Add(headerEnd, nameSize + extraSize, &entry->dataOffset) &&
         Add(entry->dataOffset, entry->compSize, &dataEnd) && dataEnd <= limit;
}

}  // namespace

bool ReadDirectory(int fd, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  EndRecord end;
  std::vector<uint64_t> strays;
  std::string directory;
  if (!FindEnd(fd, &end, &strays) ||
      !ReadAt(fd, end.offset, static_cast<size_t>(end.size), &directory)) {
    return false;
  }
  for (size_t at = 0; at < directory.size();) {
    if (at + kCentralSize > directory.size() || !Signature(directory, at, "PK\x01\x02")) {
      return false;
    }
    const size_t nameSize = U16(directory, at + 28);
    const size_t extraSize = U16(directory, at + 30);
    const size_t commentSize = U16(directory, at + 32);
    const size_t next = at + kCentralSize + nameSize + extraSize + commentSize;
    if (next > directory.size()) return false;
    DirectoryEntry entry;
    entry.madeBy = U16(directory, at + 4);
    entry.flags = U16(directory, at + 8);
    entry.method = U16(directory, at + 10);
    entry.dosTime = U16(directory, at + 12);
    entry.crc = U32(directory, at + 16);
    entry.compSize = U32(directory, at + 20);
    entry.size = U32(directory, at + 24);
    entry.attributes = U32(directory, at + 38);
    entry.headerOffset = U32(directory, at + 42);
    entry.name = directory.substr(at + kCentralSize, nameSize);
    std::vector<uint64_t*> zip64;
    for (uint64_t* value : {&entry.size, &entry.compSize, &entry.headerOffset}) {
      if (*value == kNo32) zip64.push_back(value);
    }
    if (!ReadExtra(directory.substr(at + kCentralSize + nameSize, extraSize), entry.name, zip64,
                   &entry) ||
        !StoredSizeHolds(entry) || !CheckLocal(fd, end.offset, &entry)) {
      return false;
    }
    entries->push_back(std::move(entry));
    at = next;
  }
  const uint64_t count = entries->size();
  if (end.zip64 ? count != end.count : count % 0x10000 != end.count) return false;
  // Every entry's header and data apart from every other's.
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const DirectoryEntry& e : *entries)
    spans.emplace_back(e.headerOffset, e.dataOffset + e.compSize);
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) return false;
  }
  // Any other end record is part of an entry's data (a stored archive).
  for (const uint64_t stray : strays) {
    const bool inData = std::any_of(entries->begin(), entries->end(), [&](const DirectoryEntry& e) {
      return stray >= e.dataOffset && stray + kEndSize <= e.dataOffset + e.compSize;
    });
    if (!inData) return false;
  }
  return true;
}

}  // namespace twkzip
