// The main window's size rule, JPEG quality, stamp font, colour and text,
// and name-mode controls; the batch reads what they hold when a run starts.
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/imaging/ImageRules.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/vcl/graphics/Jpeg.h"

namespace {
// The edits and the hint follow the two size boxes.
void ApplySizeRule(TForm1& form) {
  const bool width = form.CheckBox1->Checked();
  const bool height = form.CheckBox2->Checked();
  if (width && !height) {
    form.Edit2->SetEnabled(false);
    form.Label1->SetCaption(SizeHintCalcHeight);
  } else if (height && !width) {
    form.Edit1->SetEnabled(false);
    form.Label1->SetCaption(SizeHintCalcWidth);
  } else {
    form.Edit1->SetEnabled(true);
    form.Edit2->SetEnabled(true);
    form.Label1->SetCaption(width ? SizeHintCalcWidthHeight : SizeHintUseValues);
  }
}

// The name-mode label keeps to the room left of the affix field: a caption
// from the language file that is too long for the layout's 16 pixels gets
// a smaller font instead of running under the field.
void FitNameModeLabel(TForm1& form) {
  constexpr int kLayoutHeight = kNameModeFontHeight, kSmallestHeight = -9, kGap = 2;
  const int room = form.Edit3->Left() - form.LabelFX1->Left() - kGap;
  vcl::TFont font = form.LabelFX1->Font();
  for (font.Height = kLayoutHeight;; ++font.Height) {
    form.LabelFX1->SetFont(font);
    if (form.LabelFX1->Width() <= room || font.Height >= kSmallestHeight) break;
  }
}

void SetFontColor(vcl::TLabel& label, int color) {
  vcl::TFont font = label.Font();
  font.Color = color;
  label.SetFont(font);
}
}  // namespace

void TForm1::BindSizeNameAndHelpHandlers() {
  FontDialog1 = Create<vcl::TFontDialog>(this);    // "MS Sans Serif", -11
  ColorDialog1 = Create<vcl::TColorDialog>(this);  // black
  CheckBox1->OnClick = [this](vcl::TObject* s) { CheckBox1Click(s); };
  CheckBox2->OnClick = [this](vcl::TObject* s) { CheckBox2Click(s); };
  CheckBox4->OnClick = [this](vcl::TObject* s) { CheckBox4Click(s); };
  TrackBar1->OnChange = [this](vcl::TObject* s) { TrackBar1Change(s); };
  Button3->OnClick = [this](vcl::TObject* s) { Button3Click(s); };
  Button4->OnClick = [this](vcl::TObject* s) { Button4Click(s); };
  Button5->OnClick = [this](vcl::TObject* s) { Button5Click(s); };
  LabelFX1->OnClick = [this](vcl::TObject* s) { LabelFX1Click(s); };
  LabelFX1->OnMouseEnter = [this](vcl::TObject* s) { LabelFX1MouseEnter(s); };
  LabelFX1->OnMouseLeave = [this](vcl::TObject* s) { LabelFX1MouseLeave(s); };
  FileListBox1->OnDblClick = [this](vcl::TObject* s) { FileListBox1DblClick(s); };
  Image2->OnClick = [this](vcl::TObject* s) { Image2Click(s); };
  AHelp->OnExecute = [this](vcl::TObject* s) { AHelpExecute(s); };
  AShowAbout->OnExecute = [this](vcl::TObject* s) { AShowAboutExecute(s); };
  ADefineTags->OnExecute = [this](vcl::TObject* s) { ADefineTagsExecute(s); };
  AShowRotateMirror->OnExecute = [this](vcl::TObject* s) { AShowRotateMirrorExecute(s); };
}

void TForm1::CheckBox1Click(vcl::TObject*) { ApplySizeRule(*this); }
void TForm1::CheckBox2Click(vcl::TObject*) { ApplySizeRule(*this); }

void TForm1::CheckBox4Click(vcl::TObject*) {
  if (!CheckBox4->Checked()) {
    SavedWidthChecked = CheckBox1->Checked();
    SavedHeightChecked = CheckBox2->Checked();
    CheckBox1->SetEnabled(false);
    CheckBox2->SetEnabled(false);
    Edit1->SetEnabled(false);
    Edit2->SetEnabled(false);
    SavedSizeHint = Label1->Caption();
    Label1->SetCaption(SizeHintCalcNot);
    return;
  }
  CheckBox1->SetEnabled(true);
  CheckBox2->SetEnabled(true);
  // A box whose state changes here runs its click handler.
  CheckBox1->SetChecked(SavedWidthChecked);
  CheckBox2->SetChecked(SavedHeightChecked);
  // Both edits, whatever the boxes say: the next click applies the rule.
  Edit1->SetEnabled(true);
  Edit2->SetEnabled(true);
  Label1->SetCaption(SavedSizeHint);
}

void TForm1::TrackBar1Change(vcl::TObject*) {
  Label8->SetCaption(std::to_string(TrackBar1->Position()));
  if (JpegImage) JpegImage->SetCompressionQuality(TrackBar1->Position());
}

// The stamp font is the output bitmap's canvas font; a colour chosen in the
// font dialog has no effect, only "Text Farbe" sets the colour.
void TForm1::Button3Click(vcl::TObject*) {
  if (!OutputBitmap) return;
  vcl::TFont& font = OutputBitmap->Canvas().Font;
  const int color = font.Color;
  FontDialog1->Execute();
  font = FontDialog1->Font;
  font.Color = color;
}

// After Cancel the dialog gives the colour it held before (black at first).
void TForm1::Button4Click(vcl::TObject*) {
  if (!OutputBitmap) return;
  ColorDialog1->Execute();
  OutputBitmap->Canvas().Font.Color = ColorDialog1->Color;
}

void TForm1::Button5Click(vcl::TObject*) {
  if (Form2) Form2->ShowModal();
}

void TForm1::LabelFX1Click(vcl::TObject*) {
  LabelFX1->SetCaption(imaging::IsPostfixMode(LabelFX1->Caption(), PostFix) ? PreFix : PostFix);
  FitNameModeLabel(*this);
}

void TForm1::LabelFX1MouseEnter(vcl::TObject*) { SetFontColor(*LabelFX1, vcl::clRed); }
void TForm1::LabelFX1MouseLeave(vcl::TObject*) { SetFontColor(*LabelFX1, vcl::clBlack); }
