/*
 * Implements the class-library controls over Qt widgets. Each constructor creates its Qt widget
 * and hands it to TControl, which puts it into the parent's ClientWidget and shows it; the
 * constructor then casts widget_ back to the concrete Qt type for its own calls. User input
 * reaches program code in two ways: through Qt signal connections, or through event overrides in
 * small private widget subclasses. Either way, the control's std::function event is called inside
 * Guard. Buttons and menu items fall back to a TAction's Execute. Menus keep raw pointers in Items
 * and ownership in owned_, in the same order.
 */
#include "platform/vcl/Controls.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <algorithm>

#include "platform/vcl/Forms.h"
#include "platform/vcl/QtBridge.h"
#include "platform/vcl/graphics/BitmapQt.h"

namespace vcl {

// "MS Sans Serif" and an empty name both map to the platform's general font; any other name
// becomes the family. The sign of Height is dropped, so -13 and 13 both give 13 pixels. A height
// of 0 becomes 1, since setPixelSize needs a positive size.
QFont ToQFont(const TFont& font) {
  QFont f;
  if (font.Name == "MS Sans Serif" || font.Name.empty()) {
    f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setStyleHint(QFont::SansSerif);
  } else {
    f.setFamily(ToQ(font.Name));
    f.setStyleHint(QFont::SansSerif);
  }
  f.setPixelSize(std::max(1, font.Height < 0 ? -font.Height : font.Height));
  f.setBold(font.Bold);
  f.setItalic(font.Italic);
  f.setUnderline(font.Underline);
  return f;
}

namespace {
// Children go into the parent's ClientWidget rather than its widget, so a TScrollBox places them
// in its scrolled inner widget.
QWidget* ParentWidget(TWinControl* parent) { return parent ? parent->ClientWidget() : nullptr; }

// All three text roles are set, so the colour holds whichever role a widget draws its text with: a
// label, an edit or a button.
void SetTextColor(QWidget* w, int color) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, ToQColor(color));
  p.setColor(QPalette::Text, ToQColor(color));
  p.setColor(QPalette::ButtonText, ToQColor(color));
  w->setPalette(p);
}
}  // namespace

// Override cursors stack in Qt, so nested wait cursors pop back in reverse order as each one is
// destroyed.
TWaitCursor::TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
TWaitCursor::~TWaitCursor() { QApplication::restoreOverrideCursor(); }

// ---- TControl ----

TControl::TControl(TWinControl* parent, QWidget* widget) : TComponent(parent), widget_(widget) {
  // A widget that already has a Qt parent keeps it. Only a control with a parent is shown, because
  // a parentless widget would appear as a top-level window.
  if (parent && widget_->parentWidget() == nullptr) widget_->setParent(ParentWidget(parent));
  if (parent) widget_->show();
}

TControl::~TControl() = default;

void TControl::SetBounds(int left, int top, int width, int height) {
  widget_->setGeometry(left, top, width, height);
}
int TControl::Left() const { return widget_->x(); }
int TControl::Top() const { return widget_->y(); }
int TControl::Width() const { return widget_->width(); }
int TControl::Height() const { return widget_->height(); }
// The flag is kept because the widget's own isVisible turns false while any ancestor is hidden;
// Visible() must report what was set.
void TControl::SetVisible(bool visible) {
  visible_ = visible;
  widget_->setVisible(visible);
}
bool TControl::Visible() const { return visible_; }
void TControl::SetEnabled(bool enabled) { widget_->setEnabled(enabled); }
bool TControl::Enabled() const { return widget_->isEnabled(); }
// The font is stored so Font() returns it unchanged. Its colour goes to the palette, since QFont
// has none.
void TControl::SetFont(const TFont& font) {
  font_ = font;
  widget_->setFont(ToQFont(font));
  SetTextColor(widget_, font.Color);
}
// Window and Base are both set, so plain widgets and entry fields take the colour. Auto-fill makes
// a plain widget actually paint its Window colour.
void TControl::SetColor(int color) {
  QPalette p = widget_->palette();
  p.setColor(QPalette::Window, ToQColor(color));
  p.setColor(QPalette::Base, ToQColor(color));
  widget_->setPalette(p);
  widget_->setAutoFillBackground(true);
}
// Only HandPoint changes the shape; Default and HourGlass both give the arrow.
void TControl::SetCursor(TCursor cursor) {
  widget_->setCursor(cursor == TCursor::HandPoint ? Qt::PointingHandCursor : Qt::ArrowCursor);
}
void TControl::SetFocus() { widget_->setFocus(Qt::OtherFocusReason); }
void TControl::Repaint() { widget_->repaint(); }

// The base handling only tracks the mouse for MouseInClient(); other messages are ignored here.
void TControl::Dispatch(TMessage& message) {
  if (message.Msg == CM_MOUSEENTER) mouseInClient_ = true;
  if (message.Msg == CM_MOUSELEAVE) mouseInClient_ = false;
}

QWidget* TWinControl::ClientWidget() { return widget_; }

// ---- TLabel ----

namespace {
// QLabel has no click signals, so this subclass forwards presses and routes enter and leave
// through the owner's virtual Dispatch, where overrides see them. Only a left press raises
// OnClick; a double click of any button raises OnDblClick.
class LabelWidget : public QLabel {
 public:
  explicit LabelWidget(TLabel* owner) : owner_(owner) {}

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && owner_->OnClick) Guard([&] { owner_->OnClick(owner_); });
  }
  void mouseDoubleClickEvent(QMouseEvent*) override {
    if (owner_->OnDblClick) Guard([&] { owner_->OnDblClick(owner_); });
  }
  void enterEvent(QEnterEvent*) override {
    TMessage message{CM_MOUSEENTER};
    Guard([&] { owner_->Dispatch(message); });
  }
  void leaveEvent(QEvent*) override {
    TMessage message{CM_MOUSELEAVE};
    Guard([&] { owner_->Dispatch(message); });
  }

 private:
  TLabel* owner_;
};
}  // namespace

TLabel::TLabel(TWinControl* parent) : TControl(parent, new LabelWidget(this)) {
  label_ = static_cast<QLabel*>(widget_);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Applies the default font and colour and sizes the label; label_ and autoSize_ are already set
  // when AdjustSize runs.
  SetFont(font_);
}
void TLabel::SetCaption(const std::string& caption) {
  label_->setText(ToQ(caption));
  // Refits an auto-sized label to the new text.
  AdjustSize();
}
std::string TLabel::Caption() const { return FromQ(label_->text()); }
void TLabel::SetAlignment(TAlignment alignment) {
  // Stored for AdjustSize, which anchors a right-justified label at its right edge. The vertical
  // alignment is always top.
  alignment_ = alignment;
  Qt::Alignment h = alignment == TAlignment::RightJustify ? Qt::AlignRight
                    : alignment == TAlignment::Center     ? Qt::AlignHCenter
                                                          : Qt::AlignLeft;
  label_->setAlignment(h | Qt::AlignTop);
}
void TLabel::SetAutoSize(bool autoSize) {
  autoSize_ = autoSize;
  AdjustSize();
}
void TLabel::SetWordWrap(bool wrap) { label_->setWordWrap(wrap); }
void TLabel::SetTransparent(bool transparent) {
  label_->setAutoFillBackground(!transparent);
  label_->setAttribute(Qt::WA_TranslucentBackground, transparent);
}
void TLabel::SetFont(const TFont& font) {
  TControl::SetFont(font);
  AdjustSize();
}
// An auto-sized label fits its text; a right-aligned one keeps its right edge.
void TLabel::AdjustSize() {
  // A wrapping label keeps its set size, since one line's width would not fit it. Example: a
  // right-justified label at x 100, 80 wide, gets text 50 wide, so left becomes 100 + 80 - 50 =
  // 130 and the right edge stays at 180. Empty text still gets width 1.
  if (!autoSize_ || label_->wordWrap()) return;
  QFontMetrics fm(label_->font());
  int w = std::max(1, fm.horizontalAdvance(label_->text()));
  int h = fm.height();
  int left = label_->x();
  if (alignment_ == TAlignment::RightJustify) left = label_->x() + label_->width() - w;
  label_->setGeometry(left, label_->y(), w, h);
}

// ---- TEdit ----

TEdit::TEdit(TWinControl* parent) : TWinControl(parent, new QLineEdit) {
  edit_ = static_cast<QLineEdit*>(widget_);
}
void TEdit::SetText(const std::string& text) { edit_->setText(ToQ(text)); }
std::string TEdit::Text() const { return FromQ(edit_->text()); }

// ---- TCheckBox ----

TCheckBox::TCheckBox(TWinControl* parent) : TWinControl(parent, new QCheckBox) {
  box_ = static_cast<QCheckBox*>(widget_);
  // toggled fires on every state change, including SetChecked from program code.
  QObject::connect(box_, &QCheckBox::toggled, [this](bool) {
    if (OnClick) Guard([this] { OnClick(this); });
  });
}
void TCheckBox::SetCaption(const std::string& caption) {
  box_->setText(ToQ(caption));
  box_->adjustSize();
}
std::string TCheckBox::Caption() const { return FromQ(box_->text()); }
void TCheckBox::SetChecked(bool checked) { box_->setChecked(checked); }
bool TCheckBox::Checked() const { return box_->isChecked(); }

// ---- TRadioButton ----

TRadioButton::TRadioButton(TWinControl* parent) : TWinControl(parent, new QRadioButton) {
  button_ = static_cast<QRadioButton*>(widget_);
  // Switching a radio group emits toggled for both buttons; only the one turned on raises OnClick.
  QObject::connect(button_, &QRadioButton::toggled, [this](bool on) {
    if (on && OnClick) Guard([this] { OnClick(this); });
  });
}
void TRadioButton::SetCaption(const std::string& caption) {
  button_->setText(ToQ(caption));
  button_->adjustSize();
}
void TRadioButton::SetChecked(bool checked) { button_->setChecked(checked); }
bool TRadioButton::Checked() const { return button_->isChecked(); }

// ---- TAction, TButton ----

bool TAction::Execute() {
  if (!Enabled || !OnExecute) return false;
  Guard([this] { OnExecute(this); });
  return true;
}

TButton::TButton(TWinControl* parent) : TWinControl(parent, new QPushButton) {
  button_ = static_cast<QPushButton*>(widget_);
  // Mouse clicks go through Click, so the enabled check and the action fallback apply to them as
  // well as to keys and program calls.
  QObject::connect(button_, &QPushButton::clicked, [this] { Click(); });
}
void TButton::SetCaption(const std::string& caption) { button_->setText(ToQ(caption)); }
std::string TButton::Caption() const { return FromQ(button_->text()); }
void TButton::SetAction(TAction* action) {
  // The action serves only as Click's fallback; its caption is not copied.
  action_ = action;  // the button keeps its own caption
}
namespace {
// Clicks a button when one of its keys reaches the button's window without
// a control on the way taking it (an edit passes Enter and Escape on).
class ButtonKeys : public QObject {
 public:
  // With the button as its QObject parent, the filter is freed with the button.
  ButtonKeys(TButton* button, QWidget* parent, std::vector<int> keys)
      : QObject(parent), button_(button), keys_(std::move(keys)) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    // Keys not on the list, and all other events, pass on untouched. Returning true consumes the
    // key.
    if (std::find(keys_.begin(), keys_.end(), key) == keys_.end()) return false;
    button_->Click();
    return true;
  }

 private:
  TButton* button_;
  std::vector<int> keys_;
};
}  // namespace

void TButton::SetDefault() {
  // The filter sits on the top-level window, so it sees the key only when no focused child took it
  // first.
  button_->window()->installEventFilter(
      new ButtonKeys(this, button_, {Qt::Key_Return, Qt::Key_Enter}));
}
void TButton::SetCancel() {
  button_->window()->installEventFilter(new ButtonKeys(this, button_, {Qt::Key_Escape}));
}
void TButton::Click() {
  // A disabled button does nothing, even when a key filter calls Click. OnClick takes precedence
  // over the action.
  if (!button_->isEnabled()) return;
  if (OnClick) {
    Guard([this] { OnClick(this); });
  } else if (action_) {
    action_->Execute();
  }
}

// ---- TTrackBar ----

TTrackBar::TTrackBar(TWinControl* parent) : TWinControl(parent, new QSlider(Qt::Horizontal)) {
  slider_ = static_cast<QSlider*>(widget_);
  slider_->setTickPosition(QSlider::TicksBelow);
  // Fires whenever the value changes, whether by the user or by SetPosition.
  QObject::connect(slider_, &QSlider::valueChanged, [this](int) {
    if (OnChange) Guard([this] { OnChange(this); });
  });
}
void TTrackBar::SetRange(int min, int max) { slider_->setRange(min, max); }
void TTrackBar::SetPosition(int position) { slider_->setValue(position); }
int TTrackBar::Position() const { return slider_->value(); }
void TTrackBar::SetSteps(int lineSize, int pageSize) {
  slider_->setSingleStep(lineSize);
  slider_->setPageStep(pageSize);
}
void TTrackBar::SetTickFrequency(int frequency) { slider_->setTickInterval(frequency); }

// ---- TShape ----

// A shape (or bevel) is a graphic control: it is drawn on its parent beneath
// the controls beside it, so it never covers them or takes their clicks,
// whatever the order they were made in.
TShape::TShape(TWinControl* parent) : TControl(parent, new QFrame) { widget_->lower(); }
void TShape::SetFrame() {
  auto* frame = static_cast<QFrame*>(widget_);
  frame->setFrameShape(QFrame::Box);
  frame->setFrameShadow(QFrame::Sunken);
}
// Uses SetColor's palette and auto-fill, so the frame paints as a filled rectangle.
void TShape::SetBrushColor(int color) { SetColor(color); }

// ---- TScrollBox ----

TScrollBox::TScrollBox(TWinControl* parent) : TWinControl(parent, new QScrollArea) {
  area_ = static_cast<QScrollArea*>(widget_);
  // Children are placed in inner_ through ClientWidget. Making it resizable lets the scroll area
  // size inner_ to its viewport.
  inner_ = new QWidget;
  area_->setWidget(inner_);
  area_->setWidgetResizable(true);
}
QWidget* TScrollBox::ClientWidget() { return inner_; }
void TScrollBox::SetBorderless() { area_->setFrameShape(QFrame::NoFrame); }

// ---- TImage ----

class ImageWidget : public QWidget {
 public:
  explicit ImageWidget(TImage* owner) : owner_(owner) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    // Nothing is painted without a picture. With stretch the image is scaled to the widget;
    // otherwise it is drawn at its own size from the top-left corner and clipped.
    if (!owner_->picture_ || owner_->picture_->isNull()) return;
    QPainter p(this);
    if (owner_->stretch_)
      p.drawImage(rect(), *owner_->picture_);
    else
      p.drawImage(0, 0, *owner_->picture_);
  }
  void mousePressEvent(QMouseEvent* e) override {
    // Buttons other than right and middle, including extra buttons, are reported as 0. OnMouseDown
    // fires for every button, OnClick for the left one only.
    int button = e->button() == Qt::RightButton ? 1 : e->button() == Qt::MiddleButton ? 2 : 0;
    QPoint pos = e->position().toPoint();
    if (owner_->OnMouseDown) Guard([&] { owner_->OnMouseDown(owner_, button, pos.x(), pos.y()); });
    if (e->button() == Qt::LeftButton && owner_->OnClick) Guard([&] { owner_->OnClick(owner_); });
  }
  void mouseDoubleClickEvent(QMouseEvent*) override {
    if (owner_->OnDblClick) Guard([&] { owner_->OnDblClick(owner_); });
  }

 private:
  TImage* owner_;
};

TImage::TImage(TWinControl* parent) : TControl(parent, new ImageWidget(this)) {}
TImage::~TImage() = default;
void TImage::SetStretch(bool stretch) {
  stretch_ = stretch;
  widget_->update();
}
void TImage::SetPicture(const QImage& image) {
  // The image is copied, so the caller may discard its own. update schedules a repaint rather than
  // painting now.
  picture_ = std::make_unique<QImage>(image);
  widget_->update();
}
bool TImage::LoadPictureFromFile(const std::string& path) {
  QImage image;
  // On a failed load the current picture stays.
  if (!image.load(ToQ(path))) return false;
  SetPicture(image);
  return true;
}
void TImage::AssignBitmap(const TBitmap& bitmap) {
  if (bitmap.Empty())
    ClearPicture();
  else
    SetPicture(ToQImage(bitmap));
}
void TImage::ClearPicture() {
  picture_.reset();
  widget_->update();
}
bool TImage::HasPicture() const { return picture_ && !picture_->isNull(); }

// ---- Menus ----

TMenuItem::TMenuItem(TComponent* owner, QMenu* menu, const std::string& caption)
    : TComponent(owner), menu_(menu) {
  // Action items pass no menu; their caption lives on their QAction instead.
  if (menu_) menu_->setTitle(ToQ(caption));
}

TMenuItem* TMenuItem::AddItem(TAction* action) {
  // The caption is copied once, so a later change to action->Caption does not show. This item must
  // carry a QMenu, as those from AddMenu do.
  auto item = std::make_unique<TMenuItem>(this, nullptr, action->Caption);
  item->action_ = action;
  item->qaction_ = menu_->addAction(ToQ(action->Caption));
  TMenuItem* raw = item.get();
  // The raw pointer stays valid for as long as this item, because owned_ keeps the sub-item alive.
  QObject::connect(raw->qaction_, &QAction::triggered, [raw] { raw->Click(); });
  Items.push_back(raw);
  owned_.push_back(std::move(item));
  return raw;
}
void TMenuItem::SetVisible(bool visible) {
  // An action item hides its QAction; a top-level item hides its menu's entry in the bar.
  if (qaction_)
    qaction_->setVisible(visible);
  else if (menu_)
    menu_->menuAction()->setVisible(visible);
}
bool TMenuItem::Visible() const {
  if (qaction_) return qaction_->isVisible();
  return menu_ ? menu_->menuAction()->isVisible() : false;
}
std::string TMenuItem::Caption() const {
  if (qaction_) return FromQ(qaction_->text());
  return menu_ ? FromQ(menu_->title()) : std::string();
}
void TMenuItem::Click() {
  // A hidden item runs nothing. Execute also refuses when the action is disabled.
  if (action_ && Visible()) action_->Execute();
}

TMainMenu::TMainMenu(TForm* form) : TComponent(form), form_(form) {}

TMenuItem* TMainMenu::AddMenu(const std::string& caption) {
  auto* bar = static_cast<QMenuBar*>(form_->MenuBarWidget());
  // Each new menu is appended after those already in the form's bar.
  QMenu* menu = bar->addMenu(ToQ(caption));
  auto item = std::make_unique<TMenuItem>(this, menu, caption);
  TMenuItem* raw = item.get();
  Items.push_back(raw);
  owned_.push_back(std::move(item));
  return raw;
}

}  // namespace vcl
