// Writing inside one folder without ever leaving it. A FolderHandle is an
// opened folder; every name below it is reached relative to the handle and
// a symbolic link at that name is never followed: folders are walked into
// part by part, files are written under a temporary name and renamed over
// their final name (which replaces a link sitting there instead of writing
// through it), and deletions unlink the entry itself.
//
// Paths are UTF-8 texts with "/" as the separator. Every function reports
// failure by its result and never throws.
#pragma once

#include <cstdint>
#include <string>

namespace win {

// How Open and Sub reach a folder at a name.
enum class Reach {
  kFollow,       // whatever the name leads to, links followed (a folder the user chose)
  kExisting,     // only a real folder already there; a link or anything else fails
  kMakeMissing,  // kExisting, or one level made now when nothing is there
  kReplaceLink,  // kMakeMissing, and a link at the name is removed (never its
                 // target) and a real folder made in its place
};

class FolderHandle {
 public:
  FolderHandle() = default;  // not open
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  // Opens the folder at path. Every part but the last is resolved as usual
  // (the folder the user chose may lie behind links); the last part is
  // reached as reach says. "/" and "" (the current folder) have no last
  // part and are opened as they are. Not open on failure.
  static FolderHandle Open(const std::string& path, Reach reach);

  // The folder at relative below this one ("a/b": each part reached in turn
  // as reach says; "" gives this folder again). Not open on failure or when
  // this handle is not open.
  FolderHandle Sub(const std::string& relative, Reach reach) const;

  bool IsOpen() const { return fd_ >= 0; }
  explicit operator bool() const { return IsOpen(); }
  int Descriptor() const { return fd_; }

  // The text the folder was opened with, sub-folder names joined on (also
  // when opening failed): for messages and lists only, never to reach the
  // folder again.
  const std::string& Path() const { return path_; }
  std::string PathOf(const std::string& name) const;

  // Deletes the file or link called name (never a folder, never what a link
  // points to). False on failure.
  bool DeleteFile(const std::string& name) const;

  // Like win::SetFileAttributes on the regular file called name: NORMAL adds
  // the owner write bit, READONLY clears it. A link there is left alone and
  // its target is never changed. False on failure or when name is not a
  // regular file.
  bool SetFileAttributes(const std::string& name, uint32_t attributes) const;

 private:
  FolderHandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// A file written into a folder under a temporary name ("<name>.XXXXXX")
// and put in place of name by Commit, so that a link at name is replaced,
// never written through, and no half-written file ever carries the name.
class NewFile {
 public:
  // Makes the temporary; folder must stay open while this object lives.
  // Not open when the folder is not open, when a
  // folder or a special file (fifo, device, socket) is called name, when a
  // regular file called name is read-only (owner write bit cleared) or not
  // writable by this process, or when the temporary cannot be made. A link
  // called name never counts, whatever it points to.
  NewFile(const FolderHandle& folder, const std::string& name);
  ~NewFile();  // removes the temporary unless it was committed
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

  // The permission bits the file gets; by default those of the regular file
  // it replaces, else those of a new file (0666 less the umask).
  void SetMode(uint32_t mode) { mode_ = mode; }

  // Writes all bytes at the current position. False on failure.
  bool Write(const char* data, std::size_t size);

  // Sets the permission bits, closes the file and renames it over name;
  // with replace false it fails when anything is called name. False on
  // failure, and the temporary is then removed.
  bool Commit(bool replace = true);

 private:
  void Discard();
  int dirFd_;
  std::string name_;
  std::string tempName_;
  int fd_ = -1;
  uint32_t mode_ = 0;
};

// mode with attributes applied as SetFileAttributes applies them: NORMAL
// adds the owner write bit, READONLY clears it, other bits change nothing.
uint32_t ModeWithAttributes(uint32_t mode, uint32_t attributes);

// A path cut after its last "/": the folder part keeps that "/" ("" when
// there is none), the name is what follows.
struct PathParts {
  std::string folder;
  std::string name;
};
PathParts SplitPath(const std::string& path);

// Renames from (in fromDir) to to (in toDir) without ever replacing an
// existing entry; AT_FDCWD stands for the current folder.
bool RenameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to);

// Writes bytes as the file called name in folder (see NewFile). False on
// failure; a file or link that was there then stays as it was.
bool WriteFileAt(const FolderHandle& folder, const std::string& name, const std::string& bytes);

// Copies the regular file at source (links followed) to the file called name
// in folder, keeping its permission bits and times (see NewFile). With
// failIfExists anything called name makes it fail. False on failure.
bool CopyFileTo(const std::string& source, const FolderHandle& folder, const std::string& name,
                bool failIfExists);

}  // namespace win
