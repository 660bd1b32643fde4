/*
 * Builds forms on a top-level QWidget holding a client area and an optional menu bar, shows
 * message boxes with German captions, and runs the application's event loop. Guard sends
 * exceptions from handlers to Application->ShowException, so none escapes into Qt. ShowModal runs
 * its own loop until ModalResult is set or the window hides. TFormWidget's closeEvent ties closing
 * to OnCloseQuery and quits the application when the main form closes. Tests replace message boxes
 * and modal runs with responders.
 */
#include "platform/vcl/Forms.h"

#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTranslator>
#include <climits>

#include "platform/vcl/QtBridge.h"
#include "platform/vcl/SysUtils.h"

namespace vcl {

// Set by the TApplication constructor and cleared by its destructor; Guard and ShowModal check it
// for null.
TApplication* Application = nullptr;

namespace {
MessageBoxResponder g_messageBoxResponder;

// Qt puts the program's name into a title bar whose title is empty; a
// blank keeps it empty, as an empty caption is.
const QString kEmptyTitle = QStringLiteral(" ");
QString TitleOf(const std::string& caption) { return caption.empty() ? kEmptyTitle : ToQ(caption); }

ModalResponder g_modalResponder;
}  // namespace

void SetMessageBoxResponder(MessageBoxResponder responder) {
  g_messageBoxResponder = std::move(responder);
}
void SetModalResponder(ModalResponder responder) { g_modalResponder = std::move(responder); }

int MessageBox(const std::string& text, const std::optional<std::string>& caption, int flags) {
  // A missing caption gets the default; an empty caption stays empty and is shown as kEmptyTitle.
  MessageBoxCall call{text, caption.value_or("Fehler"), flags};
  if (g_messageBoxResponder) return g_messageBoxResponder(call);

  QMessageBox box;
  box.setWindowTitle(TitleOf(call.caption));
  box.setText(ToQ(text));
  // The icon is taken from bits 0xF0 and the button set from bits 0x0F; an unknown icon value
  // shows no icon.
  switch (flags & 0xF0) {
    case MB_ICONERROR:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONWARNING:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  struct Choice {
    const char* caption;
    QMessageBox::ButtonRole role;
    int id;
  };
  std::vector<Choice> choices;
  switch (flags & 0x0F) {
    case MB_OKCANCEL:
      choices = {{"OK", QMessageBox::AcceptRole, IDOK},
                 {"Abbrechen", QMessageBox::RejectRole, IDCANCEL}};
      break;
    case MB_YESNO:
      choices = {{"Ja", QMessageBox::YesRole, IDYES}, {"Nein", QMessageBox::NoRole, IDNO}};
      break;
    case MB_YESNOCANCEL:
      choices = {{"Ja", QMessageBox::YesRole, IDYES},
                 {"Nein", QMessageBox::NoRole, IDNO},
                 {"Abbrechen", QMessageBox::RejectRole, IDCANCEL}};
      break;
    default:
      choices = {{"OK", QMessageBox::AcceptRole, IDOK}};
      break;
  }
  std::vector<QAbstractButton*> buttons;
  for (const Choice& c : choices) buttons.push_back(box.addButton(ToQ(c.caption), c.role));
  // Enter picks the first button and Escape the last: for Yes/No/Cancel, Enter gives IDYES and
  // Escape IDCANCEL.
  box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
  box.setEscapeButton(buttons.back());
  box.exec();
  for (size_t i = 0; i < buttons.size(); ++i)
    if (box.clickedButton() == buttons[i]) return choices[i].id;
  // If no button is recorded as clicked, the result is the last choice, the same as Escape.
  return choices.back().id;
}

void Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    // ShowException may itself throw, for example through a responder; that exception is swallowed
    // so that nothing reaches Qt's event loop.
    try {
      if (Application) Application->ShowException(e);
    } catch (...) {
    }
  } catch (...) {
    try {
      if (Application) Application->ShowException(Exception("Unbekannter Fehler"));
    } catch (...) {
    }
  }
}

// ---- TForm ----

class TFormWidget : public QWidget {
 public:
  explicit TFormWidget(TForm* form) : form_(form) {}

 protected:
  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    // Spontaneous show events come from the window system; only shows the program causes raise
    // OnShow.
    if (!e->spontaneous() && form_->OnShow) Guard([this] { form_->OnShow(form_); });
  }
  void closeEvent(QCloseEvent* e) override {
    if (!form_->HandleCloseRequest()) {
      e->ignore();
      return;
    }
    e->accept();
    // A modal form closed through its frame ends with mrCancel unless a result was already set;
    // ShowModal's loop then sees the window hidden.
    if (form_->modal_ && form_->ModalResult == mrNone) form_->ModalResult = mrCancel;
    // The application does not quit when its last window closes, so closing the main form must end
    // exec here.
    if (Application && Application->MainForm == form_) QCoreApplication::quit();
  }

 private:
  TForm* form_;
};

// The widget receives this before TForm's members are set; it reads form_ only later, from events.
TForm::TForm(TComponent* owner) : TWinControl(nullptr, new TFormWidget(this)) {
  Owner = owner;
  window_ = static_cast<TFormWidget*>(widget_);
  window_->hide();
  visible_ = false;
  // client_ holds the controls and is placed below the menu bar by SetClientSize.
  client_ = new QWidget(window_);
  client_->show();
  // Applies the default font to the window, so its children inherit it.
  SetFont(TFont{});
}

// window_ has no parent, so it is deleted here; Qt deletes client_ and the menu bar with it.
TForm::~TForm() { delete window_; }

bool TForm::HandleCloseRequest() {
  bool canClose = true;
  if (OnCloseQuery) {
    bool handled = false;
    Guard([&] {
      OnCloseQuery(this, canClose);
      handled = true;
    });
    // handled stays false only when Guard caught an exception.
    if (!handled) canClose = false;  // an exception keeps the form open
  }
  return canClose;
}

void TForm::SetCaption(const std::string& caption) { window_->setWindowTitle(TitleOf(caption)); }
std::string TForm::Caption() const {
  const QString title = window_->windowTitle();
  // The blank that stands for an empty title reads back as "".
  return title == kEmptyTitle ? std::string() : FromQ(title);
}

void TForm::SetClientSize(int width, int height) {
  // The client size excludes the menu bar: a 400 by 300 client under a 25-pixel bar resizes the
  // window to 400 by 325, with client_ at y 25.
  int menu = menuBar_ ? menuBar_->sizeHint().height() : 0;
  if (menuBar_) menuBar_->setGeometry(0, 0, width, menu);
  client_->setGeometry(0, menu, width, height);
  window_->resize(width, height + menu);
}

void TForm::SetFixedBorder(bool fixed) {
  // Fixes the window at its current size, so it must follow SetClientSize; false does nothing.
  if (fixed) window_->setFixedSize(window_->size());
}

void TForm::CentreOnScreen() {
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    QRect r = s->availableGeometry();
    // On a 1920-pixel-wide area starting at x 0, an 800-pixel window is moved to x 560.
    window_->move(r.x() + (r.width() - window_->width()) / 2,
                  r.y() + (r.height() - window_->height()) / 2);
  }
}

void TForm::SetColor(int color) {
  QPalette p = window_->palette();
  p.setColor(QPalette::Window, ToQColor(color));
  window_->setPalette(p);
  // Without auto-fill the palette's Window colour is not painted.
  window_->setAutoFillBackground(true);
}

void TForm::SetFont(const TFont& font) {
  font_ = font;
  window_->setFont(ToQFont(font));
}

void TForm::SetTabSequence(TControl* first, TControl* second) {
  QWidget::setTabOrder(first->Widget(), second->Widget());
}

void TForm::Show() {
  visible_ = true;
  window_->show();
}
void TForm::Hide() {
  visible_ = false;
  window_->hide();
}
void TForm::Close() { window_->close(); }
// Reads the widget's own state, not visible_.
bool TForm::Visible() const { return window_->isVisible(); }

int TForm::ShowModal() {
  ModalResult = mrNone;
  // The responder's answer becomes ModalResult; no window is shown.
  if (g_modalResponder) return ModalResult = g_modalResponder(*this);
  modal_ = true;
  if (PositionOnMainForm && Application && Application->MainForm && Application->MainForm != this) {
    const QRect main = Application->MainForm->TopWidget()->geometry();
    window_->move(main.x() + (main.width() - window_->width()) / 2,
                  main.y() + (main.height() - window_->height()) / 2);
  }
  window_->setWindowModality(Qt::ApplicationModal);
  window_->show();
  QEventLoop loop;
  // The nested loop waits for events and ends when a handler sets ModalResult, as EndModal does,
  // or when the window is hidden or closed.
  while (ModalResult == mrNone && window_->isVisible())
    loop.processEvents(QEventLoop::WaitForMoreEvents);
  if (ModalResult == mrNone) ModalResult = mrCancel;
  window_->hide();
  // Modality is reset, so a later Show is not modal.
  window_->setWindowModality(Qt::NonModal);
  modal_ = false;
  return ModalResult;
}

void TForm::EndModal(int result) {
  ModalResult = result;
  // Outside ShowModal, EndModal only records the result.
  if (modal_) window_->hide();
}

// The frame is known once the window exists on the screen: it is made
// (not shown) first.
int TForm::FrameLeft() const { return Frame().x(); }
int TForm::FrameTop() const { return Frame().y(); }
int TForm::FrameWidth() const { return Frame().width(); }
int TForm::FrameHeight() const { return Frame().height(); }
QRect TForm::Frame() const {
  // winId creates the native window, so the frame and the move refer to the real window even
  // before it is first shown.
  window_->winId();
  return window_->frameGeometry();
}
void TForm::MoveTo(int left, int top) {
  window_->winId();
  window_->move(left, top);
}

void TForm::SetToolWindow() {
  const bool shown = window_->isVisible();
  // Qt hides a shown widget when its flags change, so it is shown again.
  window_->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  if (shown) window_->show();
}

void TForm::BringToFront() {
  window_->raise();
  window_->activateWindow();
}

int ScreenWidth() {
  QScreen* s = QGuiApplication::primaryScreen();
  // 0 when Qt reports no screen.
  return s ? s->geometry().width() : 0;
}
int ScreenHeight() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 0;
}

void TForm::Dispatch(TMessage&) {}

QWidget* TForm::MenuBarWidget() {
  if (!menuBar_) {
    auto* bar = new QMenuBar(window_);
    // A non-native bar stays inside the window, so its height counts in SetClientSize.
    bar->setNativeMenuBar(false);
    bar->show();
    menuBar_ = bar;
  }
  return menuBar_;
}
QWidget* TForm::ClientWidget() { return client_; }
QWidget* TForm::TopWidget() const { return window_; }

// ---- TApplication ----

TApplication::TApplication(int& argc, char** argv) {
  // An existing QApplication is reused, and app_ owns only one made here.
  if (!QApplication::instance()) app_ = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // The dialogs Qt brings (font, colour) speak German like the rest of the
  // program, whatever the system's language.
  translator_ = std::make_unique<QTranslator>();
  // If loading fails, Qt's dialogs keep their built-in language.
  if (translator_->load(QLocale(QLocale::German), "qtbase", "_",
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(translator_.get());
  }
  Application = this;
}

TApplication::~TApplication() {
  DestroyForms();
  if (Application == this) Application = nullptr;
}

// Adopted forms are owned here until DestroyForms.
void TApplication::AdoptForm(std::unique_ptr<TForm> form) { forms_.push_back(std::move(form)); }

void TApplication::Run() {
  if (!MainForm) return;
  MainForm->Show();
  QApplication::exec();
}

int TApplication::Execute(const std::function<void()>& createForms) {
  try {
    createForms();
    // An exception from createForms or from Run is shown once; the forms are destroyed either way,
    // and the return value is always 0.
    Run();
  } catch (const std::exception& e) {
    ShowException(e);
  }
  DestroyForms();
  return 0;
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::ShowException(const std::exception& e) {
  std::string text = e.what();
  // "Disk full" becomes "Disk full.", and an empty text stays empty.
  if (!text.empty() && text.back() != '.') text += '.';
  MessageBox(text, kNoCaption, MB_OK | MB_ICONERROR);
}

std::string TApplication::ExeName() const {
  char buf[PATH_MAX];
  // readlink does not terminate the buffer, so its length n is used; 0 or -1 gives "".
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void TApplication::DestroyForms() {
  while (!forms_.empty()) forms_.pop_back();
  MainForm = nullptr;
}

}  // namespace vcl
