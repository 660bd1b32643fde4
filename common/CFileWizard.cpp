/*
 * Walks and copies folder trees from the sorted listings of win::FindFiles. WalkDir and
 * WalkDirRecursive both run Walk, which recurses only when asked. The string form of CopyDir opens
 * the destination once and hands it to the handle form. That form recurses through sub-folder
 * handles, so every folder and file is written relative to an opened folder. StopRequested is
 * state shared by all the calls: each call, and each recursive level, resets it on entry, and it
 * is tested only when a folder entry is reached.
 */
#include "common/CFileWizard.h"

#include "common/XTool.h"
#include "platform/win/WinFiles.h"

namespace {

// A real sub-folder to walk into; a symlinked folder counts as a file.
bool IsFolderEntry(const win::FindData& entry) {
  // Symlinked folders fail this test, so Walk hands them to fileCallback like files.
  return (entry.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY) && !entry.isSymlink;
}

bool IsDotEntry(const std::string& name) { return name == "." || name == ".."; }

void SetStatus(CopyStatus* status, const std::string& text) {
  if (status) status->SetText(text);
}

}  // namespace

bool CFileWizard::WalkDir(const std::string& folder, const WalkCallback& fileCallback,
                          const WalkCallback& folderCallback) {
  return Walk(folder, fileCallback, folderCallback, false);
}

bool CFileWizard::WalkDirRecursive(const std::string& folder, const WalkCallback& fileCallback,
                                   const WalkCallback& folderCallback) {
  return Walk(folder, fileCallback, folderCallback, true);
}

// Every level clears the stop request on entry and tests it at each folder
// entry; a failure or stop below ends every level above it.
bool CFileWizard::Walk(const std::string& folder, const WalkCallback& fileCallback,
                       const WalkCallback& folderCallback, bool recursive) {
  // Each level resets the flag on entry, including every recursive call.
  StopRequested = false;
  std::vector<win::FindData> entries;
  if (!win::FindFiles(folder, "*", entries, true)) return false;
  for (const win::FindData& entry : entries) {
    if (IsFolderEntry(entry)) {
      // The stop test comes before the dot check, so even "." or ".." ends the walk once a stop is
      // set.
      if (StopRequested) return false;
      if (IsDotEntry(entry.cFileName)) continue;
      // The callback gets the parent folder's text before the sub-folder's contents are walked, so
      // a folder is reported before what is in it.
      if (folderCallback) folderCallback(&entry, folder.c_str());
      if (recursive &&
          !Walk(win::PathJoin(folder, entry.cFileName), fileCallback, folderCallback, true))
        return false;
    } else if (fileCallback) {
      fileCallback(&entry, folder.c_str());
    }
  }
  return true;
}

bool CFileWizard::CopyDir(const std::string& destination, const std::string& source,
                          bool failIfExists, std::vector<std::string>* folderList, int* folderCount,
                          std::vector<std::string>* fileList, int* fileCount, CopyStatus* status) {
  // Only the destination itself is opened following links (kFollow); below it, Sub decides how
  // each level is reached.
  return CopyDir(win::FolderHandle::Open(destination, win::Reach::kFollow), source, failIfExists,
                 folderList, folderCount, fileList, fileCount, status);
}

bool CFileWizard::CopyDir(const win::FolderHandle& destination, const std::string& source,
                          bool failIfExists, std::vector<std::string>* folderList, int* folderCount,
                          std::vector<std::string>* fileList, int* fileCount, CopyStatus* status) {
  StopRequested = false;
  // Media sub-folders that a design may carry but the gallery does not use
  // on this system version.
  const bool newSystem = XTool::GetNTVersion() > 50;
  const std::string skipA = newSystem ? "Avi" : "Wmv";
  const std::string skipB = newSystem ? "Wav" : "Waves";

  std::vector<win::FindData> entries;
  if (!win::FindFiles(source, "*", entries, true)) {
    // The numbers (1), (2) and (3) in the status texts show which step failed: listing, folder
    // creation or file copy.
    SetStatus(status, "(1) " + win::PathJoin(source, "*.*") + " \nnicht gefunden!");
    return false;
  }
  for (const win::FindData& entry : entries) {
    const std::string& name = entry.cFileName;
    if (entry.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY) {
      if (StopRequested) {
        SetStatus(status, "Kopiervorgang durch Benutzer abgebrochen!");
        return false;
      }
      // A symlinked folder is never copied (it may lead anywhere).
      if (entry.isSymlink) continue;
      if (IsDotEntry(name) || win::SameTextAZ(name, skipA) || win::SameTextAZ(name, skipB)) {
        continue;
      }
      // A file or a symlink where the folder belongs cannot be used.
      const win::FolderHandle targetFolder = destination.Sub(name, win::Reach::kMakeMissing);
      if (!targetFolder) {
        SetStatus(status, "(2) " + destination.PathOf(name) + " \nkann nicht erstellt werden!");
        return false;
      }
      // The same lists, counters and status go down into every level, so the totals cover the
      // whole tree.
      if (!CopyDir(targetFolder, win::PathJoin(source, name), failIfExists, folderList, folderCount,
                   fileList, fileCount, status)) {
        return false;
      }
    } else {
      SetStatus(status, name);
      const std::string targetFile = destination.PathOf(name);
      // Only a real file there is made writable; a link's target is not.
      destination.SetFileAttributes(name, win::FILE_ATTRIBUTE_NORMAL);
      if (!win::CopyFileTo(win::PathJoin(source, name), destination, name, failIfExists)) {
        SetStatus(status, "(3) Kopiervorgang nach \n" + targetFile + " fehlgeschlagen !");
        return false;
      }
      if (fileList) fileList->push_back(targetFile);
      if (fileCount) ++*fileCount;
    }
  }
  // A folder is counted after its contents, so folderList runs deepest first. Copying A with
  // sub-folder B gives [dest/B, dest].
  if (folderCount) ++*folderCount;
  if (folderList) folderList->push_back(destination.Path());
  // A single blank clears the status text on success.
  SetStatus(status, " ");
  return true;
}

bool CFileWizard::ListSubDirs(std::vector<std::string>& list, const std::string& folder) {
  std::vector<win::FindData> entries;
  if (!win::FindFiles(folder, "*", entries, true)) return false;
  for (const win::FindData& entry : entries) {
    // Only the attribute is tested here, so symlinked folders are listed too. The list is appended
    // to, never cleared.
    if ((entry.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY) && !IsDotEntry(entry.cFileName)) {
      list.push_back(entry.cFileName);
    }
  }
  return true;
}
