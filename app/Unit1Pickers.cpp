// The drive, folder and file pickers and the preview of the current file.
#include <algorithm>
#include <cctype>
#include <utility>

#include "app/Unit1.h"
#include "app/imaging/ImageLoader.h"
#include "app/imaging/ImagePipeline.h"
#include "app/imaging/ImageResize.h"
#include "app/imaging/ImageRules.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/vcl/graphics/Jpeg.h"
#include "platform/win/CodePage.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinShell.h"

namespace {
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }
// The extension with its dot, lower-cased (A-Z); "" when there is none.
std::string LowerExtension(const std::string& path) {
  return imaging::SplitName(NameOf(path)).extension;
}
}  // namespace

bool TForm1::CommandsHeldOff() const { return batchRunning_ || released_; }

void TForm1::ShowPreview() {
  Label4->SetCaption("x");
  Label5->SetCaption(std::to_string(SourceBitmap->Width()));
  Label6->SetCaption(std::to_string(SourceBitmap->Height()));
  ShowInPreview(*SourceBitmap);
}

void TForm1::ShowInPreview(const vcl::TBitmap& bitmap) {
  const imaging::Placement r = imaging::FitPreview(bitmap.Width(), bitmap.Height(), PreviewBoxSize,
                                                   ScrollBox1->Width(), ScrollBox1->Height());
  Image1->SetBounds(r.left, r.top, r.width, r.height);
  // Image1 would stretch by picking pixels; it gets the picture filtered
  // down to its own size instead.
  if (r.width == bitmap.Width() && r.height == bitmap.Height()) {
    Image1->AssignBitmap(bitmap);
  } else {
    vcl::TBitmap shown;
    imaging::ResizeInto(bitmap, shown, r.width, r.height);
    Image1->AssignBitmap(shown);
  }
  Image1->Repaint();
}

// The preview loads into the JPEG object and the bitmaps a batch run is
// using, maybe in the middle of a decode: during a run it shows what the
// run shows, whichever control asks for a preview.
void TForm1::FileListBox1Change(vcl::TObject*) {
  if (previewHeld_ || CommandsHeldOff() || !CheckBox3->Checked() || !SourceBitmap) return;
  vcl::TWaitCursor wait;
  const std::string path = FileListBox1->FileName();
  // A file that cannot be read as a ".jpg" keeps the previous picture; any
  // other file that cannot be read shows as empty. Both are reported, as
  // the batch reports them; no current file, or a name without a format of
  // ours, is an empty picture without a message.
  switch (imaging::LoadSourcePicture(path, LowerExtension(path), *JpegImage, *SourceBitmap,
                                     *turnBitmap_)) {
    case imaging::SourceLoad::kInvalidJpeg:
      vcl::MessageBox(ErrorMsgInvalidFile, vcl::kNoCaption, vcl::MB_OK);
      break;
    case imaging::SourceLoad::kFailed:
      vcl::MessageBox(ErrorMsgLoadFile, vcl::kNoCaption, vcl::MB_OK);
      break;
    case imaging::SourceLoad::kTooLarge:
      vcl::MessageBox(LanguageText(imaging::kErrorImageTooLarge), vcl::kNoCaption, vcl::MB_OK);
      break;
    default:
      break;
  }
  ShowPreview();
}

void TForm1::CheckBox3Click(vcl::TObject* sender) {
  if (CheckBox3->Checked()) FileListBox1Change(sender);
}

void TForm1::DriveComboBox1Change(vcl::TObject*) {
  if (CommandsHeldOff()) {
    DriveComboBox1->SetDrive(vcl::DriveOfPath(DirectoryListBox1->Directory()));
    return;
  }
  try {
    DirectoryListBox1->SetDrive(DriveComboBox1->Drive());
  } catch (const vcl::EInOutError&) {
    DriveComboBox1->SetDrive(vcl::DriveOfPath(DirectoryListBox1->Directory()));
    vcl::MessageBox(ErrorMsgNoDisc, vcl::kNoCaption, vcl::MB_OK);
  }
}

void TForm1::DirectoryListBox1Change(vcl::TObject*) {
  FileListBox1->SetDirectory(DirectoryListBox1->Directory());
  if (DropInProgress) return;
  if (FileListBox1->Count() > 0) FileListBox1->SetItemIndex(0);
  FileListBox1Change(this);
}

void TForm1::WithoutPreview(const std::function<void()>& step) {
  struct Hold {
    bool& held;
    const bool before = std::exchange(held, true);
    ~Hold() { held = before; }
  } hold{previewHeld_};
  step();
}

// The folder change would preview the folder's first file: the file asked
// for is the one shown, once, and only its failure is reported.
void TForm1::SelectFileByPath(const std::string& path) {
  WithoutPreview([&] {
    DirectoryListBox1->SetDirectory(path);
    DriveComboBox1->SetDrive(vcl::DriveOfPath(DirectoryListBox1->Directory()));
  });
  FileListBox1->SetDirectory(DirectoryListBox1->Directory());
  if (FileListBox1->SelectByName(NameOf(path)) >= 0) {
    CheckBox3->SetChecked(true);
    FileListBox1Change(this);
  } else if (FileListBox1->Count() > 0) {
    // A file the list does not show: the folder's first file, as a folder
    // change shows it.
    FileListBox1->SetItemIndex(0);
    FileListBox1Change(this);
  }
}

void TForm1::OnDroppedFile(vcl::TMessage& message) {
  if (CommandsHeldOff()) return;
  const auto* list = reinterpret_cast<const win::DroppedFileList*>(message.WParam);
  std::string path;
  if (win::DragQueryFile(list, 0, nullptr) == 0) return;
  DropInProgress = true;
  struct ClearFlag {
    ~ClearFlag() { DropInProgress = false; }
  } clear;
  win::DragQueryFile(list, 0, &path);
  message.Result = 0;
  DirectoryListBox1->SetDirectory(path);
  DriveComboBox1->SetDrive(vcl::DriveOfPath(DirectoryListBox1->Directory()));
  FileListBox1->SetDirectory(DirectoryListBox1->Directory());
  if (!win::DirectoryExists(path) && FileListBox1->SelectByName(NameOf(path)) >= 0) {
    CheckBox3->SetChecked(true);
    PreviewFile(FileListBox1->FileName());
  } else {
    CheckBox3->SetChecked(false);
    if (FileListBox1->Count() > 0) FileListBox1->SetItemIndex(0);
  }
}

void TForm1::PreviewFile(const std::string& path) {
  if (!win::FileExists(path)) return;
  try {
    if (LoadImageFile(*SourceBitmap, path, LowerExtension(path), turnBitmap_.get()) ==
        imaging::LoadResult::kTooLarge) {
      vcl::MessageBox(LanguageText(imaging::kErrorImageTooLarge), vcl::kNoCaption, vcl::MB_OK);
    }
  } catch (const std::exception&) {
    vcl::MessageBox(ErrorMsgLoadFile, vcl::kNoCaption, vcl::MB_OK);
  }
  ShowPreview();
}

void TForm1::Image1DblClick(vcl::TObject*) {
  const std::string path = FileListBox1->FileName();
  if (path.empty()) return;
  ShellOpenFile(path);
}
