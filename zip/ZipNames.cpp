#include "zip/ZipNames.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/win/CodePage.h"

namespace twkzip {

namespace {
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

}  // namespace

std::string EntryPart(const std::string& nameBytes) {
  return win::IsValidUtf8(nameBytes) ? nameBytes : win::Cp1252ToUtf8(nameBytes);
}

std::string EntryNameFromPath(const std::string& relative) {
  std::string name;
  for (const std::string& part : SplitSlash(relative)) {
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
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = entryName.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find(kStored.begin(), kStored.end(), ext) != kStored.end();
}

std::string ArchiveName(const std::string& entryName) {
  return BeginsWithDrive(entryName) ? "./" + entryName : entryName;
}

bool SafeEntryParts(const std::string& entryName, bool unixName, std::vector<std::string>* parts) {
  parts->clear();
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
