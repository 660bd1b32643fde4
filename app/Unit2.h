// TForm2: the text stamp dialog ("Text Eingabe"). It holds the text to
// stamp on the batch's copies, whether to stamp it, and where. The batch
// reads its check box and placement buttons directly, the text through
// StampText, which OK sets.
#pragma once

#include "platform/vcl/Controls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"

class TForm2 : public vcl::TForm {
 public:
  explicit TForm2(vcl::TComponent* owner);

  vcl::TEdit* Edit1;
  vcl::TCheckBox* CheckBox1;
  vcl::TButton* Button1;
  vcl::TLabel* Label1;
  vcl::TGroupBox* GroupBox1;
  vcl::TRadioButton* RBLeft;
  vcl::TRadioButton* RBCenter;
  vcl::TRadioButton* RBRight;
  vcl::TGroupBox* GroupBox2;
  vcl::TRadioButton* RBTop;
  vcl::TRadioButton* RBMiddle;
  vcl::TRadioButton* RBBottom;

  // OK: StampText := the edit's text, then the dialog closes.
  void Button1Click(vcl::TObject* sender);
};

extern TForm2* Form2;
