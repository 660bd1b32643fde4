// The window-free steps of preparing the batch's output folder "_Pellumbra":
// choosing the candidate path, making the folder and its sub-folders, and
// deleting what an earlier run left there. Protected files (read-only,
// hidden or system) always stay, no folder is ever deleted, and nothing
// outside the output folder is touched: symlinks are unlinked, never
// followed.
#pragma once

#include <string>

#include "app/tools/CFileWizard.h"
#include "platform/win/WinFiles.h"

// File callback of the clearing walks: deletes folder + "/" + the entry's
// name unless the entry is read-only, hidden or system. A symlink is
// removed itself, never what it points to. Failures are ignored.
void DeleteFileCallback(const win::FindData* entry, const char* folder);

// Folder callback of the clearing walks: does nothing.
void FolderNoOpCallback(const win::FindData* entry, const char* folder);

// The output folder proposed for a source folder: folder + "/_Pellumbra".
std::string OutputCandidate(const std::string& folder);

// True when path is a folder (already there, or created now, one level:
// its parent must exist).
bool EnsureFolder(const std::string& path);

// Creates "images", "images/thumbs" and "styles" in outputDir, each only
// when missing; failures are not reported (the writes into them are).
void MakeOutputSubfolders(const std::string& outputDir);

// Deletes the unprotected files lying directly in outputDir, then every
// unprotected file anywhere under outputDir + "/images". Other sub-folders
// (such as "styles") keep their contents. A symlinked output folder or
// "images" folder is not walked.
void ClearOutputFolder(CFileWizard& wizard, const std::string& outputDir);
