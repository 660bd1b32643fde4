// The gallery options dialog and the main window's commands around it.
#include <gtest/gtest.h>

#include <functional>

#include "tests/gallery/forms/GalleryWindowFixture.h"

namespace {

// Registers the shared app environment with gtest; the pointer is kept only so that the call runs
// during static initialisation.
[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

using GalleryOptionsTest = GalleryWindowTest;

// Answers the dialog's ShowModal: raises its show event as showing would,
// runs `user` (the user's doings) and returns `result`.
void AnswerDialog(int result, std::function<void(TFGalleryOptions&)> user = {}) {
  // Stands in for the modal run. The form is cast to the options dialog, and OnShow runs first so
  // the dialog fills itself before the user's steps act on it.
  vcl::SetModalResponder([result, user](vcl::TForm& form) {
    auto& dialog = static_cast<TFGalleryOptions&>(form);
    if (dialog.OnShow) dialog.OnShow(&dialog);
    if (user) user(dialog);
    return result;
  });
}

TEST_F(GalleryOptionsTest, ConstructionSetsTextsAndLayout) {
  // The fixture has only constructed the dialog here, with no design listed or loaded, so these
  // are the dialog's own captions and positions.
  TFGalleryOptions& d = *options_;
  EXPECT_EQ(d.Caption(), "Galerie Einstellungen");
  EXPECT_EQ(d.CapDesc->Caption(),
            "Geben Sie hier eine Überschrift und einen Text für die Galerie ein\n"
            "und wählen Sie eine Design-Vorlage aus.\n");
  EXPECT_EQ(d.CapNote->Caption().rfind("Hinweis: ", 0), 0u);
  EXPECT_EQ(d.CapGalDesc->Caption(), "Keine Beschreibung");
  EXPECT_EQ(d.CapHeader->Caption(), "Gallerie Überschrift");
  EXPECT_EQ(d.BtnCancel->Caption(), "Abbrechen");
  EXPECT_EQ(d.Templates->Left(), 24);
  EXPECT_EQ(d.Templates->Top(), 336);
  EXPECT_EQ(d.ImgPreview->Width(), 201);
}

TEST_F(GalleryOptionsTest, FirstShowListsAndLoadsTheFirstDesign) {
  ListAndLoadFirstDesign();
  // Alpha, beta, Gamma is not byte order, where Gamma would sort before beta, so the names are
  // expected in order without regard to letter case.
  EXPECT_EQ(*form_->DesignNames, (std::vector<std::string>{"Alpha", "beta", "Gamma"}));
  ASSERT_EQ(options_->Templates->Count(), 3);
  EXPECT_EQ(options_->Templates->Item(1), "beta");
  EXPECT_EQ(form_->DesignName, "Alpha");
  // Alpha's tag is written as ThumbSize with the value " 240 ", so this checks that tag names
  // match without regard to case and that the value is trimmed.
  EXPECT_EQ(form_->ThumbSize, 240);
  EXPECT_EQ(form_->DesignImageSize, 450);
  EXPECT_TRUE(form_->DesignSizeFixed);
  EXPECT_EQ(form_->GalleryCols, 2);
  EXPECT_EQ(form_->DesignDescription, "Alpha desc");
  EXPECT_EQ(form_->TemplateFile, designs_ / "Alpha/template.html");
  // All ten tag lines of Alpha's html_tags.txt are kept in the tag editor.
  EXPECT_EQ(FTagEditor->GetItems()->size(), 10u);

  // A design without html_tags.txt changes nothing at all.
  form_->LoadTemplate(form_->DesignsDir, "Gamma");
  EXPECT_EQ(form_->TemplateFile, designs_ / "Alpha/template.html");
  EXPECT_EQ(form_->DesignDescription, "Alpha desc");
  EXPECT_EQ(FTagEditor->GetItems()->size(), 10u);

  // Without a designs folder: false, the list emptied, the names kept.
  form_->DesignsDir = designs_ / "fehlt/";
  EXPECT_FALSE(form_->FillTemplateList());
  EXPECT_EQ(options_->Templates->Count(), 0);
  // A failed fill empties the visible list but leaves the earlier three names in DesignNames.
  EXPECT_EQ(form_->DesignNames->size(), 3u);
}

TEST_F(GalleryOptionsTest, OkTakesTheTextsAndAFixedSizeDesignSetsBothSizes) {
  ListAndLoadFirstDesign();
  form_->Edit1->SetText("800");
  form_->Edit2->SetText("600");
  // The checks inside run during the modal call: the dialog shows the default header Fotogalerie
  // and has the current design selected.
  AnswerDialog(vcl::mrOk, [](TFGalleryOptions& d) {
    EXPECT_EQ(d.GalleryHeader->Text(), "Fotogalerie");
    EXPECT_EQ(d.Templates->ItemIndex(), 0);
    d.GalleryHeader->SetText("Urlaub & Meer");
    d.GalleryText->SetText("Zeile 1\nZeile 2");
  });
  form_->AShowGalleryOptions->Execute();
  EXPECT_EQ(form_->GalleryTitle, "Urlaub & Meer");
  // The memo joins lines with CR LF, so the typed \n comes back as \r\n.
  EXPECT_EQ(form_->GalleryBodyText, "Zeile 1\r\nZeile 2");
  EXPECT_EQ(form_->DesignName, "Alpha");
  // Alpha has fixsize 1 and imgsize 450, so OK overwrites both typed sizes, 800 and 600, with 450.
  EXPECT_EQ(form_->Edit1->Text(), "450");
  EXPECT_EQ(form_->Edit2->Text(), "450");
  // The first showing showed and applied the selected design.
  EXPECT_EQ(LastTemplateIndex, 0);
  // The preview takes the size of the 30 x 20 JPEG the fixture wrote for Alpha.
  EXPECT_EQ(options_->ImgPreview->Width(), 30);
  EXPECT_EQ(options_->ImgPreview->Height(), 20);
  EXPECT_TRUE(options_->ImgPreview->HasPicture());
  EXPECT_EQ(options_->CapGalDesc->Caption(), "Alpha desc");
}

TEST_F(GalleryOptionsTest, CancelKeepsTheTextsButTheChosenDesignBecomesCurrent) {
  ListAndLoadFirstDesign();
  form_->GalleryBodyText = "alt";
  form_->Edit1->SetText("800");
  // The click applies beta inside the dialog; Cancel then drops only the typed texts, not the
  // chosen design.
  AnswerDialog(vcl::mrCancel, [this](TFGalleryOptions& d) {
    d.GalleryText->SetText("verworfen");
    d.Templates->Click(1);  // beta, applied at once
    EXPECT_EQ(form_->DesignDescription, "Beta desc");
    // beta has no thumbsize: it inherits Alpha's until the dialog closes.
    EXPECT_EQ(form_->ThumbSize, 240);
  });
  form_->AShowGalleryOptions->Execute();
  EXPECT_EQ(form_->GalleryTitle, "Fotogalerie");
  EXPECT_EQ(form_->GalleryBodyText, "alt");
  EXPECT_EQ(form_->DesignName, "beta");
  // Loaded again after the three resets.
  EXPECT_EQ(form_->ThumbSize, 180);
  EXPECT_EQ(form_->DesignImageSize, 0);
  EXPECT_FALSE(form_->DesignSizeFixed);
  EXPECT_EQ(form_->GalleryRows, 2);
  EXPECT_EQ(form_->TemplateFile, designs_ / "beta/template.html");
  // beta is not a fixed-size design, so the typed width 800 stays.
  EXPECT_EQ(form_->Edit1->Text(), "800");
  // beta has no preview: the picture gets no width.
  EXPECT_EQ(options_->ImgPreview->Width(), 0);
  EXPECT_EQ(options_->CapGalDesc->Caption(), "Beta desc");
}

TEST_F(GalleryOptionsTest, ShowingAgainWithTheSameSelectionLoadsNothingUntilClosed) {
  ListAndLoadFirstDesign();
  AnswerDialog(vcl::mrOk);
  form_->AShowGalleryOptions->Execute();
  // Emptying the tag list makes any reload visible as a refill to ten items.
  FTagEditor->ClearItems();
  AnswerDialog(vcl::mrOk, [](TFGalleryOptions&) {
    // TemplatesClick saw the index it showed last: no load.
    EXPECT_TRUE(FTagEditor->GetItems()->empty());
  });
  form_->AShowGalleryOptions->Execute();
  // Closing with OK loads the selected design again, which refills the ten tags.
  EXPECT_EQ(FTagEditor->GetItems()->size(), 10u);
}

TEST_F(GalleryOptionsTest, DesignNameIsFoundWithoutRegardToCase) {
  ListAndLoadFirstDesign();
  // The upper-case name matches the entry beta, and DesignName takes the list's spelling.
  form_->DesignName = "BETA";
  AnswerDialog(vcl::mrOk, [](TFGalleryOptions& d) { EXPECT_EQ(d.Templates->ItemIndex(), 1); });
  form_->AShowGalleryOptions->Execute();
  EXPECT_EQ(form_->DesignName, "beta");
}

TEST_F(GalleryOptionsTest, NoDesignSelectedGivesTheNotice) {
  MessageBoxRecorder boxes;
  // A missing folder leaves no entries, so nothing can be selected when OK is pressed.
  form_->DesignsDir = designs_ / "fehlt/";
  form_->FillTemplateList();
  const int thumbSize = form_->ThumbSize;
  AnswerDialog(vcl::mrOk, [](TFGalleryOptions& d) { d.GalleryHeader->SetText("Neu"); });
  form_->AShowGalleryOptions->Execute();
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_EQ(boxes.calls[0].text,
            "Es steht keine Vorlage zur Verfügung oder es wurde keine ausgewählt.");
  EXPECT_EQ(boxes.calls[0].caption, "Hinweis");
  // The header text is still taken, while the design settings stay unchanged and the name stays
  // empty.
  EXPECT_EQ(form_->GalleryTitle, "Neu");
  EXPECT_EQ(form_->ThumbSize, thumbSize);
  EXPECT_TRUE(form_->DesignName.empty());
}

TEST_F(GalleryOptionsTest, ABrokenPreviewIsReportedAndTheDesignStillApplied) {
  // Only beta's preview is broken; Alpha's stays a valid JPEG, so the first load succeeds.
  WriteFileBytes(designs_ / "beta/preview.jpg", "kein Bild");
  ListAndLoadFirstDesign();
  MessageBoxRecorder boxes;
  // Through a click, the bad preview is reported in a box and beta's settings still apply; called
  // directly, ShowTemplate lets EInvalidGraphic escape.
  options_->Templates->Click(1);
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_EQ(boxes.calls[0].caption, "Fehler");
  EXPECT_EQ(form_->DesignDescription, "Beta desc");
  EXPECT_THROW(options_->ShowTemplate(1), vcl::EInvalidGraphic);
  // Indexes outside the list do nothing.
  options_->ShowTemplate(-1);
  options_->ShowTemplate(3);
}

TEST_F(GalleryOptionsTest, TemplateCommandSetsTheTemplateFile) {
  ListAndLoadFirstDesign();
  std::string filter;
  std::string answer = "/irgendwo/eigenes.html";
  // The responder records the filter and answers with answer; it returns false when answer is
  // empty, which acts as a cancelled dialog.
  vcl::SetFileDialogResponder([&](vcl::FileDialogCall& call) {
    filter = call.filter;
    call.fileName = answer;
    return !answer.empty();
  });
  form_->ASetHtmlTemplate->Execute();
  EXPECT_EQ(filter, form_->HtmlFileFilter);
  EXPECT_EQ(form_->TemplateFile, "/irgendwo/eigenes.html");
  answer.clear();
  form_->ASetHtmlTemplate->Execute();
  // A cancelled dialog leaves the chosen template file as it was.
  EXPECT_EQ(form_->TemplateFile, "/irgendwo/eigenes.html");
  // Loading a design with a template.html takes over again.
  form_->LoadTemplate(form_->DesignsDir, "beta");
  EXPECT_EQ(form_->TemplateFile, designs_ / "beta/template.html");
}

}  // namespace
