// The font and colour dialogs, the grouping containers, default and cancel
// buttons, and calls handed to the window thread from other threads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <thread>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/WindowThread.h"
#include "tests/support/AppEnvironment.h"

namespace {

// This is the same global environment as in the other test files: registered before main and owned
// by GoogleTest.
[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

TEST(DialogsTest, FontAndColourDialogsKeepWhatTheyHeldAfterCancel) {
  vcl::TComponent owner;
  vcl::TFontDialog* font = owner.Create<vcl::TFontDialog>(&owner);
  vcl::TColorDialog* colour = owner.Create<vcl::TColorDialog>(&owner);
  EXPECT_EQ(font->Font.Name, "MS Sans Serif");
  EXPECT_EQ(font->Font.Height, -11);
  EXPECT_EQ(colour->Color, vcl::clBlack);

  bool ok = false;
  // A responder stands in for each dialog and edits the value it gets; the dialog keeps that edit
  // only when the responder returns true.
  vcl::SetFontDialogResponder([&](vcl::TFont& f) {
    f.Height = -30;
    return ok;
  });
  vcl::SetColorDialogResponder([&](int& c) {
    c = 0x00FF00;
    return ok;
  });
  EXPECT_FALSE(font->Execute());
  EXPECT_FALSE(colour->Execute());
  // Cancel left the defaults in place despite the responders' edits.
  EXPECT_EQ(font->Font.Height, -11);
  EXPECT_EQ(colour->Color, vcl::clBlack);
  ok = true;
  EXPECT_TRUE(font->Execute());
  EXPECT_TRUE(colour->Execute());
  EXPECT_EQ(font->Font.Height, -30);
  EXPECT_EQ(colour->Color, 0x00FF00);
  vcl::SetFontDialogResponder(nullptr);
  vcl::SetColorDialogResponder(nullptr);
}

// The real dialogs: OK keeps the choice as a pixel height and a colour
// integer (red in the low byte); a closed dialog changes nothing.
TEST(DialogsTest, RealDialogsAnswerInTheClassLibrarysTerms) {
  vcl::TComponent owner;
  vcl::TColorDialog* colour = owner.Create<vcl::TColorDialog>(&owner);
  // A zero timer fires once Execute's modal loop runs, when the colour dialog is the active modal
  // widget; a failing ASSERT here leaves only the lambda.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Farbe");
    dialog->setProperty("currentColor", QColor(10, 20, 30));
    dialog->accept();
  });
  EXPECT_TRUE(colour->Execute());
  // Red 10, green 20 and blue 30 pack to 10 + 5120 + 1966080 = 1971210.
  EXPECT_EQ(colour->Color, 10 | (20 << 8) | (30 << 16));
  // Closing the dialog counts as cancel, so the colour from before stays.
  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  EXPECT_FALSE(colour->Execute());
  EXPECT_EQ(colour->Color, 10 | (20 << 8) | (30 << 16));

  vcl::TFontDialog* font = owner.Create<vcl::TFontDialog>(&owner);
  font->Font.Color = vcl::clRed;
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Schriftart");
    QFont f("DejaVu Serif");
    f.setPixelSize(27);
    f.setItalic(true);
    dialog->setProperty("currentFont", f);
    dialog->accept();
  });
  EXPECT_TRUE(font->Execute());
  // Pixel size 27 comes back as height -27.
  EXPECT_EQ(font->Font.Height, -27);
  EXPECT_TRUE(font->Font.Italic);
  // The colour set before Execute survives the accept.
  EXPECT_EQ(font->Font.Color, vcl::clRed);
}

TEST(DialogsTest, RadioButtonsInAContainerFormAGroupOfTheirOwn) {
  vcl::TForm form(nullptr);
  vcl::TGroupBox* group = form.Create<vcl::TGroupBox>(&form);
  group->SetCaption("Horizontal");
  vcl::TPanel* panel = form.Create<vcl::TPanel>(&form);
  vcl::TRadioButton* a1 = form.Create<vcl::TRadioButton>(group);
  vcl::TRadioButton* a2 = form.Create<vcl::TRadioButton>(group);
  vcl::TRadioButton* b1 = form.Create<vcl::TRadioButton>(panel);
  vcl::TRadioButton* b2 = form.Create<vcl::TRadioButton>(panel);
  a1->SetChecked(true);
  b1->SetChecked(true);
  // Buttons group by parent: checking a2 unchecks a1 only, and b2 later unchecks b1 only.
  a2->SetChecked(true);
  EXPECT_FALSE(a1->Checked());
  EXPECT_TRUE(b1->Checked());
  b2->SetChecked(true);
  EXPECT_TRUE(a2->Checked());
  EXPECT_FALSE(b1->Checked());
  EXPECT_EQ(group->Caption(), "Horizontal");
}

TEST(DialogsTest, EnterAndEscapeClickTheDefaultAndCancelButtons) {
  vcl::TForm form(nullptr);
  vcl::TEdit* edit = form.Create<vcl::TEdit>(&form);
  vcl::TButton* ok = form.Create<vcl::TButton>(&form);
  vcl::TButton* cancel = form.Create<vcl::TButton>(&form);
  ok->OnClick = [&](vcl::TObject*) { form.EndModal(vcl::mrOk); };
  cancel->OnClick = [&](vcl::TObject*) { form.EndModal(vcl::mrCancel); };
  ok->SetDefault();
  cancel->SetCancel();
  for (const auto& [key, expected] :
       {std::pair{Qt::Key_Return, vcl::mrOk}, std::pair{Qt::Key_Escape, vcl::mrCancel}}) {
    // The key as typed into the edit: the edit passes it on to its window.
    QTimer::singleShot(0, [&, key = key] {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(edit->Widget(), &press);
    });
    // The timer is queued before ShowModal and fires inside its loop. Return ends with mrOk
    // through the default button, and Escape ends with mrCancel.
    EXPECT_EQ(form.ShowModal(), expected);
  }
}

TEST(DialogsTest, CallsFromOtherThreadsRunOnTheWindowThreadInOrder) {
  std::vector<int> order;
  std::vector<bool> onWindowThread;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i)
      vcl::PostToWindowThread([&, i] {
        order.push_back(i);
        onWindowThread.push_back(QThread::currentThread() == qApp->thread());
      });
  });
  // Joining waits only for the posting, not for the calls, which wait for the window thread's
  // event loop.
  worker.join();
  EXPECT_TRUE(order.empty());  // not before the event loop gets there
  QElapsedTimer t;
  // Events are pumped until all three calls have run or five seconds have passed, so a lost call
  // fails rather than hangs.
  t.start();
  while (order.size() < 3 && t.elapsed() < 5000) QCoreApplication::processEvents();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  // Each call ran on the application's thread, in the order posted.
  EXPECT_EQ(onWindowThread, (std::vector<bool>{true, true, true}));

  // An exception in a posted call is shown like any event's.
  MessageBoxRecorder boxes;
  vcl::PostToWindowThread([] { throw std::runtime_error("später"); });
  t.restart();
  while (boxes.calls.empty() && t.elapsed() < 5000) QCoreApplication::processEvents();
  ASSERT_EQ(boxes.calls.size(), 1u);
  // The text gains a closing period, as for exceptions caught by Guard.
  EXPECT_EQ(boxes.calls[0].text, "später.");
}

}  // namespace
