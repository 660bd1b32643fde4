// Files and folders as the program sees them: find records, attributes,
// sorted folder listings, copy, rename, create and delete.
//
// Paths are the file system's bytes (names need not be UTF-8), with "/"
// as the separator. Attributes map onto Linux as follows: read-only = owner
// write bit cleared, hidden = name starting with ".", system = not a regular
// file and not a folder (fifo, socket, device). Every function reports failure by its result and
// never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace win {

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

// One entry found in a folder: the find record handed to walk callbacks.
struct FindData {
  uint32_t dwFileAttributes = 0;
  uint64_t nFileSize = 0;
  time_t ftLastWriteTime = 0;
  std::string cFileName;   // the name alone
  bool isSymlink = false;  // the entry itself is a symbolic link
};

// The letters A-Z made lower case; every other byte (also of UTF-8 or code
// page 1252 letters) stays as it is.
char AsciiLower(char c);
std::string AsciiLower(std::string text);

// Equal texts of equal length, A-Z compared without case (as AsciiLower).
bool SameTextAZ(const std::string& a, const std::string& b);

// Joins a folder and a name with exactly one "/" between them. An empty
// folder gives the name; a folder ending in "/" gets no second one.
std::string PathJoin(const std::string& folder, const std::string& name);

// The order FindFiles lists names in: A-Z compared without case first,
// then byte order, so that the order is total and the same on every machine.
bool NameLess(const std::string& a, const std::string& b);

// Lists the entries of a folder matching pattern, sorted by name: A-Z
// compared without case first, then byte order. The pattern applies to the
// name only ("*" and "*.*" match every name; "*.jpg" matches ".JPG" too).
// Dot files are listed only when includeHidden is true; "." and ".." never.
// Symlinks to folders are reported as folders with isSymlink set.
// Returns false when the folder cannot be read (missing, no access, a file).
bool FindFiles(const std::string& folder, const std::string& pattern, std::vector<FindData>& out,
               bool includeHidden = true);

// Matches a name against one mask or a ";"-separated list of masks with "*"
// and "?"; A-Z compared without case.
bool MatchesMask(const std::string& name, const std::string& masks);

// Reads the find record of one path (lstat). False when it does not exist.
bool GetFindData(const std::string& path, FindData& out);

bool FileExists(const std::string& path);       // a regular file (symlinks followed)
bool DirectoryExists(const std::string& path);  // a folder (symlinks followed)

// Creates one folder level (its parent must exist). False on failure,
// including when the path already exists.
bool CreateDirectory(const std::string& path);

// Deletes a file or symlink (never a folder). False on failure.
bool DeleteFile(const std::string& path);

// Reads the whole file at path (links followed) into out, through a
// descriptor that no started program inherits. False when it cannot be
// opened or read, or holds more than maxBytes bytes.
bool ReadWholeFile(const std::string& path, std::string& out, std::size_t maxBytes);

// Copies a regular file, keeping permission bits and times. The copy is
// written beside the target and renamed over it (see NewFile): a link at
// the target is replaced, never written through; a read-only target is
// refused. With failIfExists an existing target makes it fail.
bool CopyFile(const std::string& source, const std::string& target, bool failIfExists);

// Renames without ever replacing an existing target (RENAME_NOREPLACE).
bool RenameFile(const std::string& from, const std::string& to);

// Attributes of a path as above; returns 0xFFFFFFFF when it does not exist.
uint32_t GetFileAttributes(const std::string& path);

// FILE_ATTRIBUTE_NORMAL adds the owner write bit; READONLY clears it. Other
// bits are ignored (hidden is part of the name). False on failure.
bool SetFileAttributes(const std::string& path, uint32_t attributes);

// Pauses the calling thread.
void Sleep(unsigned milliseconds);

// A fixed system version above 50; the program only compares it.
int SystemVersion();

}  // namespace win
