/*
 * Tests for the main window TForm1: its defaults after construction, how Close writes the target
 * size back into user.ini (including unwritable, read-only, linked, CR-only and UTF-16 files),
 * where the language file and start folder come from, what the first Show does, and how the
 * command line picks a file. The global AppEnvironment prepares the application once for all
 * tests. Each fixture test wipes the settings folder and the home Pictures and Documents folders,
 * changes into a fresh folder and clears the CommandLine global, so no state carries over. Tests
 * build a form, act on it, then call Close, which saves the settings and releases the form's owned
 * objects.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/Unit1.h"
#include "gallery/forms/WinTagEditor.h"
#include "platform/vcl/IniFiles.h"
#include "tests/support/AppEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/Utf16Text.h"

namespace {

// The registration runs during static initialisation, before any test; the pointer is kept only so
// the call is made.
[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

namespace fs = std::filesystem;

// HOME must be set: the result of getenv is turned straight into a std::string.
std::string Home() { return std::getenv("HOME"); }
// Must match the form's UserIniFile exactly, as the construction test checks; tests write and read
// user.ini through this path.
std::string UserIniPath() {
  return std::string(std::getenv("XDG_CONFIG_HOME")) + "/Tarnwick Software/Pellumbra/user.ini";
}

// Each test starts from a fresh settings folder and a known current folder.
class MainWindowTest : public ::testing::Test {
 protected:
  // Removing these folders first means a test with no user.ini really starts from defaults, and
  // start-folder tests see only the Pictures or Documents folders they create.
  void SetUp() override {
    fs::remove_all(std::string(std::getenv("XDG_CONFIG_HOME")) + "/Tarnwick Software");
    fs::remove_all(Home() + "/Pictures");
    fs::remove_all(Home() + "/Documents");
    // The language file is looked up relative to the current folder, and without a start folder
    // the pickers open the current folder, so both depend on this chdir.
    ASSERT_EQ(chdir(work_.path().c_str()), 0);
    // CommandLine is a global; left set, it would select a file in the next test's window.
    CommandLine.clear();
  }
  TempDir work_;
};

// With no user.ini the size fields and the globals TargetWidth and TargetHeight all start at 200.
TEST_F(MainWindowTest, ConstructionGivesTheInitialStates) {
  TForm1 form(nullptr);
  EXPECT_EQ(form.Caption(), "Quorastel");
  EXPECT_EQ(form.Edit1->Text(), "200");
  EXPECT_EQ(form.Edit2->Text(), "200");
  EXPECT_EQ(TargetWidth, 200);
  EXPECT_EQ(TargetHeight, 200);
  // The size hint label and SavedSizeHint both hold EditSizeUseValues, while SizeHintWrong holds
  // the separate text for bad sizes.
  EXPECT_EQ(form.Label1->Caption(), form.EditSizeUseValues);
  EXPECT_EQ(SavedSizeHint, form.EditSizeUseValues);
  EXPECT_EQ(SizeHintWrong, "Breite und Höhe müssen grösser als 0 sein!");
  EXPECT_FALSE(form.Label3->Visible());
  EXPECT_FALSE(form.BCancelProc->Visible());
  EXPECT_TRUE(form.RadioButton1->Checked());
  EXPECT_FALSE(form.RadioButton2->Checked());
  EXPECT_TRUE(form.CheckBox3->Checked());
  EXPECT_TRUE(form.CheckBox4->Checked());
  EXPECT_FALSE(form.CheckBox5->Checked());
  EXPECT_FALSE(form.CBZip->Checked());
  EXPECT_EQ(form.TrackBar1->Position(), 90);
  EXPECT_EQ(form.Label8->Caption(), "90");
  EXPECT_EQ(form.LabelFX1->Caption(), "PostFix");
  EXPECT_EQ(form.Button2->Text(), "Start");
  EXPECT_EQ(form.BtnGallery->Text(), "Galerie");
  EXPECT_NE(form.FileListBox1->Mask().find("*.psd"), std::string::npos);
  EXPECT_FALSE(form.MDefineTags->Visible());
  EXPECT_FALSE(form.MSetHtmlTemplate->Visible());
  EXPECT_TRUE(form.MStartBatch->Visible());
  EXPECT_EQ(form.MStartBatch->Caption(), "Bearbeitung starten");
  EXPECT_EQ(form.MShowAbout->Caption(), "Über Pellumbra");
  EXPECT_EQ(form.ThumbSize, 180);
  EXPECT_EQ(form.DesignImageSize, 0);
  EXPECT_EQ(form.GalleryTitle, "Fotogalerie");
  EXPECT_EQ(form.PreviewBoxSize, 520);
  EXPECT_EQ(form.LangFile, "lang/de/app.ini");
  EXPECT_EQ(form.UserIniFile, UserIniPath());
  EXPECT_EQ(form.HtmlFileFilter, "Html(*.html)|*.HTML;*.HTM|Text(*.txt)|*.TXT");
  EXPECT_EQ(form.DesignsDir, form.AppDir + "gallery/");
  EXPECT_EQ(form.LocalHelpFile, form.AppDir + "lang/de/help/index.htm");
  EXPECT_NE(form.WebHelpUrl.find("?Language=de"), std::string::npos);
  EXPECT_EQ(form.ScrollBox1->Width(), 532);
  EXPECT_EQ(form.Edit1->Left(), 120);
  EXPECT_EQ(form.FileListBox1->Top(), 448);
  // All six objects exist after construction; Close releases every one of them, as the next test
  // checks.
  ASSERT_TRUE(form.Tool && form.GalleryImages && form.FileWizard && form.DesignNames &&
              form.LangIni && form.UserIni);
  form.Close();
}

TEST_F(MainWindowTest, CloseWritesNormalisedSizesAndReleasesOnce) {
  fs::create_directories(fs::path(UserIniPath()).parent_path());
  // The Other section tests that saving leaves foreign sections alone; the width carries blanks
  // and hex notation, the height no number at all.
  WriteFileBytes(UserIniPath(), "[Other]\nKeep=1\n[DestImg]\nWidth= 0x20 \nHeight=abc\n");
  TForm1 form(nullptr);
  // The fields show the trimmed text as stored, but the globals hold parsed numbers: "0x20" gives
  // 32, and "abc" falls back to 200.
  EXPECT_EQ(form.Edit1->Text(), "0x20");
  EXPECT_EQ(form.Edit2->Text(), "abc");
  EXPECT_EQ(TargetWidth, 32);
  EXPECT_EQ(TargetHeight, 200);
  // Close trims " 640 " to "640" and writes the unparsable height back as 200.
  form.Edit1->SetText(" 640 ");
  form.Close();
  EXPECT_TRUE(form.Released());
  EXPECT_FALSE(form.Tool || form.GalleryImages || form.FileWizard || form.DesignNames ||
               form.LangIni || form.UserIni);
  vcl::TIniFile ini(UserIniPath());
  EXPECT_EQ(ini.ReadString("DestImg", "Width", ""), "640");
  EXPECT_EQ(ini.ReadString("DestImg", "Height", ""), "200");
  EXPECT_EQ(ini.ReadString("Other", "Keep", ""), "1");
  // A second close request finds nothing left to release.
  bool canClose = false;
  // After the release, a second close query still lets the window close.
  form.FormCloseQuery(&form, canClose);
  EXPECT_TRUE(canClose);
}

// A negative width is written back as typed ("-5"), but an empty height is replaced by 200.
TEST_F(MainWindowTest, NegativeAndMissingSizes) {
  TForm1 form(nullptr);
  form.Edit1->SetText("-5");
  form.Edit2->SetText("");
  form.Close();
  vcl::TIniFile ini(UserIniPath());
  EXPECT_EQ(ini.ReadString("DestImg", "Width", ""), "-5");
  EXPECT_EQ(ini.ReadString("DestImg", "Height", ""), "200");
}

// Close reports the failed write once, naming user.ini, and still releases the window.
TEST_F(MainWindowTest, UnwritableSettingsAreReportedOnceAndTheWindowCloses) {
  MessageBoxRecorder boxes;
  TForm1 form(nullptr);
  // user.ini is a folder now: it cannot be written.
  fs::create_directories(UserIniPath());
  form.Close();
  EXPECT_TRUE(form.Released());
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_NE(boxes.calls[0].text.find("user.ini"), std::string::npos);
}

// Read-only permission makes the save fail; the test checks the file keeps its exact bytes and the
// failure is shown once.
TEST_F(MainWindowTest, ReadOnlySettingsAreReportedOnceAndKept) {
  fs::create_directories(fs::path(UserIniPath()).parent_path());
  const std::string before = "[DestImg]\nWidth=300\nHeight=400\n";
  WriteFileBytes(UserIniPath(), before);
  fs::permissions(UserIniPath(), fs::perms::owner_read);
  MessageBoxRecorder boxes;
  TForm1 form(nullptr);
  form.Edit1->SetText("640");
  form.Close();
  EXPECT_TRUE(form.Released());
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_NE(boxes.calls[0].text.find("user.ini"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(UserIniPath()), before);
}

// Saving writes through the link into the target file, adding the missing Height=200 line after
// Width, and keeps the link itself in place.
TEST_F(MainWindowTest, SymlinkedSettingsStayALink) {
  TempDir elsewhere;
  WriteFileBytes(elsewhere / "user.ini", "[DestImg]\nWidth=300\n");
  fs::create_directories(fs::path(UserIniPath()).parent_path());
  fs::create_symlink(elsewhere / "user.ini", UserIniPath());
  TForm1 form(nullptr);
  EXPECT_EQ(form.Edit1->Text(), "300");
  form.Edit1->SetText("640");
  form.Close();
  EXPECT_TRUE(fs::is_symlink(UserIniPath()));
  EXPECT_EQ(ReadFileBytes(elsewhere / "user.ini"), "[DestImg]\nWidth=640\nHeight=200\n");
}

// Settings files as Windows programs save them: old Macintosh line ends and
// Notepad's "Unicode" in both byte orders. The sizes are read, and the close
// writes them back into the same lines, encoding and byte-order mark.
TEST_F(MainWindowTest, CrOnlyAndUtf16SettingsAreReadAndKeptInKind) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"CR-only", "; Pellumbra\r[DestImg]\rWidth=640\rHeight=480\r",
       "; Pellumbra\r[DestImg]\rWidth=800\rHeight=480\r"},
      {"UTF-16LE", Utf16Bytes(u"[Größe]\r\nA=1\r\n[DestImg]\r\nWidth=640\r\nHeight=480\r\n", false),
       Utf16Bytes(u"[Größe]\r\nA=1\r\n[DestImg]\r\nWidth=800\r\nHeight=480\r\n", false)},
      {"UTF-16BE, CR-only, ^Z after a value",
       Utf16Bytes(u"[DestImg]\rWidth = 640\x1A\rHeight=\"480\"\r", true),
       Utf16Bytes(u"[DestImg]\rWidth=800\rHeight=480\r", true)},
  };
  // In the third case the blanks around "=", the ^Z after 640 and the quotes around 480 are all
  // dropped on write-back, while the byte order and CR line ends stay.
  for (const Case& c : cases) {
    // Each case starts without a settings folder, so WriteFileBytes has to create its parents; its
    // result is asserted.
    fs::remove_all(std::string(std::getenv("XDG_CONFIG_HOME")) + "/Tarnwick Software");
    ASSERT_TRUE(WriteFileBytes(UserIniPath(), c.before)) << c.name;
    TForm1 form(nullptr);
    EXPECT_EQ(form.Edit1->Text(), "640") << c.name;
    EXPECT_EQ(form.Edit2->Text(), "480") << c.name;
    EXPECT_EQ(TargetWidth, 640) << c.name;
    EXPECT_EQ(TargetHeight, 480) << c.name;
    form.Edit1->SetText("800");
    form.Close();
    EXPECT_EQ(ReadFileBytes(UserIniPath()), c.after) << c.name;
  }
}

// LangFile is the relative path lang/de/app.ini, so a copy in the current folder overrides the
// built-in message text.
TEST_F(MainWindowTest, LanguageFileIsReadFromTheCurrentFolder) {
  WriteFileBytes(work_ / "lang/de/app.ini", "[Messages]\nStartProcMsg=Anfangen?\n");
  {
    TForm1 form(nullptr);
    EXPECT_EQ(form.StartProcMsg, "Anfangen?");
    form.Close();
  }
  // From a folder with no language file, StartProcMsg keeps its built-in default.
  TempDir elsewhere;
  ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
  TForm1 form(nullptr);
  EXPECT_EQ(form.StartProcMsg, "Bildverarbeitung starten?");
  form.Close();
}

TEST_F(MainWindowTest, FirstShowOpensThePicturesFolderAndSelectsTheFirstImage) {
  // Only the two picture files pass the list's mask; A.jpg sorts first and is selected, but it
  // holds no picture data.
  WriteFileBytes(Home() + "/Pictures/b.png", "x");
  WriteFileBytes(Home() + "/Pictures/A.jpg", "x");
  WriteFileBytes(Home() + "/Pictures/notes.txt", "x");
  MessageBoxRecorder boxes;
  TForm1 form(nullptr);
  EXPECT_EQ(form.StartDir, Home() + "/Pictures");
  form.Show();
  // The caption changes from its construction value on the first Show.
  EXPECT_EQ(form.Caption(), "Pellumbra");
  EXPECT_EQ(form.DirectoryListBox1->Directory(), fs::canonical(Home() + "/Pictures").string());
  ASSERT_EQ(form.FileListBox1->Count(), 2);
  EXPECT_EQ(form.FileListBox1->FileName(), form.DirectoryListBox1->Directory() + "/A.jpg");
  // A.jpg is no picture: the preview reports it once and stays empty.
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_EQ(boxes.calls[0].text, "Keine gültige Bild-Datei");
  EXPECT_EQ(form.Label5->Caption(), "0");
  // A second show does nothing.
  form.FileListBox1->SetItemIndex(1);
  form.Hide();
  form.Show();
  EXPECT_EQ(form.FileListBox1->ItemIndex(), 1);
  form.Close();
}

// A first design that fixes its size: a first start takes it into the size
// fields, a stored size is kept.
TEST_F(MainWindowTest, FirstStartTakesTheFirstDesignsFixedSize) {
  TempDir designs;
  WriteFileBytes(designs / "01_Test/html_tags.txt",
                 "<!--TwkTagItem name=\"imgsize\" value=\"1600\" /-->\n"
                 "<!--TwkTagItem name=\"fixsize\" value=\"1\" /-->\n");
  // Loading the design settings comes from the editor reached through the global FTagEditor.
  TFTagEditor editor(nullptr);  // the design settings are loaded into its list
  FTagEditor = &editor;
  // Declared after editor, Forget is destroyed first, so the global is cleared before the editor
  // it points to is gone.
  struct Forget {
    ~Forget() { FTagEditor = nullptr; }
  } forget;
  // DesignsDir is set before Show, because Show reads the first design's fixed size.
  const auto show = [&](TForm1& form) {
    form.DesignsDir = designs.path() + "/";
    form.Show();
  };
  {
    TForm1 form(nullptr);
    show(form);
    EXPECT_EQ(form.Edit1->Text(), "1600");
    EXPECT_EQ(form.Edit2->Text(), "1600");
    form.Close();
  }
  // Once user.ini holds a size, the design's 1600 no longer replaces it.
  WriteFileBytes(UserIniPath(), "[DestImg]\nWidth=640\nHeight=480\n");
  TForm1 form(nullptr);
  show(form);
  EXPECT_EQ(form.Edit1->Text(), "640");
  EXPECT_EQ(form.Edit2->Text(), "480");
  form.Close();
}

// With no Pictures folder the start folder falls back to Documents; with neither, StartDir is
// empty and the lists show the current folder.
TEST_F(MainWindowTest, DocumentsFolderWhenThereAreNoPictures) {
  WriteFileBytes(Home() + "/Documents/x.jpg", "x");
  TForm1 form(nullptr);
  EXPECT_EQ(form.StartDir, Home() + "/Documents");
  form.Close();
}

TEST_F(MainWindowTest, NoPicturesOrDocumentsFolderLeavesTheCurrentFolder) {
  TForm1 form(nullptr);
  EXPECT_EQ(form.StartDir, "");
  form.Show();
  EXPECT_EQ(form.DirectoryListBox1->Directory(), fs::canonical(work_.path()).string());
  EXPECT_EQ(form.FileListBox1->Directory(), fs::canonical(work_.path()).string());
  form.Close();
}

TEST_F(MainWindowTest, CommandLineSelectsAnExistingFileOnly) {
  TempDir photos;
  WriteFileBytes(photos / "a.jpg", "x");
  WriteFileBytes(photos / "z w.jpg", "x");
  struct Case {
    std::string line;
    std::string selected;
  } cases[] = {
      {photos / "z w.jpg", photos / "z w.jpg"},
      {"\"" + (photos / "z w.jpg") + "\"", ""},  // quotes are part of the name
      {photos.path(), ""},                       // a folder is no file
      {photos / "missing.jpg", ""},
  };
  MessageBoxRecorder boxes;
  for (const Case& c : cases) {
    // Each case begins with work_ as the current folder, so an unselected case can be checked
    // against it.
    ASSERT_EQ(chdir(work_.path().c_str()), 0);
    CommandLine = c.line;
    TForm1 form(nullptr);
    form.Show();
    std::string selected = form.FileListBox1->FileName();
    // Both sides go through weakly_canonical so links in the temporary path do not make equal
    // files compare unequal.
    if (!selected.empty()) selected = fs::weakly_canonical(selected).string();
    EXPECT_EQ(selected, c.selected.empty() ? "" : fs::weakly_canonical(c.selected).string())
        << c.line;
    if (c.selected.empty())
      EXPECT_EQ(form.DirectoryListBox1->Directory(), fs::canonical(work_.path()).string())
          << c.line;
    form.Close();
  }
}

// CommandLineFromArgs joins the arguments after the program name with single blanks and keeps
// quotes; with the program name alone it gives an empty string.
TEST(CommandLineTest, ArgumentsJoinedWithBlanksQuotesKept) {
  char p[] = "Pellumbra", a[] = "/home/u/My", b[] = "Photo.jpg", q[] = "\"x\"";
  char* one[] = {p, a, b};
  EXPECT_EQ(CommandLineFromArgs(3, one), "/home/u/My Photo.jpg");
  char* two[] = {p, q};
  EXPECT_EQ(CommandLineFromArgs(2, two), "\"x\"");
  char* none[] = {p};
  EXPECT_EQ(CommandLineFromArgs(1, none), "");
}

}  // namespace
