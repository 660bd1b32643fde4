// Extraction: every entry of the opened archive is written below the target
// folder and nowhere else. Names that could leave it and link entries are
// refused; folders are reached part by part without following links, and
// files are written under a temporary name and renamed into place, so a
// link already lying in the target is replaced, never followed. A zip bomb
// (an entry claiming far more than its stored size could hold, an entry
// inflating past its announced size, or a total beyond the free space)
// stops the extraction and leaves no partial file.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <zip.h>

#include <limits>

#include "platform/win/FolderHandle.h"
#include "zip/ZipArchive.h"
#include "zip/ZipNames.h"

namespace twkzip {

namespace {

// Twice what deflate can reach (about 1032:1), plus room for small entries.
constexpr zip_uint64_t kMaxRatio = 2048;
constexpr zip_uint64_t kRatioSlack = 1 << 20;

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

std::string JoinParts(const std::vector<std::string>& parts, size_t count) {
  std::string joined;
  for (size_t i = 0; i < count; ++i) joined += (i ? "/" : "") + parts[i];
  return joined;
}

enum class Outcome { kDone, kFailed, kBomb };

// WinZip AES entries of version AE-2 carry no CRC (the field is 0; the
// AES authentication code guards the data), but libzip 1.7 still checks it
// after a compressed entry and reports a CRC error once all data is read.
bool CrcNotStored(const zip_stat_t& st) {
  return (st.valid & ZIP_STAT_CRC) && st.crc == 0 && (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
         (st.encryption_method == ZIP_EM_AES_128 || st.encryption_method == ZIP_EM_AES_192 ||
          st.encryption_method == ZIP_EM_AES_256);
}

// Writes entry index as name in folder; the file appears only when whole.
Outcome ExtractFile(zip_t* za, zip_uint64_t index, const zip_stat_t& st,
                    const win::FolderHandle& folder, const std::string& name) {
  const zip_uint64_t size = st.size;
  std::unique_ptr<zip_file_t, ZipFileClose> in(zip_fopen_index(za, index, 0));
  if (!in) return Outcome::kFailed;
  win::NewFile out(folder, name);
  if (!out.IsOpen()) return Outcome::kFailed;
  std::vector<char> buffer(1 << 16);
  zip_uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
    if (n < 0 && total == size && CrcNotStored(st) &&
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
// to, or all of them together more than the free space of folder.
bool WithinBounds(zip_t* za, const win::FolderHandle& folder) {
  const zip_int64_t count = zip_get_num_entries(za, 0);
  zip_uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) continue;
    const zip_uint64_t most =
        st.comp_size > (std::numeric_limits<zip_uint64_t>::max() - kRatioSlack) / kMaxRatio
            ? std::numeric_limits<zip_uint64_t>::max()
            : st.comp_size * kMaxRatio + kRatioSlack;
    if (st.size > most) return false;
    total = st.size > std::numeric_limits<zip_uint64_t>::max() - total
                ? std::numeric_limits<zip_uint64_t>::max()
                : total + st.size;
  }
  struct statvfs fs;
  if (fstatvfs(folder.Descriptor(), &fs) != 0) return true;
  return total <= static_cast<zip_uint64_t>(fs.f_bavail) * fs.f_frsize;
}

}  // namespace

int ZipArchive::Unzip(const std::string& folderText) {
  if (openedTarget_ && !opened_) return -1;  // the opened archive could not be read
  if (!opened_) return 0;
  zip_t* za = opened_.get();
  zip_set_default_password(za, password_.empty() ? nullptr : password_.c_str());

  std::string path = Trim(folderText);
  if (path.empty()) path = ".";
  MakeFolders(path);
  const win::FolderHandle root = win::FolderHandle::Open(path, win::Reach::kFollow);
  if (!root || !WithinBounds(za, root)) return -1;

  int files = 0;
  bool failed = false;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(za, index, ZIP_FL_ENC_GUESS);
    std::vector<std::string> parts;
    if (!raw || !SafeEntryParts(raw, &parts) || IsLinkEntry(za, index)) {
      failed = true;
      continue;
    }
    const std::string name = raw;
    if (name.back() == '/') {
      if (!root.Sub(JoinParts(parts, parts.size()), win::Reach::kMakeMissing)) failed = true;
      continue;
    }
    zip_stat_t st;
    if (zip_stat_index(za, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      failed = true;
      continue;
    }
    const win::FolderHandle folder =
        root.Sub(JoinParts(parts, parts.size() - 1), win::Reach::kMakeMissing);
    const Outcome outcome =
        folder ? ExtractFile(za, index, st, folder, parts.back()) : Outcome::kFailed;
    if (outcome == Outcome::kBomb) return -1;
    if (outcome == Outcome::kDone) {
      ++files;
    } else {
      failed = true;
    }
  }
  return failed ? -1 : files;
}

}  // namespace twkzip
