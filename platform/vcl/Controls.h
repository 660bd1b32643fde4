// Controls of the class library, each a thin shell over one Qt widget that
// its parent owns. Program code sees no Qt type: only the names, events and
// properties it uses. Events are std::function members called through the
// guard of Forms.h; a sender is passed as TObject*.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/graphics/Font.h"

class QWidget;
class QLabel;
class QLineEdit;
class QCheckBox;
class QRadioButton;
class QPushButton;
class QSlider;
class QScrollArea;
class QAction;
class QMenu;
class QImage;

namespace vcl {

class TBitmap;
struct TMessage;  // Forms.h

// Notifications the class library sends a control when the mouse enters or
// leaves it.
constexpr unsigned CM_MOUSEENTER = 0xB013;
constexpr unsigned CM_MOUSELEAVE = 0xB014;

// Class-library colour integers: red in the low byte, blue in the third.
constexpr int clBlack = 0x000000;
constexpr int clWhite = 0xFFFFFF;
constexpr int clRed = 0x0000FF;
constexpr int clGray = 0x808080;
constexpr int clBtnFace = -1;  // the platform's default

class TObject {
 public:
  virtual ~TObject() = default;
};

// A component owns what it creates with Create(): the owned components are
// freed with it, last created first.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner = nullptr) : Owner(owner) {}
  ~TComponent() override {
    while (!owned_.empty()) owned_.pop_back();
  }
  template <class T, class... Args>
  T* Create(Args&&... args) {
    auto p = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = p.get();
    owned_.push_back(std::move(p));
    return raw;
  }
  TComponent* Owner;
  std::string Name;

 private:
  std::vector<std::unique_ptr<TComponent>> owned_;
};

enum class TAlignment { LeftJustify, RightJustify, Center };
enum class TCursor { Default, HandPoint, HourGlass };

// Shows the hourglass while it lives (the screen's cursor).
class TWaitCursor {
 public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

class TWinControl;

class TControl : public TComponent {
 public:
  TControl(TWinControl* parent, QWidget* widget);
  ~TControl() override;

  void SetBounds(int left, int top, int width, int height);
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetVisible(bool visible);
  bool Visible() const;  // its own flag, as set
  void SetEnabled(bool enabled);
  bool Enabled() const;
  void SetFont(const TFont& font);
  const TFont& Font() const { return font_; }
  void SetColor(int color);
  void SetCursor(TCursor cursor);
  void SetFocus();
  void Repaint();

  // Messages sent to the control. The class library's own handling of
  // CM_MOUSEENTER and CM_MOUSELEAVE keeps MouseInClient() up to date; a
  // control that overrides Dispatch passes what it does not handle on.
  virtual void Dispatch(TMessage& message);
  bool MouseInClient() const { return mouseInClient_; }

  QWidget* Widget() const { return widget_; }

 protected:
  QWidget* widget_;  // owned by the Qt parent
  TFont font_;
  bool visible_ = true;

 private:
  bool mouseInClient_ = false;
};

class TWinControl : public TControl {
 public:
  using TControl::TControl;
  // Where child controls are placed.
  virtual QWidget* ClientWidget();
};

class TLabel : public TControl {
 public:
  explicit TLabel(TWinControl* parent);
  void SetCaption(const std::string& caption);
  std::string Caption() const;
  void SetAlignment(TAlignment alignment);
  void SetAutoSize(bool autoSize);
  void SetWordWrap(bool wrap);
  void SetTransparent(bool transparent);
  void SetFont(const TFont& font);

  std::function<void(TObject*)> OnClick;
  std::function<void(TObject*)> OnDblClick;

 private:
  void AdjustSize();
  QLabel* label_;
  TAlignment alignment_ = TAlignment::LeftJustify;
  bool autoSize_ = true;
};

class TEdit : public TWinControl {
 public:
  explicit TEdit(TWinControl* parent);
  void SetText(const std::string& text);
  std::string Text() const;

 private:
  QLineEdit* edit_;
};

class TCheckBox : public TWinControl {
 public:
  explicit TCheckBox(TWinControl* parent);
  void SetCaption(const std::string& caption);
  std::string Caption() const;
  // Raises OnClick when the state changes, also when the program sets it.
  void SetChecked(bool checked);
  bool Checked() const;
  std::function<void(TObject*)> OnClick;

 private:
  QCheckBox* box_;
};

class TRadioButton : public TWinControl {
 public:
  explicit TRadioButton(TWinControl* parent);
  void SetCaption(const std::string& caption);
  void SetChecked(bool checked);
  bool Checked() const;
  std::function<void(TObject*)> OnClick;

 private:
  QRadioButton* button_;
};

class TAction : public TComponent {
 public:
  explicit TAction(TComponent* owner) : TComponent(owner) {}
  std::string Caption;
  bool Enabled = true;
  std::function<void(TObject*)> OnExecute;
  // Runs OnExecute inside the guard; false when disabled or unbound.
  bool Execute();
};

class TButton : public TWinControl {
 public:
  explicit TButton(TWinControl* parent);
  void SetCaption(const std::string& caption);
  std::string Caption() const;
  void SetAction(TAction* action);
  void Click();  // as a user's click
  // Enter anywhere in the button's window clicks the default button,
  // Escape the cancel button.
  void SetDefault();
  void SetCancel();
  std::function<void(TObject*)> OnClick;

 private:
  QPushButton* button_;
  TAction* action_ = nullptr;
};

class TTrackBar : public TWinControl {
 public:
  explicit TTrackBar(TWinControl* parent);
  void SetRange(int min, int max);
  void SetPosition(int position);  // raises OnChange when it changes
  int Position() const;
  void SetSteps(int lineSize, int pageSize);
  void SetTickFrequency(int frequency);
  std::function<void(TObject*)> OnChange;

 private:
  QSlider* slider_;
};

// A filled rectangle without an outline.
class TShape : public TControl {
 public:
  explicit TShape(TWinControl* parent);
  void SetBrushColor(int color);
  // Drawn as a sunken frame without a fill (a bevel).
  void SetFrame();
};

class TScrollBox : public TWinControl {
 public:
  explicit TScrollBox(TWinControl* parent);
  QWidget* ClientWidget() override;
  void SetBorderless();

 private:
  QScrollArea* area_;
  QWidget* inner_;
};

// A picture control; with Stretch its picture is drawn at the control's size.
class TImage : public TControl {
 public:
  explicit TImage(TWinControl* parent);
  ~TImage() override;
  void SetStretch(bool stretch);
  // Shows an image (a copy is kept); an empty image clears the picture.
  void SetPicture(const QImage& image);
  // Shows a picture file (PNG, JPEG); false when it cannot be read.
  bool LoadPictureFromFile(const std::string& path);
  // Shows a copy of a bitmap (an empty bitmap clears the picture).
  void AssignBitmap(const TBitmap& bitmap);
  void ClearPicture();
  bool HasPicture() const;

  std::function<void(TObject*)> OnClick;
  std::function<void(TObject*)> OnDblClick;
  // button: 0 left, 1 right, 2 middle; x, y in control pixels.
  std::function<void(TObject*, int button, int x, int y)> OnMouseDown;

 private:
  friend class ImageWidget;
  std::unique_ptr<QImage> picture_;
  bool stretch_ = false;
};

class TMenuItem : public TComponent {
 public:
  TMenuItem(TComponent* owner, QMenu* menu, const std::string& caption);
  // A sub-item bound to an action: shows its caption, runs it.
  TMenuItem* AddItem(TAction* action);
  void SetVisible(bool visible);
  bool Visible() const;
  std::string Caption() const;
  TAction* Action() const { return action_; }
  void Click();  // as a user's choice
  std::vector<TMenuItem*> Items;

 private:
  QMenu* menu_ = nullptr;
  QAction* qaction_ = nullptr;
  TAction* action_ = nullptr;
  std::vector<std::unique_ptr<TMenuItem>> owned_;
};

class TForm;

class TMainMenu : public TComponent {
 public:
  explicit TMainMenu(TForm* form);
  TMenuItem* AddMenu(const std::string& caption);
  std::vector<TMenuItem*> Items;

 private:
  TForm* form_;
  std::vector<std::unique_ptr<TMenuItem>> owned_;
};

}  // namespace vcl
