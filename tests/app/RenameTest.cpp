// Renaming in place through the main window: the rename-only run of the
// start action and the single rename from a double click on the file list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QWidget>
#include <filesystem>

#include "app/RenameRules.h"
#include "app/Unit1.h"
#include "app/Unit3.h"
#include "tests/support/AppEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

namespace fs = std::filesystem;

class RenameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(work_.path().c_str()), 0);
    CommandLine.clear();
    OKBottomDlg = &dialog_;
    form_ = std::make_unique<TForm1>(nullptr);
    form_->CheckBox3->SetChecked(false);  // no preview: the files are not pictures
  }
  void TearDown() override {
    vcl::SetModalResponder(nullptr);
    form_->Close();
    form_.reset();
    OKBottomDlg = nullptr;
  }
  // Makes the files (content = their name) and opens the folder.
  void Make(const std::vector<std::string>& names) {
    for (const std::string& n : names) WriteFileBytes(photos_ / n, n);
    form_->SelectFileByPath(photos_.path());
  }
  // The start action with "nur Name ändern" checked.
  void RenameRun(const std::string& affix) {
    form_->Edit3->SetText(affix);
    form_->CheckBox5->SetChecked(true);
    form_->AStartBatch->Execute();
  }
  // A double click on entry index, answering the dialog with typed (OK) or
  // Cancel when typed is empty; returns what the dialog showed.
  std::string DoubleClick(int index, const std::string& typed, bool ok = true) {
    form_->FileListBox1->SetItemIndex(index);
    std::string shown;
    vcl::SetModalResponder([&](vcl::TForm& dlg) {
      EXPECT_EQ(&dlg, &dialog_);
      shown = dialog_.Edit1->Text();
      dialog_.Edit1->SetText(typed);
      return ok ? vcl::mrOk : vcl::mrCancel;
    });
    form_->FileListBox1DblClick(form_->FileListBox1);
    vcl::SetModalResponder(nullptr);
    return shown;
  }

  TempDir work_, photos_;
  TOKBottomDlg dialog_{nullptr};
  std::unique_ptr<TForm1> form_;
};

TEST(RenameRulesTest, SplitAffixAndRefusals) {
  const struct {
    const char* name;
    bool postfix;
    const char* affix;
    const char* expected;
  } cases[] = {
      {"a.jpg", true, "_web", "a_web.jpg"},
      {"b.PNG", false, "_web", "_webb.PNG"},  // the extension keeps its case
      {"x.y.jpg", true, "_web", "x.y_web.jpg"},
      {"noext", true, "_2", "noext_2"},
      {".hidden", false, "p", "p.hidden"},
      {"a.jpg", true, "", "a.jpg"},
      // An 8-bit name (code page 1252 "Müll") keeps its bytes; the affix
      // joins it in the same code page when it can, else as typed.
      {"M\xfcll.jpg", true, "_gr\xc3\xbcn", "M\xfcll_gr\xfcn.jpg"},
      {"M\xfcll.jpg", true, "_\xe2\x82\xac", "M\xfcll_\x80.jpg"},          // euro sign
      {"M\xfcll.jpg", true, "_\xe4\xb8\xad", "M\xfcll_\xe4\xb8\xad.jpg"},  // not in 1252
  };
  for (const auto& c : cases)
    EXPECT_EQ(renaming::AffixedName(c.name, c.postfix, c.affix), c.expected) << c.name;

  for (const std::string& bad :
       std::vector<std::string>{"", ".", "..", "a/b.jpg", std::string("a\0b.jpg", 7)})
    EXPECT_FALSE(renaming::IsAcceptableName(bad)) << bad;
  for (const std::string& good :
       std::vector<std::string>{"...", ".x", "a b.jpg", "\\x.jpg", "M\xfcll.jpg"})
    EXPECT_TRUE(renaming::IsAcceptableName(good)) << good;
}

TEST_F(RenameTest, RenameOnlyRunAddsTheAffixToTheChosenFiles) {
  MessageBoxRecorder boxes;
  Make({"a.jpg", "b.png", "x.y.jpg"});
  RenameRun("_web");
  EXPECT_EQ(FolderNames(photos_.path()),
            (std::vector<std::string>{"a_web.jpg", "b_web.png", "x.y_web.jpg"}));
  EXPECT_EQ(ReadFileBytes(photos_ / "b_web.png"), "b.png");
  // No pictures, no output folder, no gallery: only the start question.
  EXPECT_EQ(boxes.calls.size(), 1u);
  EXPECT_FALSE(fs::exists(photos_ / "_Pellumbra"));
  EXPECT_TRUE(form_->GalleryImages->empty());
  // The list shows the new names, the first selected.
  EXPECT_EQ(form_->FileListBox1->Item(0), "a_web.jpg");
  EXPECT_EQ(form_->FileListBox1->ItemIndex(), 0);

  RenameRun("_web");  // twice: twice the affix
  EXPECT_EQ(form_->FileListBox1->Item(0), "a_web_web.jpg");
  form_->LabelFX1Click(form_->LabelFX1);  // prefix
  RenameRun("p-");
  EXPECT_EQ(FolderNames(photos_.path()),
            (std::vector<std::string>{"p-a_web_web.jpg", "p-b_web_web.png", "p-x.y_web_web.jpg"}));
  RenameRun("");  // an empty affix: every name stays
  EXPECT_EQ(FolderNames(photos_.path()).size(), 3u);
  EXPECT_EQ(form_->FileListBox1->Item(0), "p-a_web_web.jpg");
}

TEST_F(RenameTest, SelectionOrAllAndTheFilesTheListDoesNotShow) {
  MessageBoxRecorder boxes;
  Make({"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg", "notes.txt"});
  form_->RadioButton2->SetChecked(true);
  form_->FileListBox1->SetItemIndex(1);
  form_->FileListBox1->SetSelected(3, true);
  form_->FileListBox1->SetSelected(0, false);
  RenameRun("_s");
  EXPECT_EQ(
      FolderNames(photos_.path()),
      (std::vector<std::string>{"1.jpg", "2_s.jpg", "3.jpg", "4_s.jpg", "5.jpg", "notes.txt"}));
  form_->RadioButton1->SetChecked(true);  // "Alle", whatever is selected
  RenameRun("_a");
  EXPECT_EQ(FolderNames(photos_.path()),
            (std::vector<std::string>{"1_a.jpg", "2_s_a.jpg", "3_a.jpg", "4_s_a.jpg", "5_a.jpg",
                                      "notes.txt"}));
}

// Linux's rename would replace a file of the new name; these leave both
// files as they were, without a message, and the run goes on.
TEST_F(RenameTest, RenameOnlyRunNeverReplacesOrLosesAFile) {
  MessageBoxRecorder boxes;
  Make({"a.jpg", "a_web.jpg", "b.jpg", "c.jpg"});
  fs::create_directory(photos_ / "c_web.jpg");  // a folder of the new name
  form_->RadioButton2->SetChecked(true);
  for (int i : {0, 2, 3}) form_->FileListBox1->SetSelected(i, true);  // not a_web.jpg
  RenameRun("_web");
  EXPECT_EQ(ReadFileBytes(photos_ / "a.jpg"), "a.jpg");
  EXPECT_EQ(ReadFileBytes(photos_ / "a_web.jpg"), "a_web.jpg");
  EXPECT_EQ(ReadFileBytes(photos_ / "b_web.jpg"), "b.jpg");
  EXPECT_EQ(ReadFileBytes(photos_ / "c.jpg"), "c.jpg");
  EXPECT_TRUE(fs::is_directory(photos_ / "c_web.jpg"));
  EXPECT_EQ(boxes.calls.size(), 1u);  // the start question only

  // Affixes that would name another folder or a cut name, in either mode.
  for (bool prefix : {false, true}) {
    if (prefix) form_->LabelFX1Click(form_->LabelFX1);
    for (const std::string& affix :
         std::vector<std::string>{"/../x", "/", std::string("x\0y", 3)}) {
      const auto before = FolderNames(photos_.path());
      RenameRun(affix);
      EXPECT_EQ(FolderNames(photos_.path()), before) << affix;
    }
  }
  for (const char* moved : {"xa.jpg", "xa_web.jpg", "xb_web.jpg", "xc.jpg"})
    EXPECT_FALSE(fs::exists(photos_ / (std::string("../") + moved))) << moved;
  EXPECT_EQ(boxes.calls.size(), 7u);
}

TEST_F(RenameTest, EightBitNamesKeepTheirBytes) {
  MessageBoxRecorder boxes;
  const std::string name =
      "Stra\xdf"
      "e.jpg";  // code page 1252 "Straße.jpg"
  Make({name});
  RenameRun("_gr\xc3\xbcn");  // "_grün", typed
  EXPECT_EQ(FolderNames(photos_.path()), std::vector<std::string>{"Stra\xdf"
                                                                  "e_gr\xfcn.jpg"});

  // The dialog shows the name as text; confirming it unchanged with another
  // extension kept keeps the bytes, a typed name is taken as typed (UTF-8).
  const std::string now =
      "Stra\xdf"
      "e_gr\xfcn.jpg";
  EXPECT_EQ(DoubleClick(0,
                        "Stra\xc3\x9f"
                        "e_gr\xc3\xbcn"),
            "Stra\xc3\x9f"
            "e_gr\xc3\xbcn");
  EXPECT_EQ(FolderNames(photos_.path()), std::vector<std::string>{now});
  EXPECT_EQ(DoubleClick(0,
                        "Gr\xc3\xbc\xc3\x9f"
                        "e"),
            "Stra\xc3\x9f"
            "e_gr\xc3\xbcn");
  EXPECT_EQ(FolderNames(photos_.path()), std::vector<std::string>{"Gr\xc3\xbc\xc3\x9f"
                                                                  "e.jpg"});
  EXPECT_EQ(ReadFileBytes(photos_ / "Gr\xc3\xbc\xc3\x9f"
                                    "e.jpg"),
            name);
  EXPECT_EQ(boxes.calls.size(), 1u);
}

TEST_F(RenameTest, DoubleClickRenamesToTheTypedNameWithTheOldExtension) {
  MessageBoxRecorder boxes;
  Make({"a.jpg", "c.JPG", "d.jpg", "taken.jpg"});
  EXPECT_EQ(DoubleClick(0, "b"), "a");
  EXPECT_TRUE(fs::exists(photos_ / "b.jpg"));
  EXPECT_EQ(form_->FileListBox1->ItemIndex(), 0);  // the same position again
  DoubleClick(0, "b.png");
  EXPECT_EQ(ReadFileBytes(photos_ / "b.png.jpg"), "a.jpg");
  DoubleClick(0, "zzz", /*ok=*/false);  // Cancel changes nothing
  EXPECT_TRUE(fs::exists(photos_ / "b.png.jpg"));
  DoubleClick(1, "C");  // only the case differs: renamed, extension as it was
  EXPECT_EQ(ReadFileBytes(photos_ / "C.JPG"), "c.JPG");
  EXPECT_FALSE(fs::exists(photos_ / "c.JPG"));
  DoubleClick(1, "C");  // the name it has: nothing to do, nothing to report
  EXPECT_TRUE(boxes.calls.empty());
  // The list is sorted anew; the entry at the old position is selected.
  DoubleClick(0, "zz");
  EXPECT_EQ(form_->FileListBox1->Item(0), "C.JPG");
  EXPECT_EQ(form_->FileListBox1->ItemIndex(), 0);
}

TEST_F(RenameTest, DoubleClickReportsEveryRefusedRename) {
  MessageBoxRecorder boxes;
  Make({"a.jpg", "taken.jpg"});
  fs::create_directory(photos_ / "sub");
  const struct {
    int index;
    std::string typed;
  } cases[] = {
      {0, "taken"},                 // the name of another file
      {0, "sub/x"},                 // another folder
      {0, "../a"},                  // out of the folder
      {0, std::string("t\0x", 3)},  // a NUL would cut the name
      {0, std::string(300, 'n')},   // longer than a name may be
  };
  const auto before = FolderNames(photos_.path());
  for (const auto& c : cases) {
    boxes.calls.clear();
    DoubleClick(c.index, c.typed);
    ASSERT_EQ(boxes.calls.size(), 1u) << c.typed;
    EXPECT_EQ(boxes.calls[0].text, form_->ErrorMsgCantRename);
    EXPECT_EQ(boxes.calls[0].caption, "Fehler");
    EXPECT_EQ(FolderNames(photos_.path()), before) << c.typed;
    EXPECT_EQ(ReadFileBytes(photos_ / "taken.jpg"), "taken.jpg");
    EXPECT_EQ(form_->FileListBox1->ItemIndex(), c.index);
  }
}

TEST_F(RenameTest, RenameDialogLayout) {
  EXPECT_EQ(dialog_.Caption(), "Rename File");
  EXPECT_EQ(dialog_.Label1->Caption(), "Neuen Dateinamen ohne Endung eingeben !");
  EXPECT_EQ(dialog_.OKBtn->Caption(), "OK");
  EXPECT_EQ(dialog_.CancelBtn->Caption(), "Abbrechen");
  EXPECT_EQ(dialog_.ClientWidget()->width(), 312);
  EXPECT_EQ(dialog_.ClientWidget()->height(), 93);
}

}  // namespace
