// Extraction: every entry of the opened archive is written below the target
// folder and nowhere else. Names that could leave it and link entries are
// refused; folders are reached part by part without following links, and
// files are written under a temporary name and renamed into place, so a
// link already lying in the target is replaced, never followed. Before
// anything is written the archive's layout is checked (ZipDirectory.h): an
// archive whose entries overlap or whose records disagree is refused. A zip
// bomb (an entry claiming far more than its stored size could hold, an
// entry inflating past its announced size, a total far beyond the
// archive's own size or beyond the free space) stops the extraction and
// leaves no partial file. A WinZip AES entry is written only when its
// authentication code holds (ZipAes.h).
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <zip.h>

#include <limits>
#include <set>

#include "platform/win/FolderHandle.h"
#include "zip/ZipAes.h"
#include "zip/ZipArchive.h"
#include "zip/ZipDirectory.h"
#include "zip/ZipNames.h"

namespace twkzip {

namespace {

// Twice what deflate can reach (about 1032:1), plus room for small entries.
constexpr zip_uint64_t kMaxRatio = 2048;
constexpr zip_uint64_t kRatioSlack = 1 << 20;
// What a whole archive may write, unless every entry is stored: far above
// what text, pages and logs compress to (about 5 to 50 times), far below
// what deflate can reach, plus room for small archives.
constexpr zip_uint64_t kMaxTotalRatio = 256;
constexpr zip_uint64_t kTotalSlack = zip_uint64_t{64} << 20;

struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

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

bool IsLinkEntry(zip_t* za, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &system, &attributes) != 0) return false;
  return ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Names written on Unix (and macOS) take a backslash as a character.
bool WrittenOnUnix(zip_t* za, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX || system == ZIP_OPSYS_OS_X;
}

// libzip reads the same entries as the checked directory: the same number,
// names and stored sizes, in the same order.
bool SameEntries(zip_t* za, const std::vector<DirectoryEntry>& directory) {
  if (zip_get_num_entries(za, 0) != static_cast<zip_int64_t>(directory.size())) return false;
  for (size_t i = 0; i < directory.size(); ++i) {
    const char* name = zip_get_name(za, i, ZIP_FL_ENC_RAW);
    zip_stat_t st;
    if (!name || zip_stat_index(za, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_COMP_SIZE) ||
        st.comp_size != directory[i].compSize) {
      return false;
    }
    if (name != directory[i].name && name != directory[i].utf8Name) return false;
  }
  return true;
}

bool IsAes(const zip_stat_t& st) {
  return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
         (st.encryption_method == ZIP_EM_AES_128 || st.encryption_method == ZIP_EM_AES_192 ||
          st.encryption_method == ZIP_EM_AES_256);
}

std::string JoinParts(const std::vector<std::string>& parts, size_t count) {
  std::string joined;
  for (size_t i = 0; i < count; ++i) joined += (i ? "/" : "") + parts[i];
  return joined;
}

enum class Outcome { kDone, kFailed, kBomb };

// WinZip AES entries of version AE-2 carry no CRC (the field is 0; the
// authentication code guards the data), but libzip 1.7 still checks it and
// reports a CRC error once all data is read. It reports a failed
// authentication code the same way, so the error is passed over only for
// an entry whose code was found good beforehand.
bool CrcNotStored(const zip_stat_t& st, const DirectoryEntry& entry, bool authentic) {
  return authentic && entry.aesVersion == 2 && entry.crc == 0 && (st.valid & ZIP_STAT_CRC) &&
         st.crc == 0;
}

// Writes entry index as name in folder; the file appears only when whole.
Outcome ExtractFile(zip_t* za, zip_uint64_t index, const zip_stat_t& st,
                    const DirectoryEntry& entry, bool authentic, const win::FolderHandle& folder,
                    const std::string& name) {
  const zip_uint64_t size = st.size;
  std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(za, index, 0));
  if (!in) return Outcome::kFailed;
  win::NewFile out(folder, name);
  if (!out.IsOpen()) return Outcome::kFailed;
  std::vector<char> buffer(1 << 16);
  zip_uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
    if (n < 0 && total == size && CrcNotStored(st, entry, authentic) &&
        zip_error_code_zip(zip_file_get_error(in.get())) == ZIP_ER_CRC) {
      break;
    }
    if (n < 0) return Outcome::kFailed;
    if (n == 0) break;
    total += static_cast<zip_uint64_t>(n);
    if (total > size) return Outcome::kBomb;
    if (!out.Write(buffer.data(), static_cast<size_t>(n))) return Outcome::kFailed;
  }
  if (total != size) return Outcome::kFailed;
  return out.Commit() ? Outcome::kDone : Outcome::kFailed;
}

// False when an entry announces more than its stored bytes could inflate
// to, all of them together more than a sane multiple of the archive's size
// (unless every entry is stored, which cannot write more than the archive
// holds once entries do not overlap), or more than the free space of folder.
bool WithinBounds(zip_t* za, zip_uint64_t archiveSize, const win::FolderHandle& folder) {
  const zip_int64_t count = zip_get_num_entries(za, 0);
  zip_uint64_t total = 0;
  bool allStored = true;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) continue;
    if (!(st.valid & ZIP_STAT_COMP_METHOD) || st.comp_method != ZIP_CM_STORE ||
        st.size > st.comp_size) {
      allStored = false;
    }
    const zip_uint64_t most =
        st.comp_size > (std::numeric_limits<zip_uint64_t>::max() - kRatioSlack) / kMaxRatio
            ? std::numeric_limits<zip_uint64_t>::max()
            : st.comp_size * kMaxRatio + kRatioSlack;
    if (st.size > most) return false;
    total = st.size > std::numeric_limits<zip_uint64_t>::max() - total
                ? std::numeric_limits<zip_uint64_t>::max()
                : total + st.size;
  }
  const zip_uint64_t most =
      archiveSize > (std::numeric_limits<zip_uint64_t>::max() - kTotalSlack) / kMaxTotalRatio
          ? std::numeric_limits<zip_uint64_t>::max()
          : archiveSize * kMaxTotalRatio + kTotalSlack;
  if (!allStored && total > most) return false;
  struct statvfs fs;
  if (fstatvfs(folder.Descriptor(), &fs) != 0) return true;
  return total <= static_cast<zip_uint64_t>(fs.f_bavail) * fs.f_frsize;
}

}  // namespace

// The count is of the files now in place, each once however many entries
// named it; folder entries and one naming the target folder itself ("./")
// count nothing.
int ZipArchive::Unzip(const std::string& folderText) {
  if (openedTarget_ && !opened_) return -1;  // the opened archive could not be read
  if (!opened_) return 0;
  zip_t* za = opened_.get();
  zip_set_default_password(za, password_.empty() ? nullptr : password_.c_str());
  std::vector<DirectoryEntry> directory;
  if (!ReadDirectory(openedFile_.Get(), &directory) || !SameEntries(za, directory)) return -1;

  std::string path = Trim(folderText);
  if (path.empty()) path = ".";
  MakeFolders(path);
  const win::FolderHandle root = win::FolderHandle::Open(path, win::Reach::kFollow);
  if (!root || !WithinBounds(za, FileSize(openedFile_.Get()), root)) return -1;

  std::set<std::string> files;
  bool failed = false;
  for (size_t index = 0; index < directory.size(); ++index) {
    const char* raw = zip_get_name(za, index, ZIP_FL_ENC_GUESS);
    std::vector<std::string> parts;
    if (!raw || !SafeEntryParts(raw, WrittenOnUnix(za, index), &parts) || IsLinkEntry(za, index)) {
      failed = true;
      continue;
    }
    const std::string name = raw;
    if (name.back() == '/') {
      if (!root.Sub(JoinParts(parts, parts.size()), win::Reach::kMakeMissing)) failed = true;
      continue;
    }
    zip_stat_t st;
    if (parts.empty() || zip_stat_index(za, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      failed = true;
      continue;
    }
    const bool aes = IsAes(st);
    const bool authentic = aes && AesEntryAuthentic(openedFile_.Get(), directory[index], password_);
    if (aes && !authentic) {
      failed = true;
      continue;
    }
    const win::FolderHandle folder =
        root.Sub(JoinParts(parts, parts.size() - 1), win::Reach::kMakeMissing);
    const Outcome outcome =
        folder ? ExtractFile(za, index, st, directory[index], authentic, folder, parts.back())
               : Outcome::kFailed;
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
