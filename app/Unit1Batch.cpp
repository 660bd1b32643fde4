// The batch: the start action, the output folder's preparation and the
// loop over the file list. The pictures are made by imaging::BatchRun.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <string>

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit4.h"
#include "app/Unit5.h"
#include "app/ZipReport.h"
#include "app/imaging/BatchRun.h"
#include "app/imaging/ImagePipeline.h"
#include "app/tools/OutputFolder.h"
#include "common/CFileWizard.h"
#include "common/XTool.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/vcl/graphics/Jpeg.h"
#include "platform/win/CodePage.h"
#include "platform/win/WinFiles.h"
#include "zip/TwkZip.h"

// The integer at the start of a text: leading blanks and one sign, digits
// up to the first other character; no digits give 0. Saturates at the
// 32-bit limits instead of wrapping.
int LeadingInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

namespace {
// Marks a run in progress and puts the window back when it ends, however
// it ends (an exception from a step outside the guarded ones included).
class RunScope {
 public:
  RunScope(TForm1& form, bool& running) : form_(form), running_(running) {
    running_ = true;
    SetPickersEnabled(false);
  }
  // A close the user asked for during the run happens now, however the
  // run ended; the request is used up either way.
  ~RunScope() {
    running_ = false;
    SetPickersEnabled(true);
    form_.BCancelProc->SetVisible(false);
    form_.Button2->SetEnabled(true);
    if (form_.TakeCloseAfterRun()) form_.Close();
  }

 private:
  void SetPickersEnabled(bool on) {
    form_.DriveComboBox1->SetEnabled(on);
    form_.DirectoryListBox1->SetEnabled(on);
    form_.FileListBox1->SetEnabled(on);
  }
  TForm1& form_;
  bool& running_;
};
}  // namespace

void TForm1::BCancelProcClick(vcl::TObject*) { CancelRequested = true; }

const std::string& TForm1::LanguageText(const std::string& key) const {
  static const std::string kTooLarge =
      "Das Bild ist zu groß für den Arbeitsspeicher dieses Rechners und kann nicht geladen "
      "werden.";
  if (key == imaging::kErrorImageTooLarge) return kTooLarge;
  if (key == imaging::kErrorMsgInvalidFile) return ErrorMsgInvalidFile;
  if (key == imaging::kErrorMsgSaveFile) return ErrorMsgSaveFile;
  return ErrorMsgLoadFile;
}

void TForm1::AStartBatchExecute(vcl::TObject*) {
  if (CommandsHeldOff()) return;
  if (vcl::MessageBox(StartProcMsg, Attention, vcl::MB_YESNO) != vcl::IDYES) return;
  if (FileListBox1->Count() == 0) return;
  // Renaming in place is a run of its own; it writes no images.
  if (CheckBox5->Checked()) {
    RenameSelectedFiles();
    return;
  }

  Label4->SetCaption("");
  Label5->SetCaption("");
  Label6->SetCaption("");
  Label3->SetVisible(false);
  if (CheckBox4->Checked()) {
    TargetWidth = LeadingInt(Edit1->Text());
    TargetHeight = LeadingInt(Edit2->Text());
    if (DesignImageSize > 0 && (TargetWidth > DesignImageSize || TargetHeight > DesignImageSize)) {
      const std::string question =
          "Die eingestellte Bildgrösse ist für das ausgewählte Design zu gross.\n"
          "Dadurch kommt es zu einer fehlerhaften Darstellung der Seite.\n"
          "Soll die Einstellung für die Bildrösse korrigiert werden?";
      if (vcl::MessageBox(question, "Achtung!", vcl::MB_YESNO) == vcl::IDYES) {
        Edit1->SetText(std::to_string(DesignImageSize));
        Edit2->SetText(std::to_string(DesignImageSize));
        TargetWidth = TargetHeight = DesignImageSize;
      }
    }
    if (TargetWidth < 1 || TargetHeight < 1) {
      SavedSizeHint = Label1->Caption();
      Label1->SetCaption(SizeHintWrong);
      return;
    }
  }

  RunScope scope(*this, batchRunning_);
  if (ProcessImages() != 0) return;
  if (AExportHtml->OnExecute) AExportHtml->OnExecute(this);
  // The archive lies in the folder list's folder, whatever folder the run
  // wrote to. A write that fails is reported; the run has ended otherwise.
  if (CBZip->Checked()) {
    const std::string archive = win::PathJoin(DirectoryListBox1->Directory(), "_Pellumbra.zip");
    Zip_NewZip(archive.c_str(), "x");
    Zip_AppendFiles((OutputDir + "*").c_str(), true);
    const zipreport::FileIdentity before = zipreport::IdentityOf(archive);
    const int written = Zip_WriteZipAndClose();
    const int error = errno;  // the library's cause of a 0, or 0
    if (written == 0) {
      vcl::MessageBox(
          zipreport::ZipFailureText(archive, before, zipreport::IdentityOf(archive), error),
          vcl::kNoCaption, vcl::MB_OK | vcl::MB_ICONERROR);
    }
  }
}

int TForm1::ProcessImages() {
  ClearGalleryImages();
  CancelRequested = false;
  BCancelProc->SetVisible(true);
  Button2->SetEnabled(false);

  imaging::RunSettings settings;
  const imaging::Size stamp = imaging::MeasureStamp(OutputBitmap->Canvas(), StampText);
  settings.stampWidth = stamp.width;
  settings.stampHeight = stamp.height;
  settings.stampText = StampText;
  settings.sizeRule = (CheckBox1->Checked() ? 1 : 0) + (CheckBox2->Checked() ? 2 : 0);
  settings.rotateFlags = RotateFlags();
  settings.targetWidth = TargetWidth;
  settings.targetHeight = TargetHeight;
  settings.thumbSize = ThumbSize;

  std::string candidate = OutputCandidate(FileListBox1->Directory());
  while (!EnsureFolder(candidate)) {
    vcl::MessageBox(ErrorMsgCreateDestDir, vcl::kNoCaption, vcl::MB_OK);
    if (!OKBottomDlg1 || OKBottomDlg1->ShowModal() != vcl::mrOk) {
      Button2->SetEnabled(true);
      BCancelProc->SetVisible(false);
      return 1;
    }
    candidate = OutputCandidate(OKBottomDlg1->DirectoryListBox1->Directory());
  }
  OutputDir = candidate + "/";
  settings.outputDir = OutputDir;
  // Links at the output folder's name (EnsureFolder) and at its
  // sub-folders' names are replaced by real folders before anything is
  // deleted or written; every write below goes into these.
  MakeOutputSubfolders(OutputDir);
  ClearOutputFolder(*FileWizard, OutputDir);

  imaging::SharedImages images{*SourceBitmap, *OutputBitmap, *JpegImage, *turnBitmap_};
  imaging::WebNames names;
  // The output is shown once it is drawn and stamped, before it is written.
  const auto showOutput = [this](const vcl::TBitmap& output) {
    OutputWidth = output.Width();
    OutputHeight = output.Height();
    ShowInPreview(output);
  };
  // While a picture decodes the window repaints and takes the user's
  // clicks; every handler that would load into or free the objects the run
  // is using is held off meanwhile (CommandsHeldOff).
  // The quality bar moved meanwhile counts for the file about to be written
  // too: the run reads the quality from settings once its picture is there.
  // A close of the window asked for meanwhile breaks off the wait, so that
  // the run's question comes at once, however slow the picture; when the
  // run goes on, the same picture is waited for again.
  struct CloseAsked {};
  bool closeAnswered = false;
  images.WhileDecoding = [&] {
    vcl::Application->ProcessMessages();
    settings.quality = JpegImage->CompressionQuality();
    if (closeAfterRun_ && !closeAnswered) {
      closeAnswered = true;
      throw CloseAsked();
    }
  };
  const auto readEntrySettings = [&] {
    settings.resize = CheckBox4->Checked();
    settings.quality = JpegImage->CompressionQuality();  // the quality bar's
    settings.postfix = imaging::IsPostfixMode(LabelFX1->Caption(), PostFix);
    settings.affix = Edit3->Text();
    ReadStampPlacement(settings);
  };
  const auto included = [&](int i) { return FileListBox1->Selected(i) || RadioButton1->Checked(); };

  // The pictures after the one being shown are made ahead on every
  // processor, as the list and the settings stand now; each is written in
  // its turn, and one whose settings have changed by then is made again.
  std::vector<imaging::PlannedEntry> plan;
  readEntrySettings();
  for (int i = 0; i < FileListBox1->Count(); ++i) {
    plan.push_back({FileListBox1->Directory(), FileListBox1->Item(i), included(i), settings});
  }
  imaging::BatchRun run(std::move(plan), images, imaging::AvailableProcessors());
  for (int i = 0; i < FileListBox1->Count(); ++i) {
    vcl::Application->ProcessMessages();
    win::Sleep(1);
    if (CancelRequested) {
      if (vcl::MessageBox("Wollen Sie die Verarbeitung abbrechen?", "Abbrechen", vcl::MB_YESNO) ==
          vcl::IDYES)
        break;
      CancelRequested = false;
    }
    if (!included(i)) continue;

    readEntrySettings();
    const std::string folder = FileListBox1->Directory();
    if (::chdir(folder.c_str()) != 0) {
      // The folder has gone; every remaining entry would fail the same way.
    }
    imaging::ImageOutcome outcome;
    try {
      outcome = run.Take(i, settings, *Tool, names, showOutput);
    } catch (const CloseAsked&) {
      --i;  // the question comes at the top of the loop; "Nein" takes this entry again
      continue;
    }
    for (const std::string& key : outcome.errorKeys)
      vcl::MessageBox(LanguageText(key), vcl::kNoCaption, vcl::MB_OK);
    if (outcome.record) GalleryImages->push_back(std::move(outcome.record));
  }
  closeAnswered = true;  // the close happens when the run has ended
  run.Finish();

  BCancelProc->SetVisible(false);
  Label3->SetVisible(true);
  Button2->SetEnabled(true);
  return 0;
}

// The turn and mirror chosen in the rotate and mirror window.
unsigned TForm1::RotateFlags() const { return Form4 ? Form4->RotateMirrorFlags() : 0; }

// The stamp dialog's choices as they stand now; the text's size stays as
// measured when the run started.
void TForm1::ReadStampPlacement(imaging::RunSettings& settings) const {
  settings.stamp = Form2 && Form2->CheckBox1->Checked();
  if (!settings.stamp) return;
  settings.stampText = StampText;
  settings.stampVertical = Form2->RBBottom->Checked()   ? imaging::VerticalPlace::kBottom
                           : Form2->RBMiddle->Checked() ? imaging::VerticalPlace::kMiddle
                                                        : imaging::VerticalPlace::kTop;
  settings.stampHorizontal = Form2->RBRight->Checked()    ? imaging::HorizontalPlace::kRight
                             : Form2->RBCenter->Checked() ? imaging::HorizontalPlace::kCenter
                                                          : imaging::HorizontalPlace::kLeft;
}
