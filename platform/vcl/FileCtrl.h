// The drive box, folder list and file list of the class library.
//
// Drives are mount points: "/" plus the user-visible mounted volumes (the
// home folder's volume, removable media); the drive of a folder is its
// longest mount-point prefix. The folder list raises OnChange whenever its
// folder changes; the file list raises OnChange when the user changes the
// selection and after every reading of its folder, never when the program
// selects. Every reading of a folder makes it the process's current folder.
//
// Names and paths are the file system's bytes, which need not be UTF-8:
// every function takes and returns them as they are, so a file is opened by
// its own name; only what the lists show is decoded (UTF-8 as it is, any
// other name as code page 1252).
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/Controls.h"

class QComboBox;
class QListWidget;

namespace vcl {

struct DriveInfo {
  std::string root;   // mount point, ends without "/" except "/" itself
  std::string label;  // shown, decoded as a name
};

// The drives of this machine, "/" first. Test seam: SetDriveListOverride.
std::vector<DriveInfo> ListDrives();
void SetDriveListOverride(std::vector<DriveInfo> drives);
// The drive (mount point) of a path: its longest mount-point prefix.
std::string DriveOfPath(const std::string& path);

class TDriveComboBox : public TWinControl {
 public:
  explicit TDriveComboBox(TWinControl* parent);
  // Sets the drive without raising OnChange.
  void SetDrive(const std::string& root);
  std::string Drive() const;
  std::function<void(TObject*)> OnChange;

 private:
  QComboBox* combo_;
  std::vector<DriveInfo> drives_;
};

class TDirectoryListBox : public TWinControl {
 public:
  explicit TDirectoryListBox(TWinControl* parent);
  // Opens a folder (a file's path opens the folder holding it); makes it
  // the current folder; raises OnChange when it differs from the shown one.
  // Throws EInOutError when it cannot be read.
  void SetDirectory(const std::string& folder);
  const std::string& Directory() const { return directory_; }
  // Shows the folder last shown on that drive (else its root). Throws
  // EInOutError when the drive cannot be read; nothing changes then.
  void SetDrive(const std::string& root);
  void SetItemHeight(int height);
  std::function<void(TObject*)> OnChange;

 private:
  void Fill();
  QListWidget* list_;
  std::string directory_;
  std::vector<std::string> paths_;  // one per row
};

class TFileListBox : public TWinControl {
 public:
  explicit TFileListBox(TWinControl* parent);
  // Sets the mask and reads the folder anew (raises OnChange).
  // Names are listed pattern by pattern in the order of the mask.
  void SetMask(const std::string& mask);
  const std::string& Mask() const { return mask_; }
  // Points the list at a folder and reads it (raises OnChange).
  void SetDirectory(const std::string& folder);
  const std::string& Directory() const { return directory_; }
  // Reads the folder anew (raises OnChange).
  void Update();
  void SetMultiSelect(bool multi);
  void SetItemHeight(int height);

  int Count() const;
  std::string Item(int index) const;  // the name's bytes; "" out of range
  bool Selected(int index) const;
  void SetSelected(int index, bool selected);  // no OnChange
  int ItemIndex() const;                       // the focused entry, -1 for none
  void SetItemIndex(int index);                // focuses and selects; no OnChange
  // The focused entry as a full path when it is selected, else "".
  std::string FileName() const;
  // Selects the entry of that name (the same bytes, then A-Z without case);
  // returns its index or -1. No OnChange.
  int SelectByName(const std::string& name);

  std::function<void(TObject*)> OnChange;
  std::function<void(TObject*)> OnDblClick;

 private:
  QListWidget* list_;
  std::vector<std::string> names_;  // one per row, the bytes behind its text
  std::string directory_;
  std::string mask_ = "*.*";
  bool programChange_ = false;
};

}  // namespace vcl
