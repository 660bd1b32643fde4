/*
 * Builds the stamp dialog at a fixed 312x188. The two placement groups share one builder, and OK
 * stores the edit's text and closes.
 */
#include "app/Unit2.h"

#include "app/Unit1.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(vcl::TComponent* owner) : vcl::TForm(owner) {
  SetCaption("Text Eingabe");
  SetClientSize(312, 188);
  SetFixedBorder(true);
  PositionOnMainForm = true;

  Edit1 = Create<vcl::TEdit>(this);
  Edit1->SetBounds(16, 16, 281, 21);

  CheckBox1 = Create<vcl::TCheckBox>(this);
  CheckBox1->SetCaption("Diesen Text verwenden");
  CheckBox1->SetBounds(16, 48, CheckBox1->Width(), CheckBox1->Height());

  Button1 = Create<vcl::TButton>(this);
  Button1->SetBounds(224, 152, 75, 25);
  Button1->SetCaption("OK");
  Button1->OnClick = [this](vcl::TObject* s) { Button1Click(s); };

  Label1 = Create<vcl::TLabel>(this);
  Label1->SetBounds(16, 72, 1, 1);
  Label1->SetCaption("Platzierung");

  // A group box with its three choices stacked 24 pixels apart, the last
  // one checked.
  auto group = [this](const char* caption, int left, int width, const char* const(&captions)[3],
                      vcl::TRadioButton** const(&buttons)[3]) {
    vcl::TGroupBox* box = Create<vcl::TGroupBox>(this);
    box->SetCaption(caption);
    box->SetBounds(left, 88, width, 89);
    for (int i = 0; i < 3; ++i) {
      vcl::TRadioButton* b = Create<vcl::TRadioButton>(box);
      b->SetCaption(captions[i]);
      b->SetBounds(8, 16 + 24 * i, b->Width(), b->Height());
      *buttons[i] = b;
    }
    (*buttons[2])->SetChecked(true);
    return box;
  };
  // The last button of each group is checked, so a new dialog stamps at Rechts and Unten until
  // changed.
  GroupBox1 = group("Horizontal", 112, 105, {"Links", "Zentriert", "Rechts"},
                    {&RBLeft, &RBCenter, &RBRight});
  GroupBox2 = group("Vertikal", 8, 97, {"Oben", "Mitte", "Unten"}, {&RBTop, &RBMiddle, &RBBottom});
}

// StampText changes only here. Closing the window any other way keeps the earlier text, while the
// check box and placement buttons keep whatever was set.
void TForm2::Button1Click(vcl::TObject*) {
  StampText = Edit1->Text();
  Close();
}
