// The pickers, the preview and the dropped-file handler of the main window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/Unit1.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/vcl/graphics/Jpeg.h"
#include "platform/win/WinShell.h"
#include "tests/support/AppEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

namespace fs = std::filesystem;

void WriteJpeg(const std::string& path, int w, int h) {
  vcl::TBitmap bmp;
  bmp.SetSize(w, h);
  vcl::TJPEGImage().SaveBitmapToFile(bmp, path);
}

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
  ASSERT_EQ(boxes_.calls.size(), 1u);
  EXPECT_EQ(boxes_.calls[0].caption, "Achtung!");
}

}  // namespace
