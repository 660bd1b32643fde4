// The drive box, folder list and file list with names that are not UTF-8:
// each entry is handed out by its own bytes and shown decoded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QListWidget>
#include <filesystem>
#include <string>

#include "platform/vcl/FileCtrl.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/SysUtils.h"
#include "tests/support/AppEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

namespace fs = std::filesystem;

// Code page 1252 bytes, as an old camera card or a Windows share names
// them (octal escapes: \337 = "ß", \374 = "ü").
const std::string kStrasse1252 = "Stra\337e.jpg";
const std::string kMuell1252 = "M\374ll";

QListWidget* ListOf(vcl::TWinControl* control) {
  return static_cast<QListWidget*>(control->Widget());
}

std::string Shown(QListWidget* list, int row) { return list->item(row)->text().toStdString(); }

class FileCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    ASSERT_TRUE(WriteFileBytes(dir_ / kStrasse1252, "cp1252"));
    ASSERT_TRUE(WriteFileBytes(dir_ / "Straße.jpg", "utf-8"));  // shown alike, another file
    ASSERT_TRUE(WriteFileBytes(dir_ / "a.jpg", "a"));
    ASSERT_TRUE(WriteFileBytes(dir_ / (kMuell1252 + ".png"), "png"));
    fs::create_directories(dir_ / (kMuell1252 + "/inner"));
    folder_ = fs::canonical(dir_.path()).string();
  }
  void TearDown() override { vcl::SetDriveListOverride({}); }

  TempDir dir_;
  std::string folder_;
  vcl::TForm form_{nullptr};
};

TEST_F(FileCtrlTest, FileListHandsOutTheBytesAndShowsTheDecodedName) {
  auto* files = form_.Create<vcl::TFileListBox>(&form_);
  files->SetMask("*.jpg;*.png");
  files->SetDirectory(dir_.path());
  ASSERT_EQ(files->Count(), 4);
  struct Row {
    std::string bytes;
    std::string shown;
  } rows[] = {{"a.jpg", "a.jpg"},
              {"Straße.jpg", "Straße.jpg"},  // byte order after A-Z: 0xC3 before 0xDF
              {kStrasse1252, "Straße.jpg"},
              {kMuell1252 + ".png", "Müll.png"}};
  for (int i = 0; i < files->Count(); ++i) {
    EXPECT_EQ(files->Item(i), rows[i].bytes) << i;
    EXPECT_EQ(Shown(ListOf(files), i), rows[i].shown) << i;
  }

  // Each name finds its own file, also when the two look alike; A-Z
  // without case still finds the 8-bit name.
  EXPECT_EQ(files->SelectByName("Straße.jpg"), 1);
  EXPECT_EQ(ReadFileBytes(files->FileName()), "utf-8");
  EXPECT_EQ(files->SelectByName("STRA\337E.JPG"), 2);
  EXPECT_EQ(files->FileName(), folder_ + "/" + kStrasse1252);
  EXPECT_EQ(ReadFileBytes(files->FileName()), "cp1252");
  EXPECT_EQ(files->SelectByName("Strasse.jpg"), -1);
  EXPECT_EQ(files->Item(4), "");
}

TEST_F(FileCtrlTest, FolderListEntersAnEightBitFolderByItsBytes) {
  auto* folders = form_.Create<vcl::TDirectoryListBox>(&form_);
  int changes = 0;
  folders->OnChange = [&](vcl::TObject*) { ++changes; };
  folders->SetDirectory(dir_.path());
  changes = 0;
  QListWidget* rows = ListOf(folders);
  int row = -1;
  for (int i = 0; i < rows->count(); ++i)
    if (rows->item(i)->text().trimmed() == QString::fromUtf8("Müll")) row = i;
  ASSERT_GE(row, 0) << "the sub-folder is shown decoded";

  // The user opens it: the folder list, the current folder and the row of
  // the open folder all follow.
  Q_EMIT rows->itemActivated(rows->item(row));
  EXPECT_EQ(folders->Directory(), folder_ + "/" + kMuell1252);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), folder_ + "/" + kMuell1252);
  EXPECT_EQ(changes, 1);
  EXPECT_NE(rows->currentItem()->text().indexOf(QString::fromUtf8("Müll")), -1);

  // A file's path opens the folder that holds it.
  folders->SetDirectory(folder_ + "/" + kStrasse1252);
  EXPECT_EQ(folders->Directory(), folder_);

  // An error names the folder readably.
  try {
    folders->SetDirectory(folder_ + "/fehlt/" + kMuell1252);
    ADD_FAILURE() << "no error";
  } catch (const vcl::EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("/fehlt/Müll"), std::string::npos) << e.what();
  }
}

TEST_F(FileCtrlTest, DriveBoxShowsEightBitMountPointsAndKeepsTheirBytes) {
  const std::string card = "/media/" + kMuell1252;
  vcl::SetDriveListOverride({{"/", "/"}, {card, card}});
  auto* drives = form_.Create<vcl::TDriveComboBox>(&form_);
  auto* combo = static_cast<QComboBox*>(drives->Widget());
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(1).toStdString(), "/media/Müll");
  drives->SetDrive(card);
  EXPECT_EQ(drives->Drive(), card);
  EXPECT_EQ(vcl::DriveOfPath(card + "/" + kStrasse1252), card);
}

}  // namespace
