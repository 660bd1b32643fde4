// The window-free steps of preparing the batch's output folder "_Pellumbra":
// choosing the candidate path, making the folder and its sub-folders, and
// deleting what an earlier run left there. Protected files (read-only,
// hidden or system) always stay, no folder is ever deleted, and nothing
// outside the output folder is touched: a symlink at the output folder's
// name or at one of its sub-folders' names is replaced by a real folder,
// and everything is made and deleted relative to an opened handle of the
// folder, never through a link.
#pragma once

#include <string>

#include "common/CFileWizard.h"
#include "platform/win/WinFiles.h"

// True when the entry is read-only, hidden or system. A symlink counts only
// by its own name (hidden), never by the attributes of what it points to.
bool IsProtectedEntry(const win::FindData& entry);

// File callback of the clearing walks: deletes folder + "/" + the entry's
// name unless the entry is protected. A symlink is removed itself, never
// what it points to. Failures are ignored.
void DeleteFileCallback(const win::FindData* entry, const char* folder);

// Folder callback of the clearing walks: does nothing.
void FolderNoOpCallback(const win::FindData* entry, const char* folder);

// The output folder proposed for a source folder: folder + "/_Pellumbra".
std::string OutputCandidate(const std::string& folder);

// True when path is a real folder: already there, or made now (one level:
// its parent must exist). A symlink at path is removed, never followed, and
// a real folder made in its place.
bool EnsureFolder(const std::string& path);

// Creates "images", "images/thumbs" and "styles" in the real folder
// outputDir, each only when missing; a symlink at one of these names is
// replaced by a real folder. Failures are not reported (the writes into
// them are).
void MakeOutputSubfolders(const std::string& outputDir);

// Deletes the unprotected files lying directly in outputDir, then every
// unprotected file anywhere under outputDir + "/images". Other sub-folders
// (such as "styles") keep their contents. A symlinked output folder or
// "images" folder is not walked; a symlink met on the way is deleted itself.
void ClearOutputFolder(CFileWizard& wizard, const std::string& outputDir);
