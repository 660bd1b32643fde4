// The stamp dialog, the rotate and mirror window, the notice box and the
// commands that lead out of the program (help, about, home page, opening
// the previewed file), driven headless through their windows. Nothing is
// really opened: the shell's opener is a responder or a stand-in script.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <filesystem>

#include "gallery/forms/WinTagEditor.h"
#include "platform/win/WinShell.h"
#include "tests/app/ProgramWindows.h"
#include "tests/support/AppEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/win/ScopedEnv.h"

namespace {

[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

namespace fs = std::filesystem;

// Runs the event loop until done() or about five seconds have passed.
bool WaitFor(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

class DialogsTest : public ProgramWindowsTest {
 protected:
  void SetUp() override {
    ProgramWindowsTest::SetUp();
    if (HasFatalFailure()) return;
    win::SetShellOpenResponder([this](const std::string& target) {
      opened_.push_back(target);
      return true;
    });
  }
  void TearDown() override {
    win::SetShellOpenResponder(nullptr);
    vcl::SetModalResponder(nullptr);
    ProgramWindowsTest::TearDown();
  }
  // Answers modal forms (counting them) with `result`, after `act`.
  void AnswerModal(int result, std::function<void(vcl::TForm&)> act = {}) {
    vcl::SetModalResponder([this, result, act](vcl::TForm& form) {
      modalShown_.push_back(&form);
      if (act) act(form);
      return result;
    });
  }

  std::vector<std::string> opened_;
  std::vector<vcl::TForm*> modalShown_;
};

TEST_F(DialogsTest, StampDialogStoresTheTextOnOkOnly) {
  TForm2& d = *form2_;
  EXPECT_EQ(d.Caption(), "Text Eingabe");
  EXPECT_EQ(d.CheckBox1->Caption(), "Diesen Text verwenden");
  EXPECT_FALSE(d.CheckBox1->Checked());
  EXPECT_TRUE(d.RBRight->Checked() && d.RBBottom->Checked());
  EXPECT_EQ(d.ClientWidget()->width(), 312);
  EXPECT_EQ(d.ClientWidget()->height(), 188);

  // "Text" opens it modally; typed text and OK end the modal loop.
  StampText = "alt";
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(d.Visible());
    d.Edit1->SetText("© Anna Müller");
    d.CheckBox1->SetChecked(true);
    d.RBLeft->SetChecked(true);  // one group: the vertical choice stays
    d.Button1->Click();
  });
  form_->Button5->Click();
  EXPECT_FALSE(d.Visible());
  EXPECT_EQ(StampText, "© Anna Müller");
  EXPECT_TRUE(d.RBLeft->Checked());
  EXPECT_FALSE(d.RBRight->Checked() || d.RBCenter->Checked());
  EXPECT_TRUE(d.RBBottom->Checked());

  // Closed by its frame: the text stays, the other choices hold anyway.
  QTimer::singleShot(0, [&] {
    d.Edit1->SetText("verworfen");
    d.RBTop->SetChecked(true);
    d.TopWidget()->close();
  });
  form_->Button5->Click();
  EXPECT_FALSE(d.Visible());
  EXPECT_EQ(StampText, "© Anna Müller");
  EXPECT_TRUE(d.RBTop->Checked());

  // OK with an empty field: an empty text.
  QTimer::singleShot(0, [&] {
    d.Edit1->SetText("");
    d.Button1->Click();
  });
  form_->Button5->Click();
  EXPECT_EQ(StampText, "");
}

TEST_F(DialogsTest, RotateWindowFlagsAndPlace) {
  TForm4& w = *form4_;
  EXPECT_EQ(w.Caption(), "drehen & spiegeln");
  const Qt::WindowFlags flags = w.TopWidget()->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::Tool));
  EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_EQ(w.ClientWidget()->width(), 168);
  EXPECT_EQ(w.ClientWidget()->height(), 247);

  EXPECT_EQ(form_->RotateFlags(), 0u);  // "nicht drehen", "nicht spiegeln"
  const struct {
    vcl::TRadioButton* turn;
    vcl::TRadioButton* mirror;
    unsigned flags;
  } cases[] = {
      {w.RadioButton2, w.RadioButton5, 1},  {w.RadioButton3, w.RadioButton5, 2},
      {w.RadioButton4, w.RadioButton5, 4},  {w.RadioButton1, w.RadioButton6, 8},
      {w.RadioButton1, w.RadioButton7, 16}, {w.RadioButton2, w.RadioButton6, 9},
      {w.RadioButton3, w.RadioButton7, 18}, {w.RadioButton4, w.RadioButton7, 20},
      {w.RadioButton1, w.RadioButton5, 0},
  };
  for (const auto& c : cases) {
    c.turn->SetChecked(true);
    c.mirror->SetChecked(true);
    EXPECT_EQ(form_->RotateFlags(), c.flags);
  }

  // Shown without blocking, 8 and 45 pixels from the main window's corner;
  // moved away, the command brings it back.
  form_->Show();
  form_->MoveTo(120, 70);
  form_->MShowRotateMirror->Click();
  EXPECT_TRUE(w.Visible());
  EXPECT_EQ(w.FrameLeft(), form_->FrameLeft() + 8);
  EXPECT_EQ(w.FrameTop(), form_->FrameTop() + 45);
  w.MoveTo(400, 300);
  form_->MShowRotateMirror->Click();
  EXPECT_EQ(w.FrameLeft(), form_->FrameLeft() + 8);
  EXPECT_EQ(w.FrameTop(), form_->FrameTop() + 45);
  w.BClose->Click();
  EXPECT_FALSE(w.Visible());
  EXPECT_EQ(form_->RotateFlags(), 0u);  // the choice stays after hiding
}

TEST_F(DialogsTest, NoticeBoxSlotsAndTheirFlags) {
  TFMsg& m = *msg_;
  AnswerModal(vcl::mrOk);
  for (int n : {-1, 1, 7, 8}) {
    EXPECT_EQ(m.ShowMsg(n), 2) << n;
    EXPECT_FALSE(m.IsMsgShown(n)) << n;
  }
  EXPECT_TRUE(modalShown_.empty());
  EXPECT_TRUE(m.IsMsgShown(0));
  EXPECT_EQ(m.ShowMsg(0), 1);
  EXPECT_EQ(m.TextCap->Caption(), "Achtung!");
  EXPECT_EQ(m.TextDesc->Caption(),
            "Das Programm muss auf das Internet zugreifen, um die ausgewählte Funktion "
            "ausführen zu können.\nWenn eine Internetverbindung besteht, klicken Sie bitte "
            "auf 'OK'. Wenn Ihr Computer momentan nicht mit dem Internet verbunden ist, "
            "klicken Sie auf 'Abbrechen' und rufen die gewählte Funktion erneut auf, wenn Sie "
            "eine Internetverbindung hergestellt haben.");
  EXPECT_EQ(m.CBShow->Caption(), "Diese Meldung nicht mehr zeigen");
  EXPECT_EQ(m.Caption(), "");
  EXPECT_EQ(m.CurrentMsg, 0);
}

// The real modal loop: the box stands in the middle of the screen, its
// check box hides the notice at once, whichever button closes it.
TEST_F(DialogsTest, NoticeBeforeTheInternetAndItsCheckBox) {
  TFMsg& m = *msg_;
  vcl::SetModalResponder(nullptr);
  form_->Show();
  form_->MoveTo(0, 0);
  int shown = 0;
  auto answer = [&](std::vector<bool> checks, vcl::TButton* button) {
    QTimer::singleShot(0, [&, checks, button] {
      ++shown;
      EXPECT_TRUE(m.Visible());
      EXPECT_EQ(m.FrameLeft(), static_cast<int>(vcl::ScreenWidth() * 0.5 - m.FrameWidth() * 0.5));
      EXPECT_EQ(m.FrameTop(), static_cast<int>(vcl::ScreenHeight() * 0.5 - m.FrameHeight() * 0.5));
      EXPECT_FALSE(m.CBShow->Checked());
      for (bool c : checks) m.CBShow->SetChecked(c);
      button->Click();
    });
  };
  // Checked and unchecked again before OK: the notice stays on.
  answer({true, false}, m.BOk);
  form_->OpenUrlWithNotice("https://example.invalid/a");
  // Checked, then "Abbrechen": nothing opens, and the notice is off.
  answer({true}, m.BCancel);
  form_->OpenUrlWithNotice("https://example.invalid/b");
  EXPECT_FALSE(m.IsMsgShown(0));
  form_->OpenUrlWithNotice("https://example.invalid/c");  // no box now
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(opened_,
            (std::vector<std::string>{"https://example.invalid/a", "https://example.invalid/c"}));

  // Closed by its frame: Cancel.
  m.Msg[0].show = true;
  QTimer::singleShot(0, [&] { m.TopWidget()->close(); });
  EXPECT_EQ(m.ShowMsg(0), 2);
}

// A mouse click on the box or on its text ticks "Diese Meldung nicht mehr
// zeigen": the frame around texts and box lies beneath them. The title bar
// stays empty (Qt shows the program's name for an empty window title).
TEST_F(DialogsTest, NoticeBoxCheckBoxTakesTheMouseAndItsTitleStaysEmpty) {
  TFMsg& m = *msg_;
  vcl::SetModalResponder(nullptr);
  QWidget* box = m.CBShow->Widget();
  for (const QPoint at : {QPoint(6, box->height() / 2), QPoint(120, box->height() / 2)}) {
    m.Msg[0].show = true;
    QTimer::singleShot(0, [&, at] {
      QWidget* hit = m.TopWidget()->childAt(box->mapTo(m.TopWidget(), at));
      EXPECT_TRUE(hit == box || box->isAncestorOf(hit)) << at.x();
      if (hit) {
        const QPoint local = hit->mapFrom(m.TopWidget(), box->mapTo(m.TopWidget(), at));
        const QPoint global = hit->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(hit, &press);
        QCoreApplication::sendEvent(hit, &release);
      }
      EXPECT_TRUE(m.CBShow->Checked()) << at.x();
      EXPECT_EQ(m.Caption(), "");
      EXPECT_FALSE(m.TopWidget()->windowTitle().isEmpty());
      m.BOk->Click();
    });
    EXPECT_EQ(m.ShowMsg(0), 1);
    EXPECT_FALSE(m.IsMsgShown(0)) << at.x();
  }
}

TEST_F(DialogsTest, HelpOpensTheLocalFileElseTheWebPageAfterTheNotice) {
  TempDir program;
  form_->AppDir = program.path() + "/";
  form_->LocalHelpFile = form_->AppDir + "lang/de/help/index.htm";
  const std::string cwd = fs::canonical(program.path());

  // No local file: the notice, then the online help; Cancel opens nothing.
  AnswerModal(vcl::mrCancel);
  form_->MShowHelp->Click();
  EXPECT_EQ(fs::current_path(), cwd);
  EXPECT_EQ(modalShown_, std::vector<vcl::TForm*>{msg_});
  EXPECT_TRUE(opened_.empty());
  AnswerModal(vcl::mrOk);
  form_->MShowHelp->Click();
  EXPECT_EQ(opened_, std::vector<std::string>{form_->WebHelpUrl});
  EXPECT_NE(form_->WebHelpUrl.find("?Language=de"), std::string::npos);

  // With the file: opened at once, never the notice.
  WriteFileBytes(form_->LocalHelpFile, "<html></html>");
  ASSERT_EQ(chdir(work_.path().c_str()), 0);
  modalShown_.clear();
  opened_.clear();
  form_->MShowHelp->Click();
  EXPECT_EQ(opened_, std::vector<std::string>{form_->LocalHelpFile});
  EXPECT_TRUE(modalShown_.empty());
  EXPECT_EQ(fs::current_path(), cwd);
}

TEST_F(DialogsTest, ShippedHelpPageIsGermanUtf8AndLoadsNothingFromOutside) {
  const std::string page = ReadFileBytes(PELLUMBRA_SOURCE_DIR "/resources/lang/de/help/index.htm");
  ASSERT_FALSE(page.empty());
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("lang=\"de\""), std::string::npos);
  for (const char* outside : {"http:", "https:", "//", "src=", "@import", "url("})
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  for (const char* topic : {"Grösse ändern", "Design", "_Pellumbra", "Zip", "Drehen / Spiegeln",
                            "nur Name ändern", "JPEG-Qualität", "PostFix"})
    EXPECT_NE(page.find(topic), std::string::npos) << topic;
}

TEST_F(DialogsTest, AboutBoxAndHomePage) {
  MessageBoxRecorder boxes;
  form_->MShowAbout->Click();
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_EQ(boxes.calls[0].caption, form_->MenuAbout);
  EXPECT_EQ(boxes.calls[0].flags, vcl::MB_OK);  // no icon
  const std::string& text = boxes.calls[0].text;
  EXPECT_EQ(text.rfind("\n\n" + form_->FreeImageText),
            text.size() - form_->FreeImageText.size() - 2);
  EXPECT_NE(text.find("Pellumbra"), std::string::npos);
  EXPECT_NE(text.find("1.1"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);

  // The logo opens the home page, never after the notice.
  AnswerModal(vcl::mrCancel);
  form_->Image2->OnClick(form_->Image2);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].substr(opened_[0].size() - 12), "?Language=de");
  EXPECT_TRUE(modalShown_.empty());
}

TEST_F(DialogsTest, TagEditorCommandShowsItsWindowWithoutBlocking) {
  TFTagEditor editor(nullptr);
  FTagEditor = &editor;
  AnswerModal(vcl::mrOk);
  form_->ADefineTags->Execute();
  EXPECT_TRUE(editor.Visible());
  EXPECT_TRUE(modalShown_.empty());
  editor.Hide();
  FTagEditor = nullptr;
}

// A double click on the preview opens the file through xdg-open (here a
// stand-in on PATH that waits for a gate, then exits with a chosen code).
// The window goes on at once; the opener's answer is reported when it
// comes, in German, never as a path.
TEST_F(DialogsTest, FailedOpeningIsReportedWhenTheOpenerAnswers) {
  TempDir bin, photos;
  const std::string gate = bin / "gate", code = bin / "code", args = bin / "args";
  ASSERT_TRUE(WriteFileBytes(bin / "xdg-open",
                             "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args + ".tmp'\nmv '" + args +
                                 ".tmp' '" + args + "'\nwhile [ ! -e '" + gate +
                                 "' ]; do sleep 0.01; done\nexit $(cat '" + code + "')\n"));
  chmod((bin / "xdg-open").c_str(), 0755);
  ScopedEnv path("PATH", bin.path() + ":/usr/bin:/bin");
  win::SetShellOpenResponder(nullptr);
  fs::copy_file(PELLUMBRA_SOURCE_DIR "/tests/data/imaging/quarters.png", photos / "a b.png");
  form_->CheckBox3->SetChecked(false);
  form_->SelectFileByPath(photos / "a b.png");
  const std::string file = fs::canonical(photos.path()).string() + "/a b.png";
  ASSERT_EQ(form_->FileListBox1->FileName(), file);

  MessageBoxRecorder boxes;
  const struct {
    int exitCode;
    std::string path;
    std::string text;
  } cases[] = {
      {3, file, "Der angegebene Dateityp ist auf Ihrem Computer keiner Anwendung zugeordnet !"},
      {2, file, "Die angegebene Datei wurde nicht gefunden !"},
      {2, photos / "weg/x.png", "Der Pfad zur Datei wurde nicht gefunden !"},
      {5, file, "Dateizugriff wird vom Betriebssystem verweigert !"},
      {4, file, "Datei konnte nicht geöffnet werden !"},
      {1, file, "Datei konnte nicht geöffnet werden !"},
      {0, file, ""},
  };
  for (const auto& c : cases) {
    boxes.calls.clear();
    fs::remove(gate);
    fs::remove(args);
    WriteFileBytes(code, std::to_string(c.exitCode));
    if (c.path == file)
      form_->Image1DblClick(form_->Image1);
    else
      form_->ShellOpenFile(c.path);
    // The opener is still waiting at its gate: nothing reported yet.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(args); })) << c.exitCode;
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.calls.empty()) << c.exitCode;
    EXPECT_EQ(ReadFileBytes(args), c.path + "\n");
    WriteFileBytes(gate, "");
    if (c.text.empty()) {
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      EXPECT_TRUE(boxes.calls.empty());
      continue;
    }
    ASSERT_TRUE(WaitFor([&] { return !boxes.calls.empty(); })) << c.exitCode;
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, c.text) << c.exitCode;
    EXPECT_EQ(boxes.calls[0].caption, form_->Attention);
    EXPECT_EQ(boxes.calls[0].flags, vcl::MB_OK | vcl::MB_ICONWARNING);
  }
}

}  // namespace
