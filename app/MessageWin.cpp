/*
 * Builds the notice box's controls in code and fills slot 0 with the internet-access warning; the
 * other seven slots start hidden with empty texts. ShowMsg loads a slot's caption and text into
 * the labels, records the slot in CurrentMsg and runs the box modally. CBShowClick writes the
 * check box state back into the recorded slot, so CurrentMsg must be set before the box is shown.
 */
#include "app/MessageWin.h"

TFMsg* FMsg = nullptr;

namespace {
// Guards every index into Msg, whose 8 slots are numbered 0 to 7; -1 and 8 both fail.
bool InRange(int32_t n) { return n >= 0 && n <= 7; }
}  // namespace

TFMsg::TFMsg(vcl::TComponent* owner) : vcl::TForm(owner) {
  SetCaption("");
  SetClientSize(383, 228);
  SetFixedBorder(true);

  BOk = Create<vcl::TButton>(this);
  BOk->SetBounds(280, 192, 75, 25);
  BOk->SetCaption("OK");
  BOk->OnClick = [this](vcl::TObject*) { EndModal(vcl::mrOk); };

  BCancel = Create<vcl::TButton>(this);
  BCancel->SetBounds(32, 192, 75, 25);
  BCancel->SetCaption("Abbrechen");
  BCancel->OnClick = [this](vcl::TObject*) { EndModal(vcl::mrCancel); };

  CBShow = Create<vcl::TCheckBox>(this);
  CBShow->SetBounds(32, 160, 321, 17);
  CBShow->OnClick = [this](vcl::TObject* s) { CBShowClick(s); };

  TextCap = Create<vcl::TLabel>(this);
  TextCap->SetBounds(32, 16, 1, 1);
  vcl::TFont bold;
  bold.Bold = true;
  TextCap->SetFont(bold);

  TextDesc = Create<vcl::TLabel>(this);
  TextDesc->SetAutoSize(false);
  TextDesc->SetWordWrap(true);
  TextDesc->SetBounds(32, 40, 321, 113);

  Bevel1 = Create<vcl::TShape>(this);
  Bevel1->SetBounds(16, 8, 353, 177);
  Bevel1->SetFrame();

  Msg[0].show = true;
  Msg[0].caption = "Achtung!";
  Msg[0].text =
      "Das Programm muss auf das Internet zugreifen, "
      "um die ausgewählte Funktion ausführen zu können.\n"
      "Wenn eine Internetverbindung besteht, klicken Sie bitte auf 'OK'. "
      "Wenn Ihr Computer momentan nicht mit dem Internet verbunden ist, "
      "klicken Sie auf 'Abbrechen' und rufen die gewählte Funktion erneut "
      "auf, wenn Sie eine Internetverbindung hergestellt haben.";
}

bool TFMsg::IsMsgShown(int32_t n) const { return InRange(n) && Msg[n].show; }

int32_t TFMsg::ShowMsg(int32_t n) {
  if (!IsMsgShown(n)) return vcl::mrCancel;
  // The slot first: unchecking the box below reports to this slot.
  CurrentMsg = n;
  TextCap->SetCaption(Msg[n].caption);
  TextDesc->SetCaption(Msg[n].text);
  // The middle of the screen, not of the main window.
  MoveTo(static_cast<int>(vcl::ScreenWidth() * 0.5 - FrameWidth() * 0.5),
         static_cast<int>(vcl::ScreenHeight() * 0.5 - FrameHeight() * 0.5));
  CBShow->SetCaption("Diese Meldung nicht mehr zeigen");
  CBShow->SetBounds(32, 160, 321, 17);
  // Starts unticked on every showing, so a tick from an earlier showing does not carry over.
  CBShow->SetChecked(false);
  // Every modal result other than OK, including closing the frame, is folded into mrCancel.
  return ShowModal() == vcl::mrOk ? vcl::mrOk : vcl::mrCancel;
}

// A tick sets show to false, so later ShowMsg calls for this slot return mrCancel at once without
// showing anything.
void TFMsg::CBShowClick(vcl::TObject*) { Msg[CurrentMsg].show = !CBShow->Checked(); }
