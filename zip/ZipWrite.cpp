// Writing: the recorded entries go into a libzip archive whose sources are
// read only during the write; libzip builds the archive in
// "<target>.XXXXXX" (created exclusively, so never through a link) and
// renames it over the target (which replaces a link there instead of
// writing through it).
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "platform/win/FolderHandle.h"
#include "zip/ZipArchive.h"
#include "zip/ZipNames.h"

namespace twkzip {

namespace {

// A libzip source reading one recorded file. It opens the file only while
// libzip writes its entry, never through a link, and only when it is still
// the regular file that was checked before the write.
class FileSource {
 public:
  static zip_source_t* Make(zip_t* za, const Entry& entry, const struct stat& st) {
    auto* self = new FileSource(entry, st);
    zip_source_t* source = zip_source_function(za, &FileSource::Callback, self);
    if (!source) delete self;
    return source;
  }

 private:
  FileSource(const Entry& entry, const struct stat& st)
      : root_(entry.root), relative_(entry.relative), st_(st) {
    zip_error_init(&error_);
  }
  ~FileSource() {
    if (fd_ >= 0) close(fd_);
    zip_error_fini(&error_);
  }

  static zip_int64_t Callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* self = static_cast<FileSource*>(state);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        return self->Open();
      case ZIP_SOURCE_READ:
        return self->Read(static_cast<char*>(data), len);
      case ZIP_SOURCE_CLOSE:
        if (self->fd_ >= 0) close(self->fd_);
        self->fd_ = -1;
        return 0;
      case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &self->error_);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = static_cast<zip_uint64_t>(self->st_.st_size);
        st->mtime = self->st_.st_mtime;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(*st);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error_, data, len);
      case ZIP_SOURCE_FREE:
        delete self;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
      default:
        zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  zip_int64_t Open() {
    fd_ = OpenBelow(root_, relative_, O_RDONLY).Release();
    struct stat now;
    if (fd_ < 0 || fstat(fd_, &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != st_.st_dev ||
        now.st_ino != st_.st_ino) {
      zip_error_set(&error_, ZIP_ER_OPEN, errno);
      if (fd_ >= 0) close(fd_);
      fd_ = -1;
      return -1;
    }
    left_ = static_cast<zip_uint64_t>(st_.st_size);
    return 0;
  }

  // Gives at most the size announced by the stat, so a file that grows
  // while it is packed cannot disagree with its entry's header.
  zip_int64_t Read(char* data, zip_uint64_t len) {
    if (len > left_) len = left_;
    zip_uint64_t done = 0;
    while (done < len) {
      const ssize_t n = read(fd_, data + done, len - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        zip_error_set(&error_, ZIP_ER_READ, errno);
        return -1;
      }
      if (n == 0) break;
      done += static_cast<zip_uint64_t>(n);
    }
    left_ -= done;
    return static_cast<zip_int64_t>(done);
  }

  std::string root_;
  std::string relative_;
  struct stat st_;
  int fd_ = -1;
  zip_uint64_t left_ = 0;
  zip_error_t error_;
};

constexpr zip_uint32_t kFatFolderAttribute = 0x10;

// An archive without entries: the end-of-central-directory record alone,
// written beside the target and renamed over it.
bool WriteEmptyArchive(const std::string& target) {
  const win::PathParts parts = win::SplitPath(target);
  const win::FolderHandle folder = win::FolderHandle::Open(parts.folder, win::Reach::kFollow);
  std::string record("PK\x05\x06", 4);
  record.append(18, '\0');
  return win::WriteFileAt(folder, parts.name, record);
}

}  // namespace

// Adds every recorded entry to za. A file that cannot be opened for lack of
// access is left out silently; a vanished or changed one is left out and
// clears allIn. False when the archive cannot be made as asked.
bool ZipArchive::AddEntries(zip_t* za, bool* allIn) const {
  struct stat target;
  const bool targetIsFile = lstat(target_.c_str(), &target) == 0 && S_ISREG(target.st_mode);
  for (const Entry& e : entries_) {
    if (e.folder) {
      const std::string name = ArchiveName(e.name);
      zip_int64_t idx = zip_name_locate(za, name.c_str(), 0);
      if (idx < 0) idx = zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8);
      if (idx < 0) return false;
      const zip_uint32_t attributes = ((S_IFDIR | e.mode) << 16) | kFatFolderAttribute;
      zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX, attributes);
      zip_file_set_mtime(za, idx, e.mtime, 0);
      continue;
    }
    const Descriptor fd = OpenBelow(e.root, e.relative, O_RDONLY | O_NONBLOCK);
    if (!fd) {
      if (errno != EACCES && errno != EPERM) *allIn = false;
      continue;
    }
    struct stat st;
    const bool stated = fstat(fd.Get(), &st) == 0;
    if (!stated || !S_ISREG(st.st_mode)) {
      *allIn = false;
      continue;
    }
    if (targetIsFile && st.st_dev == target.st_dev && st.st_ino == target.st_ino) continue;
    zip_source_t* source = FileSource::Make(za, e, st);
    if (!source) return false;
    const zip_int64_t idx =
        zip_file_add(za, ArchiveName(e.name).c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      zip_source_free(source);
      return false;
    }
    const bool store = StoredUncompressed(e.name);
    if (zip_set_file_compression(za, idx, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, store ? 0 : 6) !=
        0) {
      return false;
    }
    zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX,
                                     (S_IFREG | (st.st_mode & 07777)) << 16);
    zip_file_set_mtime(za, idx, st.st_mtime, 0);
    if (aes_ && zip_file_set_encryption(za, idx, ZIP_EM_AES_128, password_.c_str()) != 0) {
      return false;
    }
  }
  return true;
}

int ZipArchive::WriteZipAndClose() {
  if (target_.empty()) return 0;
  int error = 0;
  const int flags = openedTarget_ ? ZIP_CREATE : ZIP_CREATE | ZIP_TRUNCATE;
  ZipHandle za(zip_open(target_.c_str(), flags, &error));
  if (!za) return 0;
  bool allIn = !recordFailed_;
  if (!AddEntries(za.get(), &allIn)) return 0;
  if (zip_get_num_entries(za.get(), 0) == 0) {
    // libzip would delete the target instead of writing an empty archive.
    if (!WriteEmptyArchive(target_)) return 0;
  } else {
    if (zip_close(za.get()) != 0) return 0;
    za.release();
  }
  entries_.clear();
  byName_.clear();
  recordFailed_ = false;
  opened_.reset();
  openedFile_ = Descriptor();
  openedTarget_ = false;
  return allIn ? 1 : 0;
}

}  // namespace twkzip
