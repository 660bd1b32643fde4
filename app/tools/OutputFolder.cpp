#include "app/tools/OutputFolder.h"

namespace {

constexpr uint32_t kProtected =
    win::FILE_ATTRIBUTE_READONLY | win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_SYSTEM;

// A folder that is not reached through a symlink at its last path part.
bool IsRealFolder(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  win::FindData data;
  return win::GetFindData(path, data) && !data.isSymlink &&
         (data.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

void DeleteFileCallback(const win::FindData* entry, const char* folder) {
  if (!entry || !folder) return;
  if (entry->dwFileAttributes & kProtected) return;
  win::DeleteFile(win::PathJoin(folder, entry->cFileName));
}

void FolderNoOpCallback(const win::FindData*, const char*) {}

std::string OutputCandidate(const std::string& folder) {
  return win::PathJoin(folder, "_Pellumbra");
}

bool EnsureFolder(const std::string& path) {
  return win::DirectoryExists(path) || win::CreateDirectory(path);
}

void MakeOutputSubfolders(const std::string& outputDir) {
  for (const char* name : {"images", "images/thumbs", "styles"}) {
    const std::string path = win::PathJoin(outputDir, name);
    if (!win::DirectoryExists(path)) win::CreateDirectory(path);
  }
}

void ClearOutputFolder(CFileWizard& wizard, const std::string& outputDir) {
  if (!IsRealFolder(outputDir)) return;
  wizard.WalkDir(outputDir, DeleteFileCallback, WalkCallback());
  const std::string images = win::PathJoin(outputDir, "images");
  if (IsRealFolder(images)) {
    wizard.WalkDirRecursive(images, DeleteFileCallback, FolderNoOpCallback);
  }
}
