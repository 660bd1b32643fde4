/*
 * Tests the class-library layer over Qt widgets: exceptions shown as message boxes, form creation,
 * captions, Qt's translations, check boxes, actions, the file and folder lists, modal forms and
 * drive lookup. Message boxes are read from a MessageBoxRecorder and modal forms are answered by a
 * responder, so no test waits for input.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>

#include "platform/vcl/Controls.h"
#include "platform/vcl/FileCtrl.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/SysUtils.h"
#include "tests/support/AppEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

// The environment is registered during static initialisation, before main runs the tests;
// GoogleTest owns and deletes it.
[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

TEST(ControlsTest, GuardShowsExceptionsAndGoesOn) {
  MessageBoxRecorder boxes;
  vcl::Guard([] { throw vcl::EWriteError("Datei kaputt"); });
  vcl::Guard([] { throw std::runtime_error("anders"); });
  // Even a thrown int is caught and shown, and three boxes are counted; each text gains a closing
  // period.
  vcl::Guard([] { throw 42; });
  ASSERT_EQ(boxes.calls.size(), 3u);
  EXPECT_EQ(boxes.calls[0].text, "Datei kaputt.");
  EXPECT_EQ(boxes.calls[0].caption, "Fehler");  // no caption of its own
  EXPECT_EQ(boxes.calls[1].text, "anders.");
}

class BrokenForm : public vcl::TForm {
 public:
  explicit BrokenForm(vcl::TComponent* owner) : vcl::TForm(owner) {
    throw vcl::EFOpenError("Datei fehlt");
  }
};

TEST(ControlsTest, AnExceptionWhileCreatingTheFormsIsShownAndEndsWithZero) {
  MessageBoxRecorder boxes;
  vcl::TForm* first = nullptr;
  BrokenForm* second = nullptr;
  // The second form's constructor throws. Execute then shows one box and returns 0, second stays
  // null, and the first form, made main form, is destroyed again.
  int result = vcl::Application->Execute([&] {
    vcl::Application->CreateForm(first);
    vcl::Application->CreateForm(second);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(vcl::Application->MainForm, nullptr);  // destroyed again
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_EQ(boxes.calls[0].text, "Datei fehlt.");
}

TEST(ControlsTest, MessageBoxKeepsItsCaption) {
  MessageBoxRecorder boxes;
  boxes.answers = {vcl::IDNO};
  EXPECT_EQ(vcl::MessageBox("Frage?", "Achtung!", vcl::MB_YESNO), vcl::IDNO);
  EXPECT_EQ(boxes.calls.at(0).caption, "Achtung!");
}

TEST(ControlsTest, QtsOwnDialogsSpeakGerman) {
  // The font and colour dialogs come from Qt; their buttons follow Qt's
  // translation, which the application object loads whatever the locale.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), "Abbrechen");
}

TEST(ControlsTest, CheckBoxClickAlsoOnProgramChangeButNotOnSameState) {
  vcl::TForm form(nullptr);
  auto* box = form.Create<vcl::TCheckBox>(&form);
  int clicks = 0;
  box->OnClick = [&](vcl::TObject*) { ++clicks; };
  box->SetChecked(true);
  // Setting the same state again raises nothing, so true, true, false gives two clicks.
  box->SetChecked(true);
  box->SetChecked(false);
  EXPECT_EQ(clicks, 2);
}

TEST(ControlsTest, ActionsRunThroughButtonsAndMenusUnlessHidden) {
  vcl::TForm form(nullptr);
  auto* action = form.Create<vcl::TAction>(&form);
  action->Caption = "Tun";
  int runs = 0;
  action->OnExecute = [&](vcl::TObject*) { ++runs; };
  auto* button = form.Create<vcl::TButton>(&form);
  button->SetCaption("Start");
  // The button keeps the caption it had before the action; the menu item below takes the action's
  // caption.
  button->SetAction(action);
  EXPECT_EQ(button->Caption(), "Start");
  button->Click();
  auto* menu = form.Create<vcl::TMainMenu>(&form);
  vcl::TMenuItem* item = menu->AddMenu("Datei")->AddItem(action);
  EXPECT_EQ(item->Caption(), "Tun");
  item->Click();
  item->SetVisible(false);
  item->Click();
  button->SetEnabled(false);
  button->Click();
  // Trace: the button click and the visible menu item each run the action; the hidden item and the
  // disabled button do not, so the count is 2.
  EXPECT_EQ(runs, 2);
}

TEST(ControlsTest, FileListRaisesChangeAfterReadingNotOnProgramSelection) {
  TempDir dir;
  for (const char* n : {"b.JPG", "a.jpg", "c.png", "notes.txt", ".hidden.jpg"})
    WriteFileBytes(dir / n, "x");
  vcl::TForm form(nullptr);
  auto* list = form.Create<vcl::TFileListBox>(&form);
  list->SetMultiSelect(true);
  list->SetMask("*.jpg;*.png");
  int changes = 0;
  list->OnChange = [&](vcl::TObject*) { ++changes; };
  list->SetDirectory(dir.path());
  // Reading a folder raises one change; selecting by index or by name raises none, and Update
  // raises the next.
  EXPECT_EQ(changes, 1);
  // The mask drops notes.txt and the leading dot hides .hidden.jpg; SelectByName below ignores
  // case.
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->Item(0), "a.jpg");
  EXPECT_EQ(list->Item(1), "b.JPG");
  EXPECT_EQ(list->Item(2), "c.png");
  EXPECT_EQ(list->FileName(), "");
  list->SetItemIndex(1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(list->FileName(), dir / "b.JPG");
  EXPECT_EQ(list->SelectByName("C.PNG"), 2);
  EXPECT_EQ(changes, 1);
  list->Update();
  EXPECT_EQ(changes, 2);
}

TEST(ControlsTest, FileListGoesPatternByPatternAndReadsAtOnce) {
  TempDir dir;
  for (const char* n : {"a.png", "B.jpg", "c.JPG", "d.bmp"}) WriteFileBytes(dir / n, "x");
  ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);  // would block a reader
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  vcl::TForm form(nullptr);
  auto* list = form.Create<vcl::TFileListBox>(&form);
  // Four of the five entries are listed: the FIFO is not.
  EXPECT_EQ(list->Count(), 4);  // the current folder, mask "*.*"
  list->SetMask("*.jpg;*.png;*.JPG");
  // Patterns apply in turn: *.jpg already takes both B.jpg and c.JPG, *.png adds a.png, and *.JPG
  // adds nothing new.
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->Item(0), "B.jpg");
  EXPECT_EQ(list->Item(1), "c.JPG");
  EXPECT_EQ(list->Item(2), "a.png");
}

TEST(ControlsTest, FolderListChangesCurrentFolderAndRaisesChangeOnlyOnChange) {
  TempDir dir;
  WriteFileBytes(dir / "sub/x.jpg", "x");
  vcl::TForm form(nullptr);
  auto* folders = form.Create<vcl::TDirectoryListBox>(&form);
  int changes = 0;
  folders->OnChange = [&](vcl::TObject*) { ++changes; };
  folders->SetDirectory(dir / "sub");
  EXPECT_EQ(changes, 1);
  folders->SetDirectory(dir / "sub/x.jpg");  // a file opens its folder
  // The file's path opens sub again, which is no change.
  EXPECT_EQ(changes, 1);
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_EQ(std::string(cwd), folders->Directory());
  EXPECT_THROW(folders->SetDirectory(dir / "missing"), vcl::Exception);
}

TEST(ControlsTest, ModalFormsGoThroughTheResponder) {
  vcl::TForm form(nullptr);
  // The responder answers in place of a shown form; resetting it to null keeps later tests off it.
  vcl::SetModalResponder([](vcl::TForm&) { return vcl::mrOk; });
  EXPECT_EQ(form.ShowModal(), vcl::mrOk);
  vcl::SetModalResponder(nullptr);
}

TEST(ControlsTest, DriveOfPathIsTheLongestMountPrefix) {
  vcl::SetDriveListOverride({{"/", "/"}, {"/media/usb", "usb"}, {"/media/usb2", "usb2"}});
  EXPECT_EQ(vcl::DriveOfPath("/media/usb/fotos"), "/media/usb");
  EXPECT_EQ(vcl::DriveOfPath("/media/usb2"), "/media/usb2");
  // A prefix counts only up to a separator, so /media/usb22 is not on /media/usb2 and falls back
  // to the root.
  EXPECT_EQ(vcl::DriveOfPath("/media/usb22/x"), "/");
  vcl::SetDriveListOverride({});
}

}  // namespace
