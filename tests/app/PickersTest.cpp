// The pickers, the preview and the dropped-file handler of the main window.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/Unit5.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinShell.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/support/AppEnvironment.h"
#include "tests/support/JpegFiles.h"
#include "tests/support/TempDir.h"

namespace {

[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

namespace fs = std::filesystem;

class PickersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(work_.path().c_str()), 0);
    CommandLine.clear();
    WriteJpeg(photos_ / "a.jpg", 800, 600);
    WriteJpeg(photos_ / "b.JPG", 600, 800);
    WriteJpeg(photos_ / "c.jpeg", 100, 50);  // not in the mask
    WriteFileBytes(photos_ / "d.jpg", "text, not a picture");
    fs::copy_file(PELLUMBRA_SOURCE_DIR "/tests/data/imaging/quarters.png", photos_ / "e.png");
    form_ = std::make_unique<TForm1>(nullptr);
  }
  void TearDown() override { form_->Close(); }
  std::string Size() { return form_->Label5->Caption() + "x" + form_->Label6->Caption(); }
  void Drop(std::vector<std::string> files) {
    win::DroppedFileList list{std::move(files)};
    vcl::TMessage msg{WM_DROPPEDFILE, reinterpret_cast<uintptr_t>(&list), 0, -1};
    form_->Dispatch(msg);
  }

  TempDir work_, photos_;
  std::unique_ptr<TForm1> form_;
  MessageBoxRecorder boxes_;
};

TEST_F(PickersTest, PreviewFollowsTheCurrentFileAndFitsTheBox) {
  form_->SelectFileByPath(photos_ / "a.jpg");
  EXPECT_EQ(Size(), "800x600");
  EXPECT_EQ(form_->Image1->Left(), 6);
  EXPECT_EQ(form_->Image1->Top(), 71);
  EXPECT_EQ(form_->Image1->Width(), 520);
  EXPECT_EQ(form_->Image1->Height(), 390);
  form_->FileListBox1->SetItemIndex(1);  // b.JPG, the JPEG path despite capitals
  form_->FileListBox1Change(form_.get());
  EXPECT_EQ(Size(), "600x800");
  EXPECT_EQ(form_->Image1->Width(), 390);
  form_->FileListBox1->SetItemIndex(3);  // e.png through FreeImage
  form_->FileListBox1Change(form_.get());
  EXPECT_EQ(Size(), "32x24");
  EXPECT_EQ(form_->Image1->Left(), 250);
  EXPECT_TRUE(boxes_.calls.empty());
}

TEST_F(PickersTest, BrokenJpegIsReportedAndThePreviousPictureStays) {
  form_->SelectFileByPath(photos_ / "a.jpg");
  form_->FileListBox1->SetItemIndex(2);  // d.jpg
  form_->FileListBox1Change(form_.get());
  ASSERT_EQ(boxes_.calls.size(), 1u);
  EXPECT_EQ(boxes_.calls[0].text, "Keine gültige Bild-Datei");
  EXPECT_EQ(Size(), "800x600");
}

// Any other file that cannot be read shows an empty picture and is
// reported, as the batch reports it.
TEST_F(PickersTest, OtherFilesThatCannotBeReadAreReported) {
  WriteFileBytes(photos_ / "f.png", "\x89PNG\r\n\x1a\n but cut short");
  fs::copy_file(PELLUMBRA_SOURCE_DIR "/tests/data/imaging/quarters.png", photos_ / "g.bmp");
  form_->SelectFileByPath(photos_ / "a.jpg");
  for (const char* name : {"f.png", "g.bmp"}) {
    boxes_.calls.clear();
    form_->SelectFileByPath(photos_ / name);
    ASSERT_EQ(boxes_.calls.size(), 1u) << name;
    EXPECT_EQ(boxes_.calls[0].text, "Fehler beim Laden der Datei") << name;
    EXPECT_EQ(boxes_.calls[0].caption, "Fehler") << name;
    EXPECT_EQ(Size(), "0x0") << name;
  }
}

TEST_F(PickersTest, PreviewOffKeepsThePictureAndNoCurrentFileEmptiesIt) {
  form_->SelectFileByPath(photos_ / "a.jpg");
  form_->CheckBox3->SetChecked(false);
  form_->FileListBox1->SetItemIndex(1);
  form_->FileListBox1Change(form_.get());
  EXPECT_EQ(Size(), "800x600");
  form_->CheckBox3->SetChecked(true);  // previews the current file at once
  EXPECT_EQ(Size(), "600x800");
  form_->FileListBox1->SetSelected(1, false);  // Ctrl+click on the focused entry
  form_->FileListBox1Change(form_.get());
  EXPECT_EQ(Size(), "0x0");
  EXPECT_EQ(form_->Image1->Left(), 266);
}

TEST_F(PickersTest, FolderWithoutImagesGivesAnEmptyPreview) {
  TempDir empty;
  form_->SelectFileByPath(photos_ / "a.jpg");
  form_->DirectoryListBox1->SetDirectory(empty.path());
  EXPECT_EQ(form_->FileListBox1->Count(), 0);
  EXPECT_EQ(Size(), "0x0");
}

TEST_F(PickersTest, DroppedFiles) {
  // Only the first file counts; a JPEG dropped is read by FreeImage.
  Drop({photos_ / "b.JPG", photos_ / "a.jpg", photos_ / "e.png"});
  EXPECT_EQ(form_->FileListBox1->FileName(), fs::canonical(photos_.path()).string() + "/b.JPG");
  EXPECT_EQ(Size(), "600x800");
  EXPECT_TRUE(form_->CheckBox3->Checked());
  EXPECT_FALSE(DropInProgress);

  // An empty list changes nothing.
  Drop({});
  EXPECT_EQ(Size(), "600x800");

  // A file the mask does not list: preview switched off, entry 0 selected.
  Drop({photos_ / "c.jpeg"});
  EXPECT_FALSE(form_->CheckBox3->Checked());
  EXPECT_EQ(form_->FileListBox1->ItemIndex(), 0);
  EXPECT_EQ(Size(), "0x0");  // "Vorschau" was on for the re-read

  // A folder while "Vorschau" is on: the folder opens, the preview empties.
  form_->CheckBox3->SetChecked(true);
  TempDir other;
  WriteJpeg(other / "x.jpg", 10, 10);
  Drop({other.path()});
  EXPECT_EQ(form_->DirectoryListBox1->Directory(), fs::canonical(other.path()).string());
  EXPECT_FALSE(form_->CheckBox3->Checked());
  EXPECT_EQ(Size(), "0x0");
  EXPECT_EQ(form_->FileListBox1->ItemIndex(), 0);
  EXPECT_TRUE(boxes_.calls.empty());
}

TEST_F(PickersTest, ALinkedFileOpensTheFolderOfTheLink) {
  TempDir links;
  fs::create_symlink(photos_ / "a.jpg", links / "mein bild.jpg");
  form_->SelectFileByPath(links / "mein bild.jpg");
  EXPECT_EQ(form_->DirectoryListBox1->Directory(), fs::canonical(links.path()).string());
  EXPECT_EQ(form_->FileListBox1->FileName(),
            fs::canonical(links.path()).string() + "/mein bild.jpg");
  EXPECT_EQ(Size(), "800x600");
}

TEST_F(PickersTest, DoubleClickOpensTheCurrentFileAndReportsAFailure) {
  std::vector<std::string> opened;
  bool result = true;
  win::SetShellOpenResponder([&](const std::string& p) {
    opened.push_back(p);
    return result;
  });
  form_->SelectFileByPath(photos_ / "a.jpg");
  form_->Image1DblClick(form_.get());
  result = false;
  form_->Image1DblClick(form_.get());
  win::SetShellOpenResponder(nullptr);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], fs::canonical(photos_.path()).string() + "/a.jpg");
  // The opener's answer is shown when the window gets to it.
  EXPECT_TRUE(boxes_.calls.empty());
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes_.calls.size(), 1u);
  EXPECT_EQ(boxes_.calls[0].caption, "Achtung!");
  EXPECT_EQ(boxes_.calls[0].text, "Datei konnte nicht geöffnet werden !");
}

// Names that are not UTF-8, as copied from an old camera card or a Windows
// share: a code page 1252 folder holding a code page 1252 photo (octal
// escapes: \337 = "ß", \374 = "ü"). Every step opens them by their bytes.
class EightBitNamesTest : public PickersTest {
 protected:
  void SetUp() override {
    PickersTest::SetUp();
    fs::create_directory(photos_ / kFolder);
    WriteJpeg(photos_ / kFolder + "/" + kPhoto, 400, 300);
    folder_ = fs::canonical(photos_.path()).string() + "/" + kFolder;
  }
  void TearDown() override {
    vcl::SetModalResponder(nullptr);
    PickersTest::TearDown();
    form_.reset();  // before the dialog it may show
  }
  static std::string Shown(vcl::TWinControl* control, int row) {
    return static_cast<QListWidget*>(control->Widget())->item(row)->text().toStdString();
  }
  // The folder list's row that shows text (leading blanks and marks aside).
  static int RowShowing(vcl::TWinControl* control, const std::string& text) {
    auto* list = static_cast<QListWidget*>(control->Widget());
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->text().endsWith(QString::fromUtf8(text))) return i;
    return -1;
  }

  const std::string kFolder = "Fotos M\374ll";
  const std::string kPhoto = "Stra\337e.jpg";
  std::string folder_;
  TargetFolderDialog targetDialog_;
};

TEST_F(EightBitNamesTest, ListedShownPreviewedAndOpenedByItsBytes) {
  std::vector<std::string> opened;
  win::SetShellOpenResponder([&](const std::string& p) {
    opened.push_back(p);
    return true;
  });
  // Given on the command line.
  std::string argument = folder_ + "/" + kPhoto;
  char program[] = "Pellumbra";
  char* argv[] = {program, argument.data()};
  CommandLine = CommandLineFromArgs(2, argv);
  form_->Show();
  EXPECT_EQ(form_->DirectoryListBox1->Directory(), folder_);
  ASSERT_EQ(form_->FileListBox1->Count(), 1);
  EXPECT_EQ(form_->FileListBox1->Item(0), kPhoto);
  EXPECT_EQ(Shown(form_->FileListBox1, 0), "Straße.jpg");
  EXPECT_GE(RowShowing(form_->DirectoryListBox1, "Fotos Müll"), 0);
  EXPECT_EQ(Size(), "400x300");
  form_->Image1DblClick(form_.get());
  win::SetShellOpenResponder(nullptr);
  EXPECT_EQ(opened, std::vector<std::string>{folder_ + "/" + kPhoto});

  // Chosen in the folder list: the folder opens and its photo is previewed.
  form_->DirectoryListBox1->SetDirectory(photos_.path());
  EXPECT_EQ(Size(), "800x600");  // a.jpg
  const int row = RowShowing(form_->DirectoryListBox1, "Fotos Müll");
  ASSERT_GE(row, 0);
  auto* rows = static_cast<QListWidget*>(form_->DirectoryListBox1->Widget());
  Q_EMIT rows->itemActivated(rows->item(row));
  EXPECT_EQ(form_->DirectoryListBox1->Directory(), folder_);
  EXPECT_EQ(form_->FileListBox1->FileName(), folder_ + "/" + kPhoto);
  EXPECT_EQ(Size(), "400x300");

  // Dropped: read through FreeImage by its bytes.
  form_->SelectFileByPath(photos_ / "e.png");
  Drop({folder_ + "/" + kPhoto});
  EXPECT_TRUE(form_->CheckBox3->Checked());
  EXPECT_EQ(Size(), "400x300");
  EXPECT_TRUE(boxes_.calls.empty());
}

TEST_F(EightBitNamesTest, BatchWritesTheWebNameAndTheTargetFolderDialogTakesSuchAFolder) {
  form_->SelectFileByPath(folder_);
  form_->Edit1->SetText("200");  // user.ini may hold another run's size
  form_->Edit2->SetText("200");
  boxes_.calls.clear();
  form_->AStartBatch->Execute();
  ASSERT_EQ(boxes_.calls.size(), 1u);  // the start question only
  ASSERT_EQ(form_->GalleryImages->size(), 1u);
  const auto& record = *(*form_->GalleryImages)[0];
  EXPECT_EQ(record.ImageName, "Strasze.jpg");
  EXPECT_EQ(record.ImageUrl, "images/Strasze.jpg");
  EXPECT_EQ(record.ThumbUrl, "images/thumbs/Strasze.jpg");
  EXPECT_EQ(form_->OutputDir, folder_ + "/_Pellumbra/");
  EXPECT_EQ(JpegSize(folder_ + "/_Pellumbra/images/Strasze.jpg"), std::make_pair(200, 150));
  EXPECT_EQ(JpegSize(folder_ + "/_Pellumbra/images/thumbs/Strasze.jpg"), std::make_pair(180, 135));

  // A UTF-8 affix joins the decoded name.
  form_->Edit3->SetText("_groß");
  form_->AStartBatch->Execute();
  ASSERT_EQ(form_->GalleryImages->size(), 1u);
  EXPECT_EQ((*form_->GalleryImages)[0]->ImageName, "Strasze_grosz.jpg");
  form_->Edit3->SetText("");

  // No output folder beside the photo: the target folder dialog offers a
  // code page 1252 folder, shows it readably and the run writes there.
  fs::remove_all(folder_ + "/_Pellumbra");
  WriteFileBytes(folder_ + "/_Pellumbra", "a file in the way");
  TempDir target;
  const std::string targetFolder = fs::canonical(target.path()).string() + "/Ziel M\374ll";
  fs::create_directory(targetFolder);
  std::string shown;
  vcl::SetModalResponder([&](vcl::TForm&) {
    OKBottomDlg1->DirectoryListBox1->SetDirectory(targetFolder);
    OKBottomDlg1->FormActivate(OKBottomDlg1);
    shown = OKBottomDlg1->Label2->Caption();
    return vcl::mrOk;
  });
  form_->AStartBatch->Execute();
  EXPECT_EQ(shown, fs::canonical(target.path()).string() + "/Ziel Müll");
  EXPECT_EQ(form_->OutputDir, targetFolder + "/_Pellumbra/");
  EXPECT_EQ(JpegSize(targetFolder + "/_Pellumbra/images/Strasze.jpg"), std::make_pair(200, 150));
  EXPECT_EQ(JpegSize(targetFolder + "/_Pellumbra/images/thumbs/Strasze.jpg"),
            std::make_pair(180, 135));
}

// Counts the times each file of a folder is opened: every decode of a
// preview opens its file, listing the folder opens none.
class OpenCounter {
 public:
  explicit OpenCounter(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_OPEN), 0);
  }
  ~OpenCounter() { close(fd_); }
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;

  // The files opened since the last call, with their counts.
  std::map<std::string, int> Take() {
    std::map<std::string, int> opened;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && !(event->mask & IN_ISDIR)) ++opened[event->name];
        at += sizeof(inotify_event) + event->len;
      }
    }
    return opened;
  }

 private:
  int fd_;
};

// At start-up the start file (the command line's, or the start folder's
// first file) is previewed once: no other file of its folder is decoded,
// and a file that cannot be read is reported once.
TEST(StartUpPreviewTest, OnlyTheStartFileIsDecodedAndReportedOnce) {
  const std::string kLoadError = "Fehler beim Laden der Datei";
  const std::string kInvalidJpeg = "Keine gültige Bild-Datei";
  struct Case {
    const char* name;
    std::vector<std::string> files;  // good pictures, or "bad" in the name
    std::string start;               // empty: no command line, the start folder
    std::vector<std::string> boxes;
    std::map<std::string, int> opened;
    std::string size;
  } cases[] = {
      {"a refused start file alone", {"bad.png"}, "bad.png", {kLoadError}, {{"bad.png", 1}}, "0x0"},
      {"a refused file listed first", {"a bad.jpg", "b.jpg"}, "b.jpg", {}, {{"b.jpg", 1}}, "80x60"},
      {"the start file listed first", {"a.jpg", "b.png"}, "a.jpg", {}, {{"a.jpg", 1}}, "80x60"},
      {"a refused JPEG start file after a good one",
       {"a.jpg", "z bad.jpg"},
       "z bad.jpg",
       {kInvalidJpeg},
       {{"z bad.jpg", 1}},
       "0x0"},
      {"no command line, a refused first file",
       {"a bad.jpg", "b.jpg"},
       "",
       {kInvalidJpeg},
       {{"a bad.jpg", 1}},
       "0x0"},
      // The list takes the mask's order: JPEG files before PNG files.
      {"no command line, a good first file", {"a.png", "b.jpg"}, "", {}, {{"b.jpg", 1}}, "80x60"},
      {"a start file the list does not show",
       {"a.jpg", "notes.txt"},
       "notes.txt",
       {},
       {{"a.jpg", 1}},
       "80x60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work, photos;
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    for (const std::string& name : c.files) {
      const bool png = name.ends_with(".png");
      if (name.find("bad") != std::string::npos) {
        // PNG: its signature damaged; JPEG: text.
        WriteFileBytes(photos / name, png ? "\x89PNG\r\n\x1a\x0a but cut short" : "not a picture");
      } else if (png) {
        fs::copy_file(PELLUMBRA_SOURCE_DIR "/tests/data/imaging/quarters.png", photos / name);
      } else {
        WriteJpeg(photos / name, 80, 60);
      }
    }
    OpenCounter opens(photos.path());
    MessageBoxRecorder boxes;
    CommandLine = c.start.empty() ? "" : photos / c.start;
    TForm1 form(nullptr);
    form.StartDir = photos.path();
    form.Show();
    std::vector<std::string> texts;
    for (const vcl::MessageBoxCall& call : boxes.calls) texts.push_back(call.text);
    EXPECT_EQ(texts, c.boxes);
    EXPECT_EQ(opens.Take(), c.opened);
    EXPECT_EQ(form.Label5->Caption() + "x" + form.Label6->Caption(), c.size);
    form.Close();
    CommandLine.clear();
  }
}

}  // namespace
