// Renaming in place: the rename-only run over the chosen files, and the
// single rename from a double click on the file list. A rename never
// replaces a file: a taken name leaves both files as they were.
#include "app/RenameRules.h"
#include "app/Unit1.h"
#include "app/Unit3.h"
#include "app/imaging/ImageRules.h"
#include "platform/win/CodePage.h"
#include "platform/win/WinFiles.h"

namespace {
// Renames name to newName in folder; false when the new name is refused or
// taken, or the file system says no. The same name counts as done.
bool RenameInFolder(const std::string& folder, const std::string& name,
                    const std::string& newName) {
  if (!renaming::IsAcceptableName(newName)) return false;
  if (newName == name) return true;
  return win::RenameFile(win::PathJoin(folder, name), win::PathJoin(folder, newName));
}
}  // namespace

void TForm1::RenameSelectedFiles() {
  const std::string folder = FileListBox1->Directory();
  const bool postfix = imaging::IsPostfixMode(LabelFX1->Caption(), PostFix);
  const std::string affix = Edit3->Text();
  for (int i = 0; i < FileListBox1->Count(); ++i) {
    if (!FileListBox1->Selected(i) && !RadioButton1->Checked()) continue;
    const std::string name = FileListBox1->Item(i);
    RenameInFolder(folder, name, renaming::AffixedName(name, postfix, affix));
  }
  FileListBox1->Update();
  if (FileListBox1->Count() > 0) FileListBox1->SetItemIndex(0);
  FileListBox1Change(this);
}

void TForm1::FileListBox1DblClick(vcl::TObject*) {
  if (CommandsHeldOff() || !OKBottomDlg) return;
  const int index = FileListBox1->ItemIndex();
  const std::string folder = FileListBox1->Directory();
  const std::string path = FileListBox1->FileName();
  if (path.empty()) return;
  const std::string name = path.substr(path.find_last_of('/') + 1);
  const renaming::NameParts parts = renaming::SplitName(name);

  // The dialog shows the base name as text; taken back unchanged, the name
  // keeps its own bytes (which need not be UTF-8).
  const std::string shown = win::NameToText(parts.base);
  OKBottomDlg->Edit1->SetText(shown);
  if (OKBottomDlg->ShowModal() != vcl::mrOk) return;
  const std::string typed = OKBottomDlg->Edit1->Text();
  const std::string base = typed == shown ? parts.base : typed;

  if (!RenameInFolder(folder, name, base + parts.extension))
    vcl::MessageBox(ErrorMsgCantRename, vcl::kNoCaption, vcl::MB_OK);
  FileListBox1->Update();
  FileListBox1->SetItemIndex(index);
  FileListBox1Change(this);
}
