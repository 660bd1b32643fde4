// Extraction: every entry of the opened archive is written below the target
// folder and nowhere else. Names that could leave it and link entries are
// refused; folders are reached part by part without following links, and
// files are written under a temporary name and renamed into place, so a
// link already lying in the target is replaced, never followed. Before
// anything is written the archive's layout is checked (ZipDirectory.h): an
// archive whose entries overlap or whose records disagree is refused, and
// so is one whose entries together declare more than the free space. The
// entries are then decoded from the very records that were checked
// (ZipExtract.h); an entry decoding past its declared size stops the
// extraction and leaves no partial file, so what is written is bounded by
// the declared sizes.
#include <iconv.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <limits>
#include <set>

#include "platform/win/CodePage.h"
#include "platform/win/FolderHandle.h"
#include "zip/ZipArchive.h"
#include "zip/ZipDirectory.h"
#include "zip/ZipExtract.h"
#include "zip/ZipNames.h"

namespace twkzip {

namespace {

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Makes the folder the user named, with every missing folder above it.
void MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0777);
  }
  mkdir(path.c_str(), 0777);
}

bool IsLinkEntry(const DirectoryEntry& entry) {
  return ((entry.attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Names written on Unix (and macOS) take a backslash as a character.
bool WrittenOnUnix(const DirectoryEntry& entry) {
  const int system = entry.madeBy >> 8;
  return system == 3 || system == 19;
}

// The bytes in code page 437, the zip format's own, as UTF-8; empty when
// they cannot be converted.
std::string Cp437ToUtf8(const std::string& bytes) {
  const iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
  std::string in = bytes;
  std::string out(bytes.size() * 3 + 1, '\0');
  char* from = in.data();
  char* to = out.data();
  size_t fromLeft = in.size();
  size_t toLeft = out.size();
  const size_t result = iconv(cd, &from, &fromLeft, &to, &toLeft);
  iconv_close(cd);
  if (result == static_cast<size_t>(-1)) return std::string();
  out.resize(out.size() - toLeft);
  return out;
}

// The entry's name as text: its Info-ZIP Unicode path when it has a
// current one; the stored bytes when they are flagged or read as UTF-8;
// else the stored bytes read in code page 437.
std::string EntryText(const DirectoryEntry& entry) {
  if (!entry.utf8Name.empty()) return entry.utf8Name;
  if ((entry.flags & 0x800) || win::IsValidUtf8(entry.name)) return entry.name;
  return Cp437ToUtf8(entry.name);
}

std::string JoinParts(const std::vector<std::string>& parts, size_t count) {
  std::string joined;
  for (size_t i = 0; i < count; ++i) joined += (i ? "/" : "") + parts[i];
  return joined;
}

enum class Outcome { kDone, kFailed, kBomb };

// Writes entry as name in folder; the file appears only when whole.
Outcome ExtractFile(int fd, const DirectoryEntry& entry, const std::string& password,
                    const win::FolderHandle& folder, const std::string& name) {
  win::NewFile out(folder, name);
  if (!out.IsOpen()) return Outcome::kFailed;
  const Decoded decoded = DecodeEntry(
      fd, entry, password, [&out](const char* data, size_t n) { return out.Write(data, n); });
  if (decoded == Decoded::kTooLong) return Outcome::kBomb;
  if (decoded != Decoded::kDone) return Outcome::kFailed;
  return out.Commit() ? Outcome::kDone : Outcome::kFailed;
}

// False when the files' declared sizes together pass the free space of
// folder. Entries cannot overlap and none may decode past its declared
// size, so this bounds what the extraction writes.
bool FitsFreeSpace(const std::vector<DirectoryEntry>& directory, const win::FolderHandle& folder) {
  uint64_t total = 0;
  for (const DirectoryEntry& e : directory) {
    total = e.size > std::numeric_limits<uint64_t>::max() - total
                ? std::numeric_limits<uint64_t>::max()
                : total + e.size;
  }
  struct statvfs fs;
  if (fstatvfs(folder.Descriptor(), &fs) != 0) return true;
  return total <= static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

}  // namespace

// The count is of the files now in place, each once however many entries
// named it; folder entries and one naming the target folder itself ("./")
// count nothing.
int ZipArchive::Unzip(const std::string& folderText) {
  if (!openedTarget_) return 0;
  if (!openedFile_) return -1;  // the opened archive could not be read
  const int fd = openedFile_.Get();
  std::vector<DirectoryEntry> directory;
  if (!ReadDirectory(fd, &directory)) return -1;

  std::string path = Trim(folderText);
  if (path.empty()) path = ".";
  MakeFolders(path);
  const win::FolderHandle root = win::FolderHandle::Open(path, win::Reach::kFollow);
  if (!root || !FitsFreeSpace(directory, root)) return -1;

  std::set<std::string> files;
  bool failed = false;
  for (const DirectoryEntry& entry : directory) {
    const std::string name = EntryText(entry);
    std::vector<std::string> parts;
    if (name.empty() || !SafeEntryParts(name, WrittenOnUnix(entry), &parts) || IsLinkEntry(entry)) {
      failed = true;
      continue;
    }
    if (name.back() == '/') {
      if (!root.Sub(JoinParts(parts, parts.size()), win::Reach::kMakeMissing)) failed = true;
      continue;
    }
    if (parts.empty()) {
      failed = true;
      continue;
    }
    const win::FolderHandle folder =
        root.Sub(JoinParts(parts, parts.size() - 1), win::Reach::kMakeMissing);
    const Outcome outcome =
        folder ? ExtractFile(fd, entry, password_, folder, parts.back()) : Outcome::kFailed;
    if (outcome == Outcome::kBomb) return -1;
    if (outcome == Outcome::kDone) {
      files.insert(JoinParts(parts, parts.size()));
    } else {
      failed = true;
    }
  }
  return failed ? -1 : static_cast<int>(files.size());
}

}  // namespace twkzip
