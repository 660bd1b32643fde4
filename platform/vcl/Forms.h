// The application object, forms, message boxes and the event guard.
//
// No exception crosses a Qt frame: every handler the stand-ins dispatch
// runs inside Guard(), which shows the class library's exceptions (and
// std::exception) as the application's error display does and lets the
// event loop go on. Message boxes and modal forms go through seams that
// tests replace with responders.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcl/Controls.h"

class QApplication;
class QTranslator;
class QRect;

namespace vcl {

// Message box flags and answers, with the platform's numbers.
constexpr int MB_OK = 0x00;
constexpr int MB_OKCANCEL = 0x01;
constexpr int MB_YESNOCANCEL = 0x03;
constexpr int MB_YESNO = 0x04;
constexpr int MB_ICONERROR = 0x10;
constexpr int MB_ICONQUESTION = 0x20;
constexpr int MB_ICONWARNING = 0x30;
constexpr int MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Modal results of forms.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

struct MessageBoxCall {
  std::string text;
  std::string caption;  // as shown: "Fehler" when the caller gave none
  int flags = 0;
};
using MessageBoxResponder = std::function<int(const MessageBoxCall&)>;

// Shows a message box with German buttons and returns the ID of the answer.
// A box without a caption of its own (kNoCaption) shows the default title
// "Fehler"; an empty caption shows an empty title. Closing the box by its
// frame answers IDCANCEL (IDNO for a Yes/No box, IDOK for an OK box).
inline constexpr std::nullopt_t kNoCaption = std::nullopt;
int MessageBox(const std::string& text, const std::optional<std::string>& caption, int flags);
// Test seam: answers every message box instead of showing it.
void SetMessageBoxResponder(MessageBoxResponder responder);

// Runs an event handler; an exception is shown and goes no further.
void Guard(const std::function<void()>& handler);

// A window message sent to a form's Dispatch.
struct TMessage {
  unsigned Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};
constexpr unsigned WM_USER = 0x400;

class TFormWidget;

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  void SetCaption(const std::string& caption);
  std::string Caption() const;
  // Client area size (below the main menu).
  void SetClientSize(int width, int height);
  void SetFixedBorder(bool fixed);
  void CentreOnScreen();
  void SetColor(int color);
  void SetFont(const TFont& font);
  // Keyboard focus moves from first to second on Tab.
  void SetTabSequence(TControl* first, TControl* second);

  void Show();
  void Hide();
  void Close();  // asks OnCloseQuery, then hides; the main form ends the loop
  bool Visible() const;

  // Shows the form modally and returns its modal result (closing by the
  // frame gives mrCancel). Goes through the modal responder when set.
  int ShowModal();
  int ModalResult = mrNone;
  // Centred on the application's main form whenever it is shown modally.
  bool PositionOnMainForm = false;  // setting it while modal ends the modal loop
  void EndModal(int result);

  // The outer frame's place and size on the screen.
  int FrameLeft() const;
  int FrameTop() const;
  int FrameWidth() const;
  int FrameHeight() const;
  // Moves the outer frame's top-left corner to (left, top) on the screen.
  void MoveTo(int left, int top);
  // A tool window: a thin frame without any buttons in its title bar.
  void SetToolWindow();
  // Raises the shown window above the others and activates it.
  void BringToFront();

  // Sent messages (a synchronous call).
  virtual void Dispatch(TMessage& message);

  std::function<void(TObject*)> OnCreate;
  std::function<void(TObject*)> OnShow;
  std::function<void(TObject*, bool&)> OnCloseQuery;

  // The menu bar the main menu fills; created on first use.
  QWidget* MenuBarWidget();
  QWidget* ClientWidget() override;
  QWidget* TopWidget() const;

 private:
  friend class TFormWidget;
  bool HandleCloseRequest();  // true when the form may close
  QRect Frame() const;
  TFormWidget* window_ = nullptr;
  QWidget* client_ = nullptr;
  QWidget* menuBar_ = nullptr;
  bool modal_ = false;
};

// The size of the primary screen in pixels (0 without one).
int ScreenWidth();
int ScreenHeight();

using ModalResponder = std::function<int(TForm&)>;
// Test seam: answers ShowModal of every form instead of showing it.
void SetModalResponder(ModalResponder responder);

class TApplication : public TComponent {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  // Creates a form, owned by the application, into ref. The first form
  // created becomes the main form. Exceptions propagate to the caller.
  template <class F>
  void CreateForm(F*& ref) {
    auto form = std::make_unique<F>(this);
    ref = form.get();
    if (!MainForm) MainForm = ref;
    AdoptForm(std::move(form));
  }
  // Shows the main form and runs the message loop until it has closed.
  void Run();
  // The program's entry steps: creates the forms, then runs the loop. An
  // exception that escapes is shown by the standard exception display; the
  // result is 0 either way.
  int Execute(const std::function<void()>& createForms);
  void ProcessMessages();
  // The standard exception display.
  void ShowException(const std::exception& e);
  // The program's own file path.
  std::string ExeName() const;
  // Destroys every form, last created first.
  void DestroyForms();

  TForm* MainForm = nullptr;
  std::function<void(TObject*)> OnHint;

 private:
  void AdoptForm(std::unique_ptr<TForm> form);
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QTranslator> translator_;  // Qt's own dialogs in German
  std::vector<std::unique_ptr<TForm>> forms_;
};

extern TApplication* Application;

}  // namespace vcl
