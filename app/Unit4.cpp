/*
 * Builds the rotate and mirror tool window: one panel of rotation choices and one of mirror
 * choices, each starting at its "none" button. RotateMirrorFlags turns the two checked buttons
 * into one number. Closing only hides the window, so the choices stay for the next show.
 */
#include "app/Unit4.h"

TForm4* Form4 = nullptr;

TForm4::TForm4(vcl::TComponent* owner) : vcl::TForm(owner) {
  SetCaption("drehen & spiegeln");
  SetToolWindow();
  SetClientSize(168, 247);
  SetFixedBorder(true);

  auto radio = [this](vcl::TPanel* panel, int index, const char* caption) {
    vcl::TRadioButton* b = Create<vcl::TRadioButton>(panel);
    b->SetCaption(caption);
    b->SetBounds(8, 8 + 24 * index, b->Width(), b->Height());
    return b;
  };
  Panel1 = Create<vcl::TPanel>(this);
  Panel1->SetBounds(8, 8, 153, 105);
  RadioButton1 = radio(Panel1, 0, "nicht drehen");
  RadioButton2 = radio(Panel1, 1, "90° nach links");
  RadioButton3 = radio(Panel1, 2, "90° nach rechts");
  RadioButton4 = radio(Panel1, 3, "180°");
  RadioButton1->SetChecked(true);

  Panel2 = Create<vcl::TPanel>(this);
  Panel2->SetBounds(8, 120, 153, 89);
  RadioButton5 = radio(Panel2, 0, "nicht spiegeln");
  RadioButton6 = radio(Panel2, 1, "horizontal spiegeln");
  RadioButton7 = radio(Panel2, 2, "vertikal spiegeln");
  RadioButton5->SetChecked(true);

  BClose = Create<vcl::TButton>(this);
  BClose->SetBounds(40, 216, 75, 25);
  BClose->SetCaption("Schliessen");
  BClose->OnClick = [this](vcl::TObject* s) { BCloseClick(s); };
}

// Radio buttons sharing a panel exclude each other, so at most one flag per panel is added and the
// sum is a bit set. For example, "90° nach rechts" with "vertikal spiegeln" gives 2 + 16 = 18, and
// the two "none" buttons give 0.
unsigned TForm4::RotateMirrorFlags() const {
  const struct {
    const vcl::TRadioButton* button;
    unsigned flag;
  } buttons[] = {{RadioButton1, 0}, {RadioButton2, 1}, {RadioButton3, 2}, {RadioButton4, 4},
                 {RadioButton5, 0}, {RadioButton6, 8}, {RadioButton7, 16}};
  unsigned flags = 0;
  for (const auto& b : buttons)
    if (b.button->Checked()) flags += b.flag;
  return flags;
}

// Hiding keeps the form and its choices, so AShowRotateMirrorExecute can show it again.
void TForm4::BCloseClick(vcl::TObject*) { Hide(); }
