// TOKBottomDlg1: the target folder dialog. The batch shows it when its
// output folder cannot be made beside the source files; the chosen drive
// and folder stay from one opening to the next.
#pragma once

#include "platform/vcl/Controls.h"
#include "platform/vcl/FileCtrl.h"
#include "platform/vcl/Forms.h"

class TOKBottomDlg1 : public vcl::TForm {
 public:
  explicit TOKBottomDlg1(vcl::TComponent* owner);

  vcl::TButton* OKBtn;
  vcl::TShape* Bevel1;
  vcl::TDirectoryListBox* DirectoryListBox1;
  vcl::TLabel* Label1;
  vcl::TDriveComboBox* DriveComboBox1;
  vcl::TButton* Button1;
  vcl::TLabel* Label2;

  void FormActivate(vcl::TObject* sender);
  void DirectoryListBox1Change(vcl::TObject* sender);
  void DriveComboBox1Change(vcl::TObject* sender);
};

extern TOKBottomDlg1* OKBottomDlg1;
