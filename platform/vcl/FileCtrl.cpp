/*
 * Treats mount points as drives and drives three list controls over them. ListDrives reads
 * /proc/self/mounts, or a test override, and DriveOfPath maps a path to its longest mount-point
 * prefix. The folder list changes the process's current folder for each folder it opens, records
 * that folder per drive in g_lastFolderOfDrive so that SetDrive can return to it, and keeps one
 * path per row in paths_. The file list reads its folder through win::FindFiles and filters it by
 * the mask's patterns. It keeps names_ in step with its rows and uses programChange_ to stop its
 * own selection changes from raising OnChange.
 */
#include "platform/vcl/FileCtrl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QListWidget>
#include <algorithm>
#include <map>
#include <sstream>

#include "platform/vcl/Forms.h"
#include "platform/vcl/QtBridge.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/CodePage.h"
#include "platform/win/WinFiles.h"

namespace vcl {
namespace {

// Set only by a non-empty override; passing an empty list makes ListDrives read the mounts again.
bool g_haveDriveOverride = false;
// The folder last shown per drive, as the drive box returns to it.
std::map<std::string, std::string> g_lastFolderOfDrive;
std::vector<DriveInfo> g_driveOverride;

// Mount points in /proc/self/mounts escape blanks and the like as octal.
std::string UnescapeMount(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape is a backslash followed by three octal digits: "\040" builds v as 0, then 4, then
    // 32, a blank. A backslash without three octal digits after it is copied as it is.
    if (s[i] == '\\' && i + 3 < s.size()) {
      int v = 0;
      bool ok = true;
      for (int k = 1; k <= 3; ++k) {
        char c = s[i + k];
        if (c < '0' || c > '7')
          ok = false;
        else
          v = v * 8 + (c - '0');
      }
      if (ok) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool UserVisibleMount(const std::string& mp) {
  // "/home" also matches the home mount itself; the others need something after their slash, so
  // "/media" itself is never a drive.
  static const char* prefixes[] = {"/home", "/media/", "/mnt/", "/run/media/"};
  for (const char* p : prefixes)
    if (mp.rfind(p, 0) == 0) return true;
  return false;
}

std::string ParentOf(const std::string& path) {
  // "/a/b" gives "/a", "/a" gives "/" (its slash is at 0), and a name without any slash gives "/".
  if (path == "/" || path.empty()) return "/";
  size_t slash = path.find_last_of('/');
  if (slash == 0 || slash == std::string::npos) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  // The root keeps "/" as its name, so the first ancestor row shows it.
  if (path == "/") return "/";
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string MakeAbsolute(std::string path) {
  if (!path.empty() && path[0] != '/') {
    char buf[4096];
    // A relative path is joined to the process's current folder, which SetDirectory changes; if
    // getcwd fails, the path stays relative.
    if (::getcwd(buf, sizeof buf)) path = win::PathJoin(buf, path);
  }
  return path;
}

// A folder path without a trailing "/" (except the root), made absolute.
std::string NormaliseFolder(std::string path) {
  if (path.empty()) return path;
  path = MakeAbsolute(path);
  // realpath resolves links and ".."; when it fails, for example for a missing path, the path
  // keeps its form and only trailing slashes are trimmed.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real) {
    path = real;
    ::free(real);
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::vector<DriveInfo> ListDrives() {
  if (g_haveDriveOverride) return g_driveOverride;
  // "/" is always entry 0; the sort below starts after it, so it stays first.
  std::vector<DriveInfo> drives{{"/", "/"}};
  std::string text;
  win::ReadWholeFile("/proc/self/mounts", text, 64 << 20);
  std::istringstream mounts(text);
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string dev, mp;
    // Only the first two whitespace-separated fields are used; a blank inside a mount point is
    // escaped in the file, so it does not split the field.
    fields >> dev >> mp;
    mp = UnescapeMount(mp);
    if (!UserVisibleMount(mp)) continue;
    // A mount point mounted more than once is listed once.
    if (std::none_of(drives.begin(), drives.end(),
                     [&](const DriveInfo& d) { return d.root == mp; }))
      drives.push_back({mp, mp});
  }
  std::sort(drives.begin() + 1, drives.end(),
            [](const DriveInfo& a, const DriveInfo& b) { return a.root < b.root; });
  return drives;
}

void SetDriveListOverride(std::vector<DriveInfo> drives) {
  g_haveDriveOverride = !drives.empty();
  g_driveOverride = std::move(drives);
}

std::string DriveOfPath(const std::string& path) {
  std::string best = "/";
  for (const DriveInfo& d : ListDrives()) {
    if (d.root == "/") continue;
    // The match must end at a path component: "/mnt/usb" takes "/mnt/usb/x" but not "/mnt/usb2".
    // When "/home" and "/home/data" both match, the longer root wins.
    if ((path == d.root || path.rfind(d.root + "/", 0) == 0) && d.root.size() > best.size())
      best = d.root;
  }
  return best;
}

// ---- TDriveComboBox ----

TDriveComboBox::TDriveComboBox(TWinControl* parent) : TWinControl(parent, new QComboBox) {
  combo_ = static_cast<QComboBox*>(widget_);
  drives_ = ListDrives();
  for (const DriveInfo& d : drives_) combo_->addItem(NameToQ(d.label));
  char buf[4096];
  // Starts on the drive of the current folder; SetDrive raises no OnChange.
  if (::getcwd(buf, sizeof buf)) SetDrive(DriveOfPath(buf));
  // activated is emitted only for a choice made by the user, so OnChange reports user changes;
  // Guard shows any exception the handler throws.
  QObject::connect(combo_, &QComboBox::activated, [this](int) {
    if (OnChange) Guard([this] { OnChange(this); });
  });
}

void TDriveComboBox::SetDrive(const std::string& root) {
  for (size_t i = 0; i < drives_.size(); ++i) {
    if (drives_[i].root == root) {
      // The blocker keeps every signal of the box from reaching a handler while the index is set.
      QSignalBlocker block(combo_);
      combo_->setCurrentIndex(static_cast<int>(i));
      return;
    }
  }
  // A root that is not in the list is appended as its own entry, with the root as its label.
  QSignalBlocker block(combo_);
  drives_.push_back({root, root});
  combo_->addItem(NameToQ(root));
  combo_->setCurrentIndex(static_cast<int>(drives_.size()) - 1);
}

std::string TDriveComboBox::Drive() const {
  int i = combo_->currentIndex();
  // Falls back to "/" when the box has no current entry.
  return i >= 0 && i < static_cast<int>(drives_.size()) ? drives_[i].root : "/";
}

// ---- TDirectoryListBox ----

TDirectoryListBox::TDirectoryListBox(TWinControl* parent) : TWinControl(parent, new QListWidget) {
  list_ = static_cast<QListWidget*>(widget_);
  // itemActivated fires on a double click or Enter. The path is copied out first, because
  // SetDirectory's Fill clears paths_ and deletes the item.
  QObject::connect(list_, &QListWidget::itemActivated, [this](QListWidgetItem* item) {
    int row = list_->row(item);
    if (row < 0 || row >= static_cast<int>(paths_.size())) return;
    std::string target = paths_[row];
    // Guard turns the EInOutError of an unreadable folder into a message instead of letting it
    // reach Qt.
    Guard([this, target] { SetDirectory(target); });
  });
  char buf[4096];
  // If getcwd fails, directory_ stays empty and the list shows nothing.
  if (::getcwd(buf, sizeof buf)) {
    directory_ = buf;
    Fill();
  }
}

void TDirectoryListBox::SetDirectory(const std::string& folder) {
  if (folder.empty()) return;
  // A file opens the folder that holds it (the folder of a link itself,
  // not of the file it points to).
  std::string path = win::FileExists(folder) ? NormaliseFolder(ParentOf(MakeAbsolute(folder)))
                                             : NormaliseFolder(folder);
  // chdir both tests whether the folder can be entered and makes it the current folder; on failure
  // directory_ and the rows are left unchanged.
  if (!win::DirectoryExists(path) || ::chdir(path.c_str()) != 0)
    throw EInOutError("Verzeichnis kann nicht geöffnet werden: " + win::NameToText(folder));
  // Compared after normalisation, so "/tmp/" and "/tmp" count as the same folder and raise no
  // OnChange, though Fill still reads the folder again.
  const bool changed = path != directory_;
  directory_ = path;
  // Remembered under its drive for SetDrive.
  g_lastFolderOfDrive[DriveOfPath(path)] = path;
  Fill();
  if (changed && OnChange) OnChange(this);
}

void TDirectoryListBox::SetDrive(const std::string& root) {
  auto it = g_lastFolderOfDrive.find(root);
  std::string target =
      it != g_lastFolderOfDrive.end() && win::DirectoryExists(it->second) ? it->second : root;
  // Tested before SetDirectory so that a refused drive changes nothing; the message names the
  // drive even when the target was a remembered folder.
  if (::access(target.c_str(), R_OK | X_OK) != 0)
    throw EInOutError("E/A-Fehler: " + win::NameToText(root));
  SetDirectory(target);
}

void TDirectoryListBox::SetItemHeight(int height) {
  // The style sheet replaces any sheet the list had before.
  list_->setStyleSheet(QString("QListWidget::item { height: %1px; }").arg(height));
}

// Rows: the folder's ancestors from the root down, the folder itself, then
// its sub-folders, indented by depth as the platform's folder list shows.
void TDirectoryListBox::Fill() {
  list_->clear();
  paths_.clear();
  std::vector<std::string> chain;
  // For "/a/b" the chain is "/a/b", "/a", "/"; reversed, these become rows at depths 0, 1 and 2,
  // and sub-folders follow at depth 3.
  for (std::string p = directory_;; p = ParentOf(p)) {
    chain.push_back(p);
    if (p == "/") break;
  }
  std::reverse(chain.begin(), chain.end());
  int depth = 0;
  for (const std::string& p : chain) {
    // The open folder is marked with the down triangle, its ancestors with the right-pointing one.
    list_->addItem(QString(depth * 2, ' ') + (p == directory_ ? "\u25BE " : "\u25B8 ") +
                   NameToQ(NameOf(p)));
    paths_.push_back(p);
    ++depth;
  }
  // The current row is the open folder, the last of the chain rows.
  list_->setCurrentRow(static_cast<int>(paths_.size()) - 1);
  std::vector<win::FindData> entries;
  // If the listing fails, only the chain rows are shown.
  if (win::FindFiles(directory_, "*", entries, false)) {
    for (const win::FindData& e : entries) {
      if (!(e.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY)) continue;
      list_->addItem(QString(depth * 2, ' ') + "  " + NameToQ(e.cFileName));
      paths_.push_back(win::PathJoin(directory_, e.cFileName));
    }
  }
}

// ---- TFileListBox ----

TFileListBox::TFileListBox(TWinControl* parent) : TWinControl(parent, new QListWidget) {
  list_ = static_cast<QListWidget*>(widget_);
  // clear() in Update also changes the selection; programChange_ drops that signal, and Update
  // raises OnChange once itself.
  QObject::connect(list_, &QListWidget::itemSelectionChanged, [this] {
    if (programChange_) return;
    if (OnChange) Guard([this] { OnChange(this); });
  });
  QObject::connect(list_, &QListWidget::itemDoubleClicked, [this](QListWidgetItem*) {
    if (OnDblClick) Guard([this] { OnDblClick(this); });
  });
  char buf[4096];
  if (::getcwd(buf, sizeof buf)) directory_ = buf;
  Update();
}

void TFileListBox::SetMask(const std::string& mask) {
  mask_ = mask;
  Update();
}

void TFileListBox::SetDirectory(const std::string& folder) {
  // An empty folder stays empty, and Update then lists nothing.
  directory_ = NormaliseFolder(folder);
  Update();
}

void TFileListBox::Update() {
  {
    programChange_ = true;
    list_->clear();
    names_.clear();
    std::vector<win::FindData> entries;
    // A folder that cannot be entered or listed leaves the list empty, but OnChange is still
    // raised below.
    if (!directory_.empty() && ::chdir(directory_.c_str()) == 0 &&
        win::FindFiles(directory_, "*", entries, false)) {
      // Pattern by pattern in the order of the mask, each in listing order;
      // a name that several patterns match is listed once.
      std::vector<bool> listed(entries.size(), false);
      size_t start = 0;
      // The "<=" reads the pattern after the last ";": with "*.txt;*.htm" the first pass takes
      // "*.txt" and sets start to 6, and the second takes "*.htm" and sets start to 12, which ends
      // the loop. An empty mask lists nothing.
      while (start <= mask_.size()) {
        size_t end = mask_.find(';', start);
        if (end == std::string::npos) end = mask_.size();
        const std::string pattern = mask_.substr(start, end - start);
        start = end + 1;
        // Patterns left empty by ";;" or by a trailing ";" are skipped.
        if (pattern.empty()) continue;
        for (size_t i = 0; i < entries.size(); ++i) {
          const win::FindData& e = entries[i];
          // Folders, hidden and system entries (fifos, sockets, devices)
          // are not listed, as the platform's file list shows normal files.
          if (listed[i] ||
              (e.dwFileAttributes & (win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_SYSTEM)))
            continue;
          if (!win::MatchesMask(e.cFileName, pattern)) continue;
          // Marked so that a later pattern cannot list the same entry again.
          listed[i] = true;
          list_->addItem(NameToQ(e.cFileName));
          names_.push_back(e.cFileName);
        }
      }
    }
    programChange_ = false;
  }
  // Called outside programChange_ and without Guard, so an exception from the handler reaches
  // whoever called Update, SetMask or SetDirectory.
  if (OnChange) OnChange(this);
}

void TFileListBox::SetMultiSelect(bool multi) {
  // Extended selection lets Shift and Ctrl add entries.
  list_->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection
                                : QAbstractItemView::SingleSelection);
}

void TFileListBox::SetItemHeight(int height) {
  list_->setStyleSheet(QString("QListWidget::item { height: %1px; }").arg(height));
}

int TFileListBox::Count() const { return list_->count(); }
std::string TFileListBox::Item(int index) const {
  // Returns the stored bytes, not the decoded text of the row.
  return index >= 0 && index < static_cast<int>(names_.size()) ? names_[index] : std::string();
}
bool TFileListBox::Selected(int index) const {
  QListWidgetItem* it = list_->item(index);
  // item() gives null for an index out of range, which reads as not selected.
  return it && it->isSelected();
}
void TFileListBox::SetSelected(int index, bool selected) {
  QListWidgetItem* it = list_->item(index);
  if (!it) return;
  // The flag drops the itemSelectionChanged signal this change causes.
  programChange_ = true;
  it->setSelected(selected);
  programChange_ = false;
}
int TFileListBox::ItemIndex() const { return list_->currentRow(); }
void TFileListBox::SetItemIndex(int index) {
  programChange_ = true;
  // ClearAndSelect drops every other selection, even in multi-select mode.
  list_->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
  programChange_ = false;
}
std::string TFileListBox::FileName() const {
  int i = list_->currentRow();
  // A focused entry that has been deselected yields "".
  if (i < 0 || !Selected(i)) return std::string();
  return win::PathJoin(directory_, Item(i));
}
int TFileListBox::SelectByName(const std::string& name) {
  const int count = static_cast<int>(names_.size());
  int found = -1;
  // The whole list is searched for the exact bytes before the case-insensitive pass runs, so
  // "a.txt" wins over an earlier "A.TXT".
  for (int i = 0; i < count && found < 0; ++i)
    if (names_[i] == name) found = i;
  for (int i = 0; i < count && found < 0; ++i)
    if (win::SameTextAZ(names_[i], name)) found = i;
  // When no name matches, the focus and the selection are left as they were.
  if (found >= 0) SetItemIndex(found);
  return found;
}

}  // namespace vcl
