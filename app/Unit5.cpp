/*
 * Builds a modal dialog for choosing a folder: a drive list above a folder list, a label showing
 * the chosen folder's path, and OK and Cancel buttons that end the dialog with mrOk or mrCancel.
 * Choosing a drive moves the folder list to that drive. Each change of folder, and each showing of
 * the dialog, writes the folder list's path into the label as text.
 */
#include "app/Unit5.h"

#include "platform/vcl/SysUtils.h"
#include "platform/win/CodePage.h"

TOKBottomDlg1* OKBottomDlg1 = nullptr;

TOKBottomDlg1::TOKBottomDlg1(vcl::TComponent* owner) : vcl::TForm(owner) {
  SetCaption("");
  SetClientSize(196, 259);
  SetFixedBorder(true);
  PositionOnMainForm = true;

  OKBtn = Create<vcl::TButton>(this);
  OKBtn->SetBounds(15, 224, 75, 25);
  OKBtn->SetCaption("OK");
  OKBtn->OnClick = [this](vcl::TObject*) { EndModal(vcl::mrOk); };

  Bevel1 = Create<vcl::TShape>(this);
  Bevel1->SetBounds(8, 8, 177, 169);
  Bevel1->SetFrame();

  DirectoryListBox1 = Create<vcl::TDirectoryListBox>(this);
  DirectoryListBox1->SetBounds(24, 72, 145, 97);
  DirectoryListBox1->SetItemHeight(16);
  DirectoryListBox1->OnChange = [this](vcl::TObject* s) { DirectoryListBox1Change(s); };

  Label1 = Create<vcl::TLabel>(this);
  Label1->SetBounds(24, 16, 1, 1);
  Label1->SetCaption("Zielverzeichnis auswählen:");

  DriveComboBox1 = Create<vcl::TDriveComboBox>(this);
  DriveComboBox1->SetBounds(24, 40, 145, 19);
  // The drive list starts on the drive of the folder list's current folder, so both agree before
  // any change; this needs the folder list, created above, to exist already.
  DriveComboBox1->SetDrive(vcl::DriveOfPath(DirectoryListBox1->Directory()));
  DriveComboBox1->OnChange = [this](vcl::TObject* s) { DriveComboBox1Change(s); };

  Button1 = Create<vcl::TButton>(this);
  Button1->SetBounds(112, 224, 75, 25);
  Button1->SetCaption("Abbrechen");
  Button1->OnClick = [this](vcl::TObject*) { EndModal(vcl::mrCancel); };

  Label2 = Create<vcl::TLabel>(this);
  Label2->SetAutoSize(false);
  Label2->SetWordWrap(true);
  Label2->SetAlignment(vcl::TAlignment::RightJustify);
  Label2->SetBounds(16, 184, 169, 17);
  Label2->SetCaption("  xxxx");

  OnShow = [this](vcl::TObject* s) { FormActivate(s); };
}

// The folder's path is the file system's bytes; the label shows it as text.
void TOKBottomDlg1::FormActivate(vcl::TObject*) {
  Label2->SetCaption(win::NameToText(DirectoryListBox1->Directory()));
}

void TOKBottomDlg1::DirectoryListBox1Change(vcl::TObject*) {
  Label2->SetCaption(win::NameToText(DirectoryListBox1->Directory()));
}

void TOKBottomDlg1::DriveComboBox1Change(vcl::TObject*) {
  try {
    DirectoryListBox1->SetDrive(DriveComboBox1->Drive());
  } catch (const vcl::EInOutError&) {
    // When the chosen drive cannot be read, the drive list goes back to the drive of the folder
    // that is still shown, so the two lists agree again, and the user is told that no medium is in
    // the drive.
    DriveComboBox1->SetDrive(vcl::DriveOfPath(DirectoryListBox1->Directory()));
    vcl::MessageBox("Kein Datenträger im Laufwerk", vcl::kNoCaption, vcl::MB_OK);
  }
}
