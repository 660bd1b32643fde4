/*
 * Builds the rename dialog, whose buttons end the modal loop with mrOk or mrCancel.
 * FileListBox1DblClick reads Edit1 only after mrOk.
 */
#include "app/Unit3.h"

TOKBottomDlg* OKBottomDlg = nullptr;

TOKBottomDlg::TOKBottomDlg(vcl::TComponent* owner) : vcl::TForm(owner) {
  SetCaption("Rename File");
  SetClientSize(312, 93);
  SetFixedBorder(true);
  PositionOnMainForm = true;

  Label1 = Create<vcl::TLabel>(this);
  Label1->SetBounds(16, 12, 1, 1);
  Label1->SetCaption("Neuen Dateinamen ohne Endung eingeben !");

  Edit1 = Create<vcl::TEdit>(this);
  Edit1->SetBounds(16, 32, 281, 21);

  OKBtn = Create<vcl::TButton>(this);
  OKBtn->SetBounds(140, 62, 75, 25);
  OKBtn->SetCaption("OK");
  OKBtn->OnClick = [this](vcl::TObject*) { EndModal(vcl::mrOk); };
  // Being the Default and Cancel buttons, OK and Abbrechen also answer Enter and Escape.
  OKBtn->SetDefault();

  CancelBtn = Create<vcl::TButton>(this);
  CancelBtn->SetBounds(222, 62, 75, 25);
  CancelBtn->SetCaption("Abbrechen");
  CancelBtn->OnClick = [this](vcl::TObject*) { EndModal(vcl::mrCancel); };
  CancelBtn->SetCancel();
}
