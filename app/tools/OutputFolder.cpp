/*
 * Prepares and clears the batch's output folder through opened folder handles rather than path
 * texts. Folders are opened or made relative to an opened parent. ClearOutputFolder runs two
 * walks, one over the top level and one recursive over images, and each walk hands every file to a
 * deleter that removes it through a handle of its own folder.
 */
#include "app/tools/OutputFolder.h"

#include "platform/win/FolderHandle.h"

namespace {

constexpr uint32_t kProtected =
    win::FILE_ATTRIBUTE_READONLY | win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_SYSTEM;

// Deletes the files a walk below root offers, each relative to a handle of
// the folder that holds it. Those handles are reached from root part by
// part without following links, so nothing outside root is ever removed,
// even when the walk's folder texts lead elsewhere by now.
class DeleterBelow {
 public:
  DeleterBelow(const win::FolderHandle& root, std::string rootText)
      : root_(root), rootText_(std::move(rootText)) {}

  void operator()(const win::FindData* entry, const char* folder) {
    if (!entry || !folder || IsProtectedEntry(*entry)) return;
    const std::string text = folder;
    // A folder text that does not start with root's text is skipped, so the walk's files are
    // deleted only below root.
    if (text.compare(0, rootText_.size(), rootText_) != 0) return;
    // The handle is reused while the walk stays in one folder and reopened from root when the
    // folder text changes.
    if (!current_ || text != currentText_) {
      current_ = root_.Sub(text.substr(rootText_.size()), win::Reach::kExisting);
      currentText_ = text;
    }
    current_.DeleteFile(entry->cFileName);
  }

 private:
  const win::FolderHandle& root_;
  std::string rootText_;
  std::string currentText_;
  win::FolderHandle current_;
};

}  // namespace

bool IsProtectedEntry(const win::FindData& entry) {
  // A symlink's other attributes are not used, so a link is deleted even when what it points to is
  // read-only.
  if (entry.isSymlink) return entry.dwFileAttributes & win::FILE_ATTRIBUTE_HIDDEN;
  return entry.dwFileAttributes & kProtected;
}

void DeleteFileCallback(const win::FindData* entry, const char* folder) {
  if (!entry || !folder || IsProtectedEntry(*entry)) return;
  win::FolderHandle::Open(folder, win::Reach::kFollow).DeleteFile(entry->cFileName);
}

void FolderNoOpCallback(const win::FindData*, const char*) {}

std::string OutputCandidate(const std::string& folder) {
  return win::PathJoin(folder, "_Pellumbra");
}

bool EnsureFolder(const std::string& path) {
  return win::FolderHandle::Open(path, win::Reach::kReplaceLink).IsOpen();
}

void MakeOutputSubfolders(const std::string& outputDir) {
  const win::FolderHandle output = win::FolderHandle::Open(outputDir, win::Reach::kExisting);
  // Chained so that thumbs is made inside the images handle just opened or made.
  output.Sub("images", win::Reach::kReplaceLink).Sub("thumbs", win::Reach::kReplaceLink);
  output.Sub("styles", win::Reach::kReplaceLink);
}

void ClearOutputFolder(CFileWizard& wizard, const std::string& outputDir) {
  const win::FolderHandle output = win::FolderHandle::Open(outputDir, win::Reach::kExisting);
  if (!output) return;
  DeleterBelow top(output, outputDir);
  wizard.WalkDir(
      outputDir, [&top](const win::FindData* e, const char* f) { top(e, f); }, WalkCallback());

  // Opened with kExisting, so a symlinked images folder is not walked.
  const win::FolderHandle images = output.Sub("images", win::Reach::kExisting);
  if (!images) return;
  const std::string imagesText = win::PathJoin(outputDir, "images");
  DeleterBelow below(images, imagesText);
  wizard.WalkDirRecursive(
      imagesText, [&below](const win::FindData* e, const char* f) { below(e, f); },
      FolderNoOpCallback);
}
