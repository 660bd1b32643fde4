// The batch end to end through the main window, headless: fixtures in a
// temp folder, questions answered through the message-box seam.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "app/Unit1.h"
#include "platform/vcl/SysUtils.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/support/AppEnvironment.h"
#include "tests/support/JpegFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreeSnapshot.h"

namespace {

[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

namespace fs = std::filesystem;

class BatchTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    WriteJpeg(photos_ / "Strand 1.jpg", 800, 600);
    WriteJpeg(photos_ / "hoch.JPG", 300, 400);
    fs::copy_file(PELLUMBRA_SOURCE_DIR "/tests/data/imaging/quarters.png",
                  photos_ / "Schöne Aussicht #1.png");
    WriteFileBytes(photos_ / "kaputt.jpg", "this is no picture");
    WriteFileBytes(photos_ / "notes.txt", "not listed");
  }
  void OpenPhotos() { form_->SelectFileByPath(photos_.path()); }
};

TEST_F(BatchTest, RunWritesCopiesThumbnailsAndRecords) {
  MessageBoxRecorder boxes;
  OpenPhotos();
  ASSERT_EQ(form_->FileListBox1->Count(), 4);
  boxes.calls.clear();
  form_->AStartBatch->Execute();

  // Start question, then one message for the broken JPEG.
  ASSERT_EQ(boxes.calls.size(), 2u);
  EXPECT_EQ(boxes.calls[0].text, "Bildverarbeitung starten?");
  EXPECT_EQ(boxes.calls[0].caption, "Achtung!");
  EXPECT_EQ(boxes.calls[1].text, "Keine gültige Bild-Datei");
  EXPECT_EQ(boxes.calls[1].caption, "Fehler");

  const struct {
    const char* name;
    int w, h, tw, th;
  } expected[] = {
      {"hoch.jpg", 150, 200, 135, 180},  // size rule 0, portrait
      {"Strand_1.jpg", 200, 150, 180, 135},
      {"Schoene_Aussicht_#1.jpg", 200, 150, 180, 135},  // the mask lists PNGs after JPEGs
  };
  ASSERT_EQ(form_->GalleryImages->size(), 3u);
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& e = expected[i];
    const auto& rec = *(*form_->GalleryImages)[i];
    EXPECT_EQ(rec.ImageName, e.name);
    EXPECT_EQ(rec.ImageUrl, std::string("images/") + e.name);
    EXPECT_EQ(rec.ThumbUrl, std::string("images/thumbs/") + e.name);
    EXPECT_EQ(JpegSize(Out(std::string("images/") + e.name)), std::make_pair(e.w, e.h)) << e.name;
    EXPECT_EQ(JpegSize(Out(std::string("images/thumbs/") + e.name)), std::make_pair(e.tw, e.th))
        << e.name;
  }
  EXPECT_EQ(form_->OutputDir, photos_ / "_Pellumbra/");
  EXPECT_TRUE(fs::is_directory(Out("styles")));
  EXPECT_TRUE(form_->Label3->Visible());
  EXPECT_FALSE(form_->BCancelProc->Visible());
  EXPECT_TRUE(form_->Button2->Enabled());
  EXPECT_TRUE(form_->FileListBox1->Enabled());
  EXPECT_EQ(OutputWidth, 200);
  // Sources untouched.
  EXPECT_EQ(ReadFileBytes(photos_ / "kaputt.jpg"), "this is no picture");
}

TEST_F(BatchTest, NoToTheStartQuestionChangesNothing) {
  MessageBoxRecorder boxes;
  boxes.answers = {vcl::IDNO};
  OpenPhotos();
  form_->AStartBatch->Execute();
  EXPECT_FALSE(fs::exists(Out("")));
  EXPECT_TRUE(form_->GalleryImages->empty());
}

TEST_F(BatchTest, SelectionOnlyAndSizeErrors) {
  MessageBoxRecorder boxes;
  OpenPhotos();
  form_->RadioButton2->SetChecked(true);
  form_->FileListBox1->SetItemIndex(2);  // Strand 1.jpg
  form_->CheckBox1->SetChecked(true);    // width only
  form_->Edit1->SetText(" 100px");
  form_->AStartBatch->Execute();
  ASSERT_EQ(form_->GalleryImages->size(), 1u);
  EXPECT_EQ(JpegSize(Out("images/Strand_1.jpg")), std::make_pair(100, 75));

  // A width below 1 stops before the run and shows the size error.
  form_->Edit1->SetText("abc");
  form_->AStartBatch->Execute();
  EXPECT_EQ(form_->Label1->Caption(), "Breite und Höhe müssen grösser als 0 sein!");
  EXPECT_EQ(form_->GalleryImages->size(), 1u);
}

TEST_F(BatchTest, DesignSizeQuestion) {
  MessageBoxRecorder boxes;
  OpenPhotos();
  form_->DesignImageSize = 150;
  boxes.answers = {vcl::IDYES, vcl::IDYES};
  form_->AStartBatch->Execute();
  EXPECT_EQ(boxes.calls.at(1).caption, "Achtung!");
  EXPECT_NE(boxes.calls.at(1).text.find("zu gross"), std::string::npos);
  EXPECT_EQ(form_->Edit1->Text(), "150");
  EXPECT_EQ(JpegSize(Out("images/Strand_1.jpg")), std::make_pair(150, 112));
}

TEST_F(BatchTest, ClearingKeepsProtectedFilesAndStyles) {
  MessageBoxRecorder boxes;
  OpenPhotos();
  WriteFileBytes(Out("index.html"), "old");
  WriteFileBytes(Out("styles/site.css"), "keep");
  WriteFileBytes(Out("images/thumbs/old.jpg"), "old");
  WriteFileBytes(Out("images/.hidden"), "keep");
  WriteFileBytes(Out("images/locked.jpg"), "keep");
  chmod(Out("images/locked.jpg").c_str(), 0444);
  WriteFileBytes(work_ / "outside.txt", "keep");
  fs::create_symlink(work_ / "outside.txt", Out("images/link.txt"));
  form_->AStartBatch->Execute();
  EXPECT_FALSE(fs::exists(Out("index.html")));
  EXPECT_FALSE(fs::exists(Out("images/thumbs/old.jpg")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Out("images/link.txt"))));
  EXPECT_EQ(ReadFileBytes(Out("styles/site.css")), "keep");
  EXPECT_EQ(ReadFileBytes(Out("images/.hidden")), "keep");
  EXPECT_EQ(ReadFileBytes(Out("images/locked.jpg")), "keep");
  EXPECT_EQ(ReadFileBytes(work_ / "outside.txt"), "keep");
}

// Links in the output folder lead to a home folder or back to the source
// folder. Whatever they are, the run writes only inside the real output
// folder: every file outside _Pellumbra keeps its bytes, mode and link.
TEST_F(BatchTest, LinksInTheOutputFolderAreReplacedNeverFollowed) {
  TempDir home;
  for (const char* file : {".bashrc", "index.html", "gallery.xml", "Strand_1.jpg",
                           "images/Strand_1.jpg", "images/thumbs/hoch.jpg", "styles/s.css"}) {
    WriteFileBytes(home / file, std::string("home ") + file);
  }
  chmod((home / "images/Strand_1.jpg").c_str(), 0444);
  WriteJpeg(photos_ / "Meer.jpg", 640, 480);  // its copy has the same name
  const struct {
    const char* name;
    std::string target;
    bool readOnlySource;
  } cases[] = {
      {"", home.path(), false},  // _Pellumbra itself
      {"images", "..", true},    // the source folder, read-only
      {"images", home.path(), false},   {"images/thumbs", home / "images/thumbs", false},
      {"images/thumbs", "../..", true}, {"styles", home / "styles", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " -> " + c.target);
    MessageBoxRecorder boxes;
    fs::remove_all(Out(""));
    const fs::path link = *c.name ? fs::path(Out(c.name)) : fs::path(photos_ / "_Pellumbra");
    fs::create_directories(link.parent_path());
    fs::create_symlink(c.target, link);
    for (const auto& entry : fs::directory_iterator(photos_.path())) {
      if (entry.is_regular_file())
        fs::permissions(entry.path(), fs::perms(c.readOnlySource ? 0444 : 0644));
    }
    if (c.readOnlySource) fs::permissions(photos_.path(), fs::perms(0555));
    TreeSnapshot before = TakeSnapshot(photos_.path());
    std::erase_if(before, [](const auto& e) { return e.first.starts_with("/_Pellumbra"); });
    const TreeSnapshot homeBefore = TakeSnapshot(home.path());

    OpenPhotos();
    form_->AStartBatch->Execute();
    TreeSnapshot after = TakeSnapshot(photos_.path());
    fs::permissions(photos_.path(), fs::perms(0700));
    std::erase_if(after, [](const auto& e) { return e.first.starts_with("/_Pellumbra"); });
    EXPECT_EQ(after, before);
    EXPECT_EQ(TakeSnapshot(home.path()), homeBefore);
    ASSERT_EQ(form_->GalleryImages->size(), 4u);
    for (const char* folder : {"", "images", "images/thumbs", "styles"}) {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(Out(folder)))) << folder;
    }
    for (const char* copy : {"images/Meer.jpg", "images/thumbs/Meer.jpg", "images/Strand_1.jpg"}) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Out(copy)))) << copy;
    }
    EXPECT_LT(JpegSize(Out("images/Meer.jpg")).first, 640) << "a resized copy";
  }
}

TEST_F(BatchTest, CancelAsksAndStopsOrGoesOn) {
  for (int answer : {vcl::IDYES, vcl::IDNO}) {
    MessageBoxRecorder boxes;
    OpenPhotos();
    // The cancel button is pressed while the run pumps messages.
    QTimer::singleShot(0, [this] { form_->BCancelProc->Click(); });
    boxes.answers = {vcl::IDYES, answer};
    form_->AStartBatch->Execute();
    ASSERT_GE(boxes.calls.size(), 2u);
    EXPECT_EQ(boxes.calls[1].text, "Wollen Sie die Verarbeitung abbrechen?");
    EXPECT_EQ(boxes.calls[1].caption, "Abbrechen");
    EXPECT_EQ(form_->GalleryImages->size(), answer == vcl::IDYES ? 0u : 3u);
    EXPECT_TRUE(form_->Label3->Visible());
    EXPECT_TRUE(form_->Button2->Enabled());
  }
}

TEST_F(BatchTest, CommandsAreHeldOffDuringARun) {
  MessageBoxRecorder boxes;
  OpenPhotos();
  const std::string folder = form_->DirectoryListBox1->Directory();
  int startQuestions = 0;
  vcl::SetMessageBoxResponder([&](const vcl::MessageBoxCall& call) {
    if (call.text == "Bildverarbeitung starten?") ++startQuestions;
    return vcl::IDYES;
  });
  QTimer::singleShot(0, [&] {
    form_->AStartBatch->Execute();  // a second start
    form_->Close();                 // closing waits for the run
    EXPECT_FALSE(form_->Released());
  });
  form_->AStartBatch->Execute();
  EXPECT_EQ(startQuestions, 1);
  EXPECT_TRUE(form_->Released());  // the deferred close happened after the run
  EXPECT_EQ(folder, form_->DirectoryListBox1->Directory());
}

TEST_F(BatchTest, ACloseDuringTheRunHappensOnceEvenWhenTheExportFails) {
  MessageBoxRecorder boxes;
  OpenPhotos();
  form_->AExportHtml->OnExecute = [](vcl::TObject*) { throw vcl::EFOpenError("Vorlage fehlt"); };
  boxes.answers = {vcl::IDYES, vcl::IDNO};  // start; do not cancel the run
  QTimer::singleShot(0, [this] { form_->Close(); });
  form_->AStartBatch->Execute();
  ASSERT_EQ(boxes.calls.size(), 4u);  // start, cancel?, kaputt.jpg, the export
  EXPECT_EQ(boxes.calls[1].text, "Wollen Sie die Verarbeitung abbrechen?");
  EXPECT_EQ(boxes.calls[3].text, "Vorlage fehlt.");
  EXPECT_TRUE(form_->Released());
}

TEST_F(BatchTest, TargetFolderDialogWhenTheOutputFolderCannotBeMade) {
  MessageBoxRecorder boxes;
  OpenPhotos();
  WriteFileBytes(photos_ / "_Pellumbra", "a file in the way");
  TempDir other;
  // Cancel first: nothing written, result 1.
  vcl::SetModalResponder([](vcl::TForm&) { return vcl::mrCancel; });
  form_->AStartBatch->Execute();
  EXPECT_TRUE(form_->GalleryImages->empty());
  EXPECT_EQ(form_->OutputDir, "");
  EXPECT_TRUE(form_->Button2->Enabled());
  EXPECT_FALSE(form_->BCancelProc->Visible());
  // Then a folder chosen in the dialog.
  vcl::SetModalResponder([&](vcl::TForm& f) {
    EXPECT_EQ(&f, OKBottomDlg1);
    OKBottomDlg1->DirectoryListBox1->SetDirectory(other.path());
    return vcl::mrOk;
  });
  boxes.calls.clear();
  form_->AStartBatch->Execute();
  EXPECT_EQ(boxes.calls.at(1).text,
            "Zielverzeichnis kann im gewählten Verzeichnis nicht angelegt werden");
  EXPECT_EQ(form_->OutputDir, fs::canonical(other.path()).string() + "/_Pellumbra/");
  EXPECT_EQ(form_->GalleryImages->size(), 3u);
  EXPECT_EQ(ReadFileBytes(photos_ / "_Pellumbra"), "a file in the way");
}

TEST_F(BatchTest, AnExceptionOutsideTheGuardedStepsPutsTheWindowBack) {
  MessageBoxRecorder boxes;
  OpenPhotos();
  // Width and height both fixed at a size no bitmap may have.
  form_->CheckBox1->SetChecked(true);
  form_->CheckBox2->SetChecked(true);
  form_->Edit1->SetText("30000");
  form_->Edit2->SetText("30000");
  form_->AStartBatch->Execute();
  ASSERT_GE(boxes.calls.size(), 2u);
  EXPECT_EQ(boxes.calls.back().caption, "Fehler");
  EXPECT_TRUE(form_->Button2->Enabled());
  EXPECT_FALSE(form_->BCancelProc->Visible());
  EXPECT_TRUE(form_->FileListBox1->Enabled());
  EXPECT_FALSE(form_->CommandsHeldOff());
  // The next run goes ahead.
  form_->Edit1->SetText("100");
  form_->Edit2->SetText("100");
  form_->AStartBatch->Execute();
  EXPECT_EQ(form_->GalleryImages->size(), 3u);
}

// A run long enough to be worked on meanwhile: large progressive JPEGs,
// whose decode lets the window answer the user's clicks while it goes on.
class BusyRunTest : public MainWindowFixture {
 protected:
  static constexpr int kPhotos = 8, kWidth = 3000, kHeight = 2000;
  void SetUp() override {
    MainWindowFixture::SetUp();
    vcl::TJPEGImage writer;
    writer.SetProgressiveEncoding(true);
    for (int i = 0; i < kPhotos; ++i) {
      vcl::TBitmap bmp;
      bmp.SetSize(Width(i), Height(i));
      for (int y = 0; y < Height(i); ++y) {
        std::uint8_t* row = bmp.ScanLine(y);
        for (int x = 0; x < Width(i) * 3; ++x)
          row[x] = static_cast<std::uint8_t>(((x + i * 40) ^ y) & 0xFF);
      }
      writer.SaveBitmapToFile(bmp, photos_ / ("foto" + std::to_string(i) + ".jpg"));
    }
    form_->SelectFileByPath(photos_.path());
  }
  // Each photo has a size of its own, so a picture mixed up with another
  // shows.
  static int Width(int i) { return kWidth - 40 * i; }
  static int Height(int i) { return kHeight - 30 * i; }
  static QAbstractButton* Box(vcl::TCheckBox* box) {
    return static_cast<QAbstractButton*>(box->Widget());
  }
  std::string Copy(int i) const { return Out("images/foto" + std::to_string(i) + ".jpg"); }
  std::string Thumb(int i) const { return Out("images/thumbs/foto" + std::to_string(i) + ".jpg"); }
};

// The luminance quantisation table of a JPEG file, and the one libjpeg
// makes for a quality with baseline tables forced: equal when the file was
// written at that quality.
std::vector<int> LumaTableOf(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  std::vector<int> table(info.quant_tbl_ptrs[0]->quantval, info.quant_tbl_ptrs[0]->quantval + 64);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return table;
}
std::vector<int> LumaTableFor(int quality) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  std::vector<int> table(info.quant_tbl_ptrs[0]->quantval, info.quant_tbl_ptrs[0]->quantval + 64);
  jpeg_destroy_compress(&info);
  return table;
}

TEST_F(BusyRunTest, ClicksWhileARemadePictureDecodesSkipNoPhoto) {
  MessageBoxRecorder boxes;
  // "Vorschau" clicked over and over while the run goes on; each click is
  // taken when the run lets the window answer, mostly in the middle of a
  // decode.
  int clicks = 0;
  QTimer clicker;
  clicker.setInterval(1);
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    if (!form_->CommandsHeldOff()) return;
    Box(form_->CheckBox3)->click();
    ++clicks;
  });
  // At the run's first look at the window "Grösse ändern" is unticked: the
  // pictures made ahead at the old size are made again on the window's
  // thread, one after the other, while the clicks arrive.
  QTimer::singleShot(0, [&] {
    Box(form_->CheckBox4)->click();
    clicker.start();
  });
  form_->AStartBatch->Execute();
  clicker.stop();

  EXPECT_GT(clicks, kPhotos);
  ASSERT_EQ(boxes.calls.size(), 1u) << boxes.calls.back().text;  // the start question
  ASSERT_EQ(form_->GalleryImages->size(), static_cast<size_t>(kPhotos));
  for (int i = 0; i < kPhotos; ++i) {
    EXPECT_EQ(JpegSize(Copy(i)), std::make_pair(Width(i), Height(i))) << i;
    EXPECT_EQ(JpegSize(Thumb(i)), std::make_pair(180, 180 * Height(i) / Width(i))) << i;
  }
  // The file list's preview never ran: the size labels stay as the start
  // action emptied them, and the last output is what the preview shows.
  EXPECT_EQ(form_->Label4->Caption(), "");
  EXPECT_EQ(form_->Image1->Width(), 520);
  // After the run the preview follows the clicks again.
  form_->CheckBox3->SetChecked(true);
  form_->FileListBox1->SetItemIndex(0);
  form_->FileListBox1Change(form_.get());
  EXPECT_EQ(form_->Label5->Caption(), std::to_string(Width(0)));
}

TEST_F(BusyRunTest, QualityMovedDuringTheRunAppliesToTheFilesWrittenAfterIt) {
  MessageBoxRecorder boxes;
  // The bar is moved to 50 once three records are made.
  size_t madeBefore = 0;
  QTimer watcher;
  watcher.setInterval(1);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (form_->GalleryImages->size() < 3) return;
    madeBefore = form_->GalleryImages->size();
    form_->TrackBar1->SetPosition(50);
    watcher.stop();
  });
  QTimer::singleShot(0, [&] { watcher.start(); });
  form_->AStartBatch->Execute();

  ASSERT_EQ(boxes.calls.size(), 1u);
  ASSERT_GE(madeBefore, 3u);
  ASSERT_LT(madeBefore + 1, static_cast<size_t>(kPhotos));
  // The entry being worked on when the bar moved is written after it too.
  for (int i = 0; i < kPhotos; ++i) {
    const int quality = static_cast<size_t>(i) < madeBefore ? 90 : 50;
    EXPECT_EQ(LumaTableOf(Copy(i)), LumaTableFor(quality)) << i;
    EXPECT_EQ(LumaTableOf(Thumb(i)), LumaTableFor(quality)) << i;
  }
}

TEST(LeadingIntTest, ReadsTheLeadingNumber) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"640", 640},
               {"  640px", 640},
               {"-5", -5},
               {"+7", 7},
               {"", 0},
               {"abc", 0},
               {"- 5", 0},
               {"99999999999", 2147483647},
               {"-99999999999", -2147483647 - 1},
               {"0x20", 0}};
  for (const auto& c : cases) EXPECT_EQ(LeadingInt(c.text), c.value) << c.text;
}

}  // namespace
