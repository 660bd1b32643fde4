// CFileWizard: walks folders (one level or recursively) handing every entry
// to callbacks, copies folder trees and lists sub-folders. Symlinked folders
// are never entered, and a copy writes relative to opened folders only.
// Entries come in the sorted order of win::FindFiles.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/FolderHandle.h"
#include "platform/win/WinFiles.h"

// Callback of both walks: the entry found (valid during the call only) and
// the folder text exactly as the walk received it.
using WalkCallback = std::function<void(const win::FindData*, const char*)>;

// A place where CopyDir reports what it is doing (a label's caption).
class CopyStatus {
 public:
  virtual ~CopyStatus() = default;
  virtual void SetText(const std::string& text) = 0;
};

class CFileWizard {
 public:
  CFileWizard() = default;
  virtual ~CFileWizard() = default;

  bool StopRequested = false;

  // One level: fileCallback for each file, folderCallback (may be empty)
  // for each sub-folder. False when the folder cannot be searched or a stop
  // was requested.
  bool WalkDir(const std::string& folder, const WalkCallback& fileCallback,
               const WalkCallback& folderCallback);

  // The whole tree, a folder's callback before its contents.
  bool WalkDirRecursive(const std::string& folder, const WalkCallback& fileCallback,
                        const WalkCallback& folderCallback);

  // Copies the tree under source into destination (which must exist).
  // Lists and status may be null; counters are only incremented. Below
  // destination nothing is followed: a symlink where a sub-folder belongs
  // fails like a file there, and a symlink at a file's name is replaced by
  // the copy, its target left as it is.
  bool CopyDir(const std::string& destination, const std::string& source, bool failIfExists,
               std::vector<std::string>* folderList, int* folderCount,
               std::vector<std::string>* fileList, int* fileCount, CopyStatus* status);

  // The same into an opened folder; its Path() is the destination text of
  // the lists and status texts.
  bool CopyDir(const win::FolderHandle& destination, const std::string& source, bool failIfExists,
               std::vector<std::string>* folderList, int* folderCount,
               std::vector<std::string>* fileList, int* fileCount, CopyStatus* status);

  // Appends the names of the sub-folders of folder to list. False when the
  // folder cannot be searched.
  bool ListSubDirs(std::vector<std::string>& list, const std::string& folder);

 private:
  bool Walk(const std::string& folder, const WalkCallback& fileCallback,
            const WalkCallback& folderCallback, bool recursive);
};
