// Writing: the recorded entries go into a libzip archive whose sources are
// read only during the write; the archive is built in "<target>.XXXXXX"
// (created exclusively, so never through a link) and renamed over the
// target (which replaces a link there instead of writing through it).
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "platform/win/FolderHandle.h"
#include "zip/ZipArchive.h"
#include "zip/ZipNames.h"

namespace twkzip {

namespace {

// Closes a libzip archive without writing anything.
struct ZipDiscard {
  void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

// A file that cannot be opened for one of these reasons is left out: it
// vanished (or a link or folder took its place), or access to it is denied.
bool Gone(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EACCES || error == EPERM;
}

// Sources that could not be read as they were checked during a write (the
// index of their entries): vanished, replaced by another file, or changed
// while they were read.
using Troubled = std::vector<zip_uint64_t>;

// A libzip source reading one recorded file. It opens the file only while
// libzip writes its entry, never through a link, and only when it is still
// the regular file that was checked before the write, of the size and
// modification time it had then; otherwise it fails and notes its entry
// in troubled.
class FileSource {
 public:
  static zip_source_t* Make(zip_t* za, const Entry& entry, const struct stat& st,
                            zip_uint64_t index, Troubled* troubled) {
    auto* self = new FileSource(entry, st, index, troubled);
    zip_source_t* source = zip_source_function(za, &FileSource::Callback, self);
    if (!source) delete self;
    return source;
  }

 private:
  FileSource(const Entry& entry, const struct stat& st, zip_uint64_t index, Troubled* troubled)
      : root_(entry.root), relative_(entry.relative), st_(st), index_(index), troubled_(troubled) {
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

  // Fails as the source of a file that is no longer the one checked.
  zip_int64_t Noted(int code, int error) {
    troubled_->push_back(index_);
    zip_error_set(&error_, code, error);
    return -1;
  }

  zip_int64_t Open() {
    fd_ = OpenBelow(root_, relative_, O_RDONLY | O_NONBLOCK).Release();
    if (fd_ < 0) {
      const int error = errno;
      return Gone(error) ? Noted(ZIP_ER_OPEN, error) : Failed(ZIP_ER_OPEN, error);
    }
    struct stat now;
    if (fstat(fd_, &now) != 0) return Failed(ZIP_ER_OPEN, errno);
    if (!S_ISREG(now.st_mode) || now.st_dev != st_.st_dev || now.st_ino != st_.st_ino) {
      close(std::exchange(fd_, -1));
      return Noted(ZIP_ER_CHANGED, 0);
    }
    left_ = static_cast<zip_uint64_t>(st_.st_size);
    return 0;
  }

  zip_int64_t Failed(int code, int error) {
    if (fd_ >= 0) close(std::exchange(fd_, -1));
    zip_error_set(&error_, code, error);
    return -1;
  }

  // Gives exactly the size announced by the stat; a file that turns out
  // shorter, longer or modified meanwhile fails the source.
  zip_int64_t Read(char* data, zip_uint64_t len) {
    if (left_ == 0) {
      struct stat now;
      if (fstat(fd_, &now) != 0) return Failed(ZIP_ER_READ, errno);
      if (now.st_size != st_.st_size || now.st_mtim.tv_sec != st_.st_mtim.tv_sec ||
          now.st_mtim.tv_nsec != st_.st_mtim.tv_nsec) {
        return Noted(ZIP_ER_CHANGED, 0);
      }
      return 0;
    }
    if (len > left_) len = left_;
    zip_uint64_t done = 0;
    while (done < len) {
      const ssize_t n = read(fd_, data + done, len - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        zip_error_set(&error_, ZIP_ER_READ, errno);
        return -1;
      }
      if (n == 0) return Noted(ZIP_ER_CHANGED, 0);  // shorter than it was
      done += static_cast<zip_uint64_t>(n);
    }
    left_ -= done;
    return static_cast<zip_int64_t>(done);
  }

  std::string root_;
  std::string relative_;
  struct stat st_;
  zip_uint64_t index_;
  Troubled* troubled_;
  int fd_ = -1;
  zip_uint64_t left_ = 0;
  zip_error_t error_;
};

// The archive's own source: reads the archive there is (through libzip's
// file source, links followed as when it was opened) and writes the new one
// into a temporary beside the target, which replaces the target when libzip
// commits it. The new archive keeps the permission bits of a regular file
// it replaces; in place of a link or of nothing it gets those of a file
// made now (0666 less the umask), never those of what a link points to.
class TargetSource {
 public:
  static zip_source_t* Make(const std::string& target, zip_error_t* error) {
    const win::PathParts parts = win::SplitPath(target);
    auto* self = new TargetSource(parts.name);
    self->folder_ = win::FolderHandle::Open(parts.folder, win::Reach::kFollow);
    // Opened here, close-on-exec (libzip's own file source would not).
    std::FILE* file = std::fopen(target.c_str(), "rbe");
    if (file) {
      self->existing_ = zip_source_filep_create(file, 0, -1, error);
      if (!self->existing_) {
        std::fclose(file);
        delete self;
        return nullptr;
      }
    } else {
      self->missing_ = errno;  // libzip makes a new archive for ENOENT
    }
    zip_source_t* source = zip_source_function_create(&TargetSource::Callback, self, error);
    if (!source) delete self;
    return source;
  }

 private:
  explicit TargetSource(std::string name) : name_(std::move(name)) { zip_error_init(&error_); }
  ~TargetSource() {
    Discard();
    if (existing_) zip_source_free(existing_);
    zip_error_fini(&error_);
  }

  static zip_int64_t Callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* self = static_cast<TargetSource*>(state);
    zip_source_t* existing = self->existing_;
    const bool reading = cmd == ZIP_SOURCE_OPEN || cmd == ZIP_SOURCE_READ ||
                         cmd == ZIP_SOURCE_CLOSE || cmd == ZIP_SOURCE_STAT ||
                         cmd == ZIP_SOURCE_SEEK || cmd == ZIP_SOURCE_TELL;
    if (reading && !existing) {
      zip_error_set(&self->error_, ZIP_ER_READ, self->missing_);
      return -1;
    }
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        return self->Passed(zip_source_open(existing));
      case ZIP_SOURCE_READ:
        return self->Passed(zip_source_read(existing, data, len));
      case ZIP_SOURCE_CLOSE:
        return self->Passed(zip_source_close(existing));
      case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &self->error_);
        if (!st) return -1;
        return zip_source_stat(existing, st) == 0 ? sizeof(*st) : self->Passed(-1);
      }
      case ZIP_SOURCE_SEEK: {
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &self->error_);
        if (!args) return -1;
        return self->Passed(zip_source_seek(existing, args->offset, args->whence));
      }
      case ZIP_SOURCE_TELL:
        return self->Passed(zip_source_tell(existing));
      case ZIP_SOURCE_BEGIN_WRITE:
        return self->BeginWrite();
      case ZIP_SOURCE_WRITE:
        return self->Write(static_cast<const char*>(data), len);
      case ZIP_SOURCE_SEEK_WRITE: {
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &self->error_);
        if (!args) return -1;
        return self->Failed(lseek(self->fd_, args->offset, args->whence) < 0, ZIP_ER_SEEK);
      }
      case ZIP_SOURCE_TELL_WRITE: {
        const off_t at = lseek(self->fd_, 0, SEEK_CUR);
        return at < 0 ? self->Failed(true, ZIP_ER_TELL) : at;
      }
      case ZIP_SOURCE_COMMIT_WRITE:
        return self->Commit();
      case ZIP_SOURCE_ROLLBACK_WRITE:
        self->Discard();
        return 0;
      case ZIP_SOURCE_REMOVE:
        return self->Failed(!self->folder_.DeleteFile(self->name_), ZIP_ER_REMOVE);
      case ZIP_SOURCE_ERROR:
        if (zip_error_code_zip(&self->error_) != ZIP_ER_OK || !existing) {
          return zip_error_to_data(&self->error_, data, len);
        }
        return zip_error_to_data(zip_source_error(existing), data, len);
      case ZIP_SOURCE_FREE:
        delete self;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
            ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_COMMIT_WRITE,
            ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
            ZIP_SOURCE_REMOVE, -1);
      default:
        zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  // A result of the reading source; its error is the one reported.
  zip_int64_t Passed(zip_int64_t result) {
    if (result < 0) zip_error_set(&error_, ZIP_ER_OK, 0);
    return result;
  }

  zip_int64_t Failed(bool failed, int code) {
    if (!failed) return 0;
    zip_error_set(&error_, code, errno);
    return -1;
  }

  zip_int64_t BeginWrite() {
    Discard();
    const int dir = folder_.Descriptor();
    if (dir < 0) return Failed(true, ZIP_ER_TMPOPEN);
    struct stat st {};
    keepMode_ = fstatat(dir, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    mode_ = st.st_mode & 07777;
    // Readable by nobody else while it is written when it gets the bits of
    // the file it replaces; otherwise made as a new file is.
    const mode_t createMode = keepMode_ ? 0600 : 0666;
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    const std::string base = name_.substr(0, 255 - 7);
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      std::string temp = base + ".XXXXXX";
      for (std::size_t i = base.size() + 1; i < temp.size(); ++i) temp[i] = kChars[pick(generator)];
      fd_ =
          openat(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
      if (fd_ >= 0) {
        tempName_ = temp;
      } else if (errno != EEXIST) {
        break;
      }
    }
    return Failed(fd_ < 0, ZIP_ER_TMPOPEN);
  }

  zip_int64_t Write(const char* data, zip_uint64_t len) {
    zip_uint64_t done = 0;
    while (done < len) {
      const ssize_t n = write(fd_, data + done, len - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Failed(true, ZIP_ER_WRITE);
      done += static_cast<zip_uint64_t>(n);
    }
    return static_cast<zip_int64_t>(done);
  }

  zip_int64_t Commit() {
    const int dir = folder_.Descriptor();
    const bool moded = !keepMode_ || fchmod(fd_, mode_) == 0;
    const bool closed = close(std::exchange(fd_, -1)) == 0;
    if (!moded || !closed || renameat(dir, tempName_.c_str(), dir, name_.c_str()) != 0) {
      const int error = errno;
      Discard();
      zip_error_set(&error_, ZIP_ER_RENAME, error);
      return -1;
    }
    tempName_.clear();
    return 0;
  }

  // Removes the temporary, if any.
  void Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!tempName_.empty()) unlinkat(folder_.Descriptor(), tempName_.c_str(), 0);
    tempName_.clear();
  }

  std::string name_;
  win::FolderHandle folder_;
  zip_source_t* existing_ = nullptr;  // the archive there is; none when missing_
  int missing_ = 0;
  zip_error_t error_;
  int fd_ = -1;
  std::string tempName_;
  bool keepMode_ = false;
  mode_t mode_ = 0;
};

constexpr zip_uint32_t kFatFolderAttribute = 0x10;
// How often a write is made again for files that changed while it ran.
constexpr int kMaxWrites = 4;

// An archive without entries: the end-of-central-directory record alone,
// written beside the target and renamed over it.
// The system's error number behind a libzip error, or 0 for none.
int SystemError(zip_error_t* error) {
  return zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
}

bool WriteEmptyArchive(const std::string& target) {
  const win::PathParts parts = win::SplitPath(target);
  const win::FolderHandle folder = win::FolderHandle::Open(parts.folder, win::Reach::kFollow);
  std::string record("PK\x05\x06", 4);
  record.append(18, '\0');
  return win::WriteFileAt(folder, parts.name, record);
}

// Sets what a file entry says besides its data: compression, mode bits,
// modification time, encryption.
bool SetUpFile(zip_t* za, zip_uint64_t idx, const std::string& name, const struct stat& st,
               bool aes, const std::string& password) {
  const bool store = StoredUncompressed(name);
  if (zip_set_file_compression(za, idx, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, store ? 0 : 6) !=
      0) {
    return false;
  }
  zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX,
                                   (S_IFREG | (st.st_mode & 07777)) << 16);
  zip_file_set_mtime(za, idx, st.st_mtime, 0);
  return !aes || zip_file_set_encryption(za, idx, ZIP_EM_AES_128, password.c_str()) == 0;
}

// The names an archive holds and is given, so that every entry can come
// back out: no file is named like a folder, whether the folder has an
// entry of its own or is only implied by the paths below it. A folder that
// would meet a file of its name is numbered, and with it every path below
// it; a file that would meet a folder or a file of its name is numbered.
class NameSpace {
 public:
  // A name the archive holds already.
  void Take(const std::string& name) {
    AddFolders(name);
    if (name.back() != '/') files_.insert(name);
  }

  // The name to give an entry asked to be called asked ("/" at the end of
  // a folder's); it is taken from then on.
  std::string Place(const std::string& asked) {
    const bool folder = asked.back() == '/';
    const std::string bare = folder ? asked.substr(0, asked.size() - 1) : asked;
    const std::size_t slash = bare.rfind('/');
    const std::size_t last = slash == std::string::npos ? 0 : slash + 1;
    // The folders on the way, each as it was placed before or placed now.
    std::string placed;
    for (std::size_t at = 0; at < last;) {
      const std::size_t end = bare.find('/', at) + 1;
      placed = PlaceFolder(bare.substr(0, end), placed + bare.substr(at, end - at));
      at = end;
    }
    const std::string part = bare.substr(last);
    if (folder) return PlaceFolder(asked, placed + part + "/");
    std::string name = placed + part;
    for (int n = 2; files_.count(name) != 0 || folders_.count(name + "/") != 0; ++n) {
      name = Numbered(placed + part, n);
    }
    files_.insert(name);
    AddFolders(name);
    return name;
  }

 private:
  // The folder asked, its parents already placed: wanted, or numbered when
  // a file has that name.
  std::string PlaceFolder(const std::string& asked, const std::string& wanted) {
    const auto found = moved_.find(asked);
    if (found != moved_.end()) return found->second;
    std::string name = wanted;
    for (int n = 2; files_.count(name.substr(0, name.size() - 1)) != 0; ++n) {
      name = Numbered(wanted, n);
    }
    moved_[asked] = name;
    AddFolders(name);
    return name;
  }

  // Every folder name holds, itself included when it is one.
  void AddFolders(const std::string& name) {
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      folders_.insert(name.substr(0, slash + 1));
    }
  }

  std::set<std::string> files_;
  std::set<std::string> folders_;             // "a/", "a/b/", named or implied
  std::map<std::string, std::string> moved_;  // a folder asked for: the name it has
};

}  // namespace

// The file of entry e as it is now: *st and true when it is a regular
// file to pack; false with *gone when it is to be left out (see Gone),
// false alone when it cannot be told.
bool ZipArchive::StatSource(const Entry& e, struct stat* st, bool* gone) const {
  const Descriptor fd = OpenBelow(e.root, e.relative, O_RDONLY | O_NONBLOCK);
  *gone = !fd && Gone(errno);
  if (!fd) return false;
  if (fstat(fd.Get(), st) != 0) return false;
  *gone = !S_ISREG(st->st_mode);
  return !*gone;
}

// Adds every recorded entry to za; files[i] is the entry behind file entry
// i. A file that vanished or may not be read is left out silently; one that
// cannot be told about is left out and clears allIn. Names are given by
// NameSpace among the opened archive's and those added before: a file
// named like one of them gets the first free numbered name, folders of the
// same name are one. False when the archive cannot be made as asked.
bool ZipArchive::AddEntries(zip_t* za, bool* allIn, std::map<zip_uint64_t, const Entry*>* files,
                            Troubled* troubled) const {
  struct stat target;
  const bool targetIsFile = lstat(target_.c_str(), &target) == 0 && S_ISREG(target.st_mode);
  NameSpace names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
    if (name && *name) names.Take(name);
  }
  for (const Entry& e : entries_) {
    if (e.folder) {
      const std::string name = names.Place(ArchiveName(e.name));
      zip_int64_t idx = zip_name_locate(za, name.c_str(), 0);
      if (idx < 0) idx = zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8);
      if (idx < 0) return false;
      const zip_uint32_t attributes = ((S_IFDIR | e.mode) << 16) | kFatFolderAttribute;
      zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX, attributes);
      zip_file_set_mtime(za, idx, e.mtime, 0);
      continue;
    }
    struct stat st;
    bool gone = false;
    if (!StatSource(e, &st, &gone)) {
      if (!gone) *allIn = false;
      continue;
    }
    if (targetIsFile && st.st_dev == target.st_dev && st.st_ino == target.st_ino) continue;
    // Numbered afresh among the archive's names and those added so far.
    const std::string name = names.Place(ArchiveName(e.base));
    const zip_uint64_t index = static_cast<zip_uint64_t>(zip_get_num_entries(za, 0));
    zip_source_t* source = FileSource::Make(za, e, st, index, troubled);
    if (!source) return false;
    const zip_int64_t idx = zip_file_add(za, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      zip_source_free(source);
      return false;
    }
    if (static_cast<zip_uint64_t>(idx) != index || !SetUpFile(za, idx, name, st, aes_, password_)) {
      return false;
    }
    (*files)[index] = &e;
  }
  return true;
}

// Gives the troubled entries of a failed write their files as they are
// now: those that vanished are deleted from za, the others read afresh.
// False when one cannot be told about or za refuses.
bool ZipArchive::Reload(zip_t* za, const std::map<zip_uint64_t, const Entry*>& files,
                        Troubled* troubled, int* deleted) const {
  const Troubled indices = std::move(*troubled);
  troubled->clear();
  for (const zip_uint64_t idx : indices) {
    const auto found = files.find(idx);
    if (found == files.end()) return false;
    struct stat st;
    bool gone = false;
    if (!StatSource(*found->second, &st, &gone)) {
      if (!gone || zip_delete(za, idx) != 0) return false;
      ++*deleted;
      continue;
    }
    zip_source_t* source = FileSource::Make(za, *found->second, st, idx, troubled);
    if (!source) return false;
    if (zip_file_replace(za, idx, source, 0) != 0) {
      zip_source_free(source);
      return false;
    }
    const char* name = zip_get_name(za, idx, 0);
    if (!name || !SetUpFile(za, idx, name, st, aes_, password_)) return false;
  }
  return true;
}

int ZipArchive::WriteZipAndClose() {
  lastError_ = 0;
  if (target_.empty()) return 0;
  const int flags = openedTarget_ ? ZIP_CREATE : ZIP_CREATE | ZIP_TRUNCATE;
  zip_error_t openError;
  zip_error_init(&openError);
  zip_source_t* source = TargetSource::Make(target_, &openError);
  ZipHandle za(source ? zip_open_from_source(source, flags, &openError) : nullptr);
  if (!za) lastError_ = SystemError(&openError);
  zip_error_fini(&openError);
  if (!za) {
    if (source) zip_source_free(source);
    return 0;
  }
  bool allIn = !recordFailed_;
  std::map<zip_uint64_t, const Entry*> files;
  Troubled troubled;
  if (!AddEntries(za.get(), &allIn, &files, &troubled)) {
    lastError_ = SystemError(zip_get_error(za.get()));
    return 0;
  }
  // A file that vanished while the archive was written is left out, one
  // that changed is read again, and the archive is written anew; a file
  // that keeps changing fails the write.
  int deleted = 0;
  for (int attempt = 0;; ++attempt) {
    if (zip_get_num_entries(za.get(), 0) == deleted) {
      // libzip would delete the target instead of writing an empty archive.
      if (!WriteEmptyArchive(target_)) {
        lastError_ = errno;
        return 0;
      }
      break;
    }
    if (zip_close(za.get()) == 0) {
      za.release();
      break;
    }
    if (troubled.empty() || attempt == kMaxWrites ||
        !Reload(za.get(), files, &troubled, &deleted)) {
      lastError_ = SystemError(zip_get_error(za.get()));
      return 0;
    }
  }
  entries_.clear();
  byName_.clear();
  recordFailed_ = false;
  openedFile_ = Descriptor();
  openedTarget_ = false;
  return allIn ? 1 : 0;
}

}  // namespace twkzip
