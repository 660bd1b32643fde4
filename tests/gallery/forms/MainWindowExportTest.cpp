// The main window's export commands on images written by the JPEG object.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/gallery/forms/GalleryWindowFixture.h"
#include "tests/support/TreeSnapshot.h"

namespace {

[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

namespace fs = std::filesystem;

class MainWindowExportTest : public GalleryWindowTest {
 protected:
  // The output folder as a batch leaves it (images/thumbs and styles made),
  // with `count` images.
  void MakeImages(int count) {
    // OutputDir ends in a slash; the export writes its pages directly into it.
    form_->OutputDir = out_.path() + "/";
    fs::create_directories(out_ / "images/thumbs");
    fs::create_directories(out_ / "styles");
    for (int i = 1; i <= count; ++i) {
      const std::string name = "Bild_" + std::to_string(i) + ".jpg";
      WriteJpeg(out_ / ("images/" + name), 200, 150);
      WriteJpeg(out_ / ("images/thumbs/" + name), 180, 135);
      // Each descriptor holds relative thumb and image URLs, which the pages and gallery.xml print
      // as given.
      auto record = std::make_unique<TwkImg::ImgDescriptor>();
      record->SetThumbUrl("images/thumbs/" + name);
      record->SetImageName(name);
      record->SetImageUrl("images/" + name);
      form_->GalleryImages->push_back(std::move(record));
    }
  }
  TempDir out_;
};

TEST_F(MainWindowExportTest, ExportWritesPagesStylesMoviesAndTheImageList) {
  ListAndLoadFirstDesign();  // Alpha: one row of two
  MakeImages(3);
  form_->GalleryTitle = "Ferien";
  form_->AExportHtml->Execute();

  // Three images with one row of two give two images per page and (3 + 2 - 1) / 2 = 2 pages.
  EXPECT_EQ(form_->PageCount, 2);
  EXPECT_EQ(form_->ImagesPerPage, 2);
  const std::string page1 = ReadFileBytes(out_ / "galerie_1.html");
  const std::string page2 = ReadFileBytes(out_ / "galerie_2.html");
  EXPECT_FALSE(fs::exists(out_ / "galerie_3.html"));
  EXPECT_EQ(ReadFileBytes(out_ / "index.html"), page1);
  EXPECT_NE(page1.find("<title>Ferien</title>"), std::string::npos);
  EXPECT_NE(page1.find("src=\"images/Bild_1.jpg\""), std::string::npos);
  // Alpha's openthumbrow and openthumb tags open each thumbnail, and thumbscript becomes the
  // onclick that swaps the big image.
  EXPECT_NE(page1.find("<tr><td><img src=\"images/thumbs/Bild_2.jpg\""), std::string::npos);
  EXPECT_NE(page1.find("onclick=\"MM_swapImage('bigImg','','images/Bild_2.jpg',0);\""),
            std::string::npos);
  // Bild_3 belongs only to page 2, so page 1 must not name it anywhere.
  EXPECT_EQ(page1.find("Bild_3"), std::string::npos);
  EXPECT_NE(page2.find("src=\"images/Bild_3.jpg\""), std::string::npos);
  for (const std::string* page : {&page1, &page2}) {
    EXPECT_NE(page->find("<a href=\"galerie_1.html\">Seite 1</a>"), std::string::npos);
    EXPECT_NE(page->find("<a href=\"galerie_2.html\">Seite 2</a>"), std::string::npos);
  }
  EXPECT_EQ(ReadFileBytes(out_ / "styles/a.css"), "body{}");
  // diashow.js from the design's movies folder lands at the gallery root, while the style file
  // keeps its styles folder.
  EXPECT_EQ(ReadFileBytes(out_ / "diashow.js"), "// show");
  const std::string xml = ReadFileBytes(out_ / "gallery.xml");
  // rfind at position 0 works as a starts-with check on the XML header and the opening images tag.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<images>\r\n", 0), 0u);
  EXPECT_NE(xml.find("<img src=\"images/thumbs/Bild_3.jpg\" href=\"images/Bild_3.jpg\" "
                     "alt=\"Bild_3.jpg\" class=\"Thumb\" />\r\n</images>\r\n"),
            std::string::npos);

  // The gallery's file name is kept in the save dialog, which is not shown.
  EXPECT_EQ(form_->SaveDialog1->FileName, out_ / "index.html");
  EXPECT_EQ(form_->SaveDialog1->Title, "Html-Galerie speichern");
  EXPECT_EQ(form_->GalleryDir, out_.path() + "/");
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], out_ / "index.html");

  // WriteGalleryXml lists the images below PageEnd.
  form_->PageEnd = 1;
  // Writing to another name with PageEnd set to 1 lists only Bild_1.
  form_->WriteGalleryXml(out_ / "one.xml");
  const std::string one = ReadFileBytes(out_ / "one.xml");
  EXPECT_NE(one.find("Bild_1.jpg"), std::string::npos);
  EXPECT_EQ(one.find("Bild_2.jpg"), std::string::npos);
}

// Links at the names the export writes (pages, gallery.xml, the movie and
// the style file) lead to read-only files elsewhere: they are replaced by
// the export's files, and every file elsewhere keeps bytes, mode and link.
TEST_F(MainWindowExportTest, LinksAtWrittenNamesLeaveTheirTargetsAlone) {
  ListAndLoadFirstDesign();  // Alpha: one row of two
  MakeImages(3);
  TempDir elsewhere;
  const char* names[] = {"galerie_1.html", "galerie_2.html", "index.html",
                         "gallery.xml",    "diashow.js",     "styles/a.css"};
  // Each link target lies elsewhere under its bare file name and is read-only, so writing through
  // the link would change or fail on it.
  for (const char* name : names) {
    const std::string target = elsewhere / fs::path(name).filename().string();
    WriteFileBytes(target, "elsewhere");
    chmod(target.c_str(), 0444);
    fs::create_symlink(target, out_ / name);
  }
  // The snapshot records bytes, modes and links of the folder elsewhere; it must be identical
  // after the export.
  const TreeSnapshot before = TakeSnapshot(elsewhere.path());
  MessageBoxRecorder boxes;
  form_->AExportHtml->Execute();
  // No error box appears: each link is replaced instead of being written through.
  EXPECT_TRUE(boxes.calls.empty());
  EXPECT_EQ(TakeSnapshot(elsewhere.path()), before);
  for (const char* name : names) {
    EXPECT_FALSE(fs::is_symlink(out_ / name)) << name;
    EXPECT_NE(ReadFileBytes(out_ / name), "elsewhere") << name;
  }
  EXPECT_EQ(ReadFileBytes(out_ / "diashow.js"), "// show");
  EXPECT_EQ(ReadFileBytes(out_ / "styles/a.css"), "body{}");
}

TEST_F(MainWindowExportTest, AnEmptySettingsListReloadsTheCurrentDesign) {
  ListAndLoadFirstDesign();
  // Setting only the name leaves Alpha's tags loaded; emptying the tag list makes the export
  // reload beta, whose two rows of two fit all three images on one page.
  form_->DesignName = "beta";  // current design; its settings not yet loaded
  FTagEditor->ClearItems();
  MakeImages(3);
  form_->AExportHtml->Execute();
  EXPECT_EQ(form_->GalleryRows, 2);
  EXPECT_EQ(form_->PageCount, 1);
  EXPECT_FALSE(FTagEditor->GetItems()->empty());
}

TEST_F(MainWindowExportTest, AMissingTemplateStopsTheExportWithTheFileError) {
  ListAndLoadFirstDesign();
  MakeImages(1);
  form_->TemplateFile = designs_ / "weg.html";
  // Called directly, the file error escapes; through the action it is caught and shown in a box.
  EXPECT_THROW(form_->AExportHtmlExecute(nullptr), vcl::EFOpenError);

  // Through the action the error is shown; nothing after it happens.
  MessageBoxRecorder boxes;
  form_->AExportHtml->Execute();
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_NE(boxes.calls[0].text.find("weg.html kann nicht geöffnet werden"), std::string::npos);
  EXPECT_FALSE(fs::exists(out_ / "galerie_1.html"));
  EXPECT_FALSE(fs::exists(out_ / "gallery.xml"));
  EXPECT_TRUE(opened_.empty());
}

TEST_F(MainWindowExportTest, StartExportWithoutImagesOffersTheBatch) {
  ListAndLoadFirstDesign();
  MessageBoxRecorder boxes;
  // IDNO answers the offer, so no batch runs.
  boxes.answers = {vcl::IDNO};
  form_->AStartExportHtml->Execute();
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_EQ(boxes.calls[0].text,
            "Es wurden noch keine Bilder für die Galerie erzeugt.\n"
            "Sollen die ausgewählten Bild-Dateien mit den aktuellen Einstellungen bearbeitet "
            "werden?");
  EXPECT_EQ(boxes.calls[0].caption, "Achtung!");
  // The low four bits of the flags hold the button set.
  EXPECT_EQ(boxes.calls[0].flags & 0x0F, vcl::MB_YESNO);

  // Yes runs the batch's start action, which asks its own question.
  boxes.calls.clear();
  // Yes to the offer, then No to the batch's start question, so neither the batch nor the export
  // runs and nothing is opened.
  boxes.answers = {vcl::IDYES, vcl::IDNO};
  form_->AStartExportHtml->Execute();
  ASSERT_EQ(boxes.calls.size(), 2u);
  EXPECT_EQ(boxes.calls[1].text, form_->StartProcMsg);
  EXPECT_TRUE(opened_.empty());

  // With images it exports at once.
  MakeImages(1);
  boxes.calls.clear();
  form_->AStartExportHtml->Execute();
  EXPECT_TRUE(boxes.calls.empty());
  EXPECT_TRUE(fs::exists(out_ / "index.html"));
}

TEST_F(MainWindowExportTest, CommandsDoNothingAfterTheWindowClosed) {
  ListAndLoadFirstDesign();
  MakeImages(1);
  form_->Close();
  // Closing releases the window; after that, each command must do nothing, which shows as no box
  // and no index page.
  ASSERT_TRUE(form_->Released());
  MessageBoxRecorder boxes;
  form_->AStartExportHtml->Execute();
  form_->AExportHtml->Execute();
  form_->AShowGalleryOptions->Execute();
  // FillTemplateList reports false on the released window even though the designs folder exists.
  EXPECT_FALSE(form_->FillTemplateList());
  EXPECT_TRUE(boxes.calls.empty());
  EXPECT_FALSE(fs::exists(out_ / "index.html"));
}

}  // namespace
