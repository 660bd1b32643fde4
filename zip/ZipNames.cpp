/*
 * Turns names between filesystem paths and archive entry names. On the way in, path parts become
 * UTF-8 entry parts and are cut to kMaxPartBytes, keeping the extension. Duplicate names get a "
 * (n)" before the extension. On the way out, SafeEntryParts splits a stored name into parts for
 * extraction, refusing names that could reach outside the target folder.
 */
#include "zip/ZipNames.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/win/CodePage.h"

namespace twkzip {

namespace {
// Keeps empty parts: "a//b/" gives "a", "", "b", "".
std::vector<std::string> SplitSlash(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool BeginsWithDrive(const std::string& name) {
  return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

// Where the extension of part begins (its size when it has none: no dot or
// only a leading one). With shortening, an extension longer than a usual
// one counts as none, so that it cannot crowd out the rest.
size_t ExtensionStart(const std::string& part, bool shortening) {
  // "archive.tar" gives 7. ".profile" and "README" give their size. With shortening, an extension
  // longer than 16 bytes, dot included, counts as none.
  const size_t dot = part.rfind('.');
  if (dot == std::string::npos || dot == 0 || (shortening && part.size() - dot > 16)) {
    return part.size();
  }
  return dot;
}

// stem, cut at a character so that stem + tail fits kMaxPartBytes, then tail.
std::string Fitted(std::string stem, const std::string& tail) {
  const size_t room = tail.size() < kMaxPartBytes ? kMaxPartBytes - tail.size() : 0;
  if (stem.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return stem + tail;
}

}  // namespace

std::string EntryPart(const std::string& nameBytes) {
  // Bytes that are not valid UTF-8 are read as Windows-1252.
  const std::string part = win::IsValidUtf8(nameBytes) ? nameBytes : win::Cp1252ToUtf8(nameBytes);
  if (part.size() <= kMaxPartBytes) return part;
  const size_t ext = ExtensionStart(part, true);
  return Fitted(part.substr(0, ext), part.substr(ext));
}

// "dir/photo.jpg" with 2 gives "dir/photo (2).jpg". The folder "dir/sub/" gives "dir/sub (2)/".
// Only the last part changes, and its stem is cut when needed.
std::string Numbered(const std::string& name, int n) {
  const bool folder = !name.empty() && name.back() == '/';
  const std::string bare = folder ? name.substr(0, name.size() - 1) : name;
  const size_t slash = bare.rfind('/');
  const size_t partStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string part = bare.substr(partStart);
  const std::string number = " (" + std::to_string(n) + ")";
  size_t ext = folder ? part.size() : ExtensionStart(part, false);
  if (part.size() + number.size() > kMaxPartBytes && !folder) ext = ExtensionStart(part, true);
  return bare.substr(0, partStart) + Fitted(part.substr(0, ext), number + part.substr(ext)) +
         (folder ? "/" : "");
}

std::string EntryNameFromPath(const std::string& relative) {
  std::string name;
  for (const std::string& part : SplitSlash(relative)) {
    // "./a/../b" gives "a/b": the ".." is dropped, not resolved.
    if (part.empty() || part == "." || part == "..") continue;
    if (!name.empty()) name += '/';
    name += EntryPart(part);
  }
  return name;
}

bool StoredUncompressed(const std::string& entryName) {
  static const std::array<const char*, 12> kStored = {"zip", "gif", "jpg", "gz",  "rar", "jar",
                                                      "tgz", "bz2", "z",   "rpm", "msi", "png"};
  const size_t slash = entryName.rfind('/');
  const size_t dot = entryName.rfind('.');
  // The dot must come after the last slash: "dir.v2/readme" is false, while "PHOTO.JPG" is true.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = entryName.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find(kStored.begin(), kStored.end(), ext) != kStored.end();
}

std::string ArchiveName(const std::string& entryName) {
  // "C:foo" becomes "./C:foo".
  return BeginsWithDrive(entryName) ? "./" + entryName : entryName;
}

bool SafeEntryParts(const std::string& entryName, bool unixName, std::vector<std::string>* parts) {
  parts->clear();
  // Refuses absolute and drive names, and any ".." part. A backslash is refused unless unixName is
  // set. "a/./b/" gives "a", "b".
  if (entryName.empty() || entryName[0] == '/' || BeginsWithDrive(entryName)) return false;
  if (!unixName && entryName.find('\\') != std::string::npos) return false;
  for (const std::string& part : SplitSlash(entryName)) {
    if (part == "..") return false;
    if (part.empty() || part == ".") continue;
    parts->push_back(part);
  }
  return true;
}

}  // namespace twkzip
