// TOKBottomDlg: the rename dialog. A double click on the file list shows
// it with the file's base name; OK renames the file to the typed name with
// the old extension.
#pragma once

#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"

class TOKBottomDlg : public vcl::TForm {
 public:
  explicit TOKBottomDlg(vcl::TComponent* owner);

  vcl::TLabel* Label1;
  vcl::TEdit* Edit1;        // the new base name
  vcl::TButton* OKBtn;      // default button: modal result OK
  vcl::TButton* CancelBtn;  // cancel button: modal result Cancel
};

extern TOKBottomDlg* OKBottomDlg;
