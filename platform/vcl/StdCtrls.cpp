/*
 * Implements the list box, combo box and memo controls on Qt widgets. Bad indexes for Item,
 * SetItem and Insert throw EListError, while out-of-range selection and delete calls are ignored
 * or clear the selection. Each OnClick handler runs inside Guard. Combo box item changes go
 * through KeepSelection so the selection and typed text survive without emitting Qt signals. The
 * memo stores LF line ends in Qt and hands CR LF text to callers.
 */
#include "platform/vcl/StdCtrls.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include "platform/vcl/Forms.h"
#include "platform/vcl/QtBridge.h"
#include "platform/vcl/SysUtils.h"

namespace vcl {

namespace {

// Valid indexes run from 0 to count-1; with count 3, index 3 throws and the message names 3.
void CheckIndex(int index, int count) {
  if (index < 0 || index >= count)
    throw EListError("Listenindex überschreitet das Maximum (" + std::to_string(index) + ")");
}

// A list that reports the keyboard's selection moves; clicks come from
// QListWidget::itemClicked.
class ListWidget : public QListWidget {
 public:
  explicit ListWidget(TListBox* owner) : owner_(owner) {}

 protected:
  // The row is compared before and after Qt handles the key, so OnClick fires only when the key
  // really moved the selection; Down on the last row fires nothing.
  void keyPressEvent(QKeyEvent* e) override {
    int before = currentRow();
    QListWidget::keyPressEvent(e);
    if (currentRow() != before && owner_->OnClick) Guard([this] { owner_->OnClick(owner_); });
  }

 private:
  TListBox* owner_;
};

}  // namespace

// ---- TListBox ----

TListBox::TListBox(TWinControl* parent) : TWinControl(parent, new ListWidget(this)) {
  list_ = static_cast<QListWidget*>(widget_);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  QObject::connect(list_, &QListWidget::itemClicked, [this](QListWidgetItem*) {
    if (OnClick) Guard([this] { OnClick(this); });
  });
}

void TListBox::SetItemHeight(int height) {
  list_->setStyleSheet(QString("QListWidget::item { height: %1px; }").arg(height));
}

void TListBox::Clear() { list_->clear(); }
void TListBox::Add(const std::string& item) { list_->addItem(ToQ(item)); }
int TListBox::Count() const { return list_->count(); }

std::string TListBox::Item(int index) const {
  CheckIndex(index, Count());
  return FromQ(list_->item(index)->text());
}

// A current row that is not selected counts as no selection, so after SetItemIndex(-1) this gives
// -1.
int TListBox::ItemIndex() const {
  QListWidgetItem* item = list_->currentItem();
  return item && item->isSelected() ? list_->currentRow() : -1;
}

void TListBox::SetItemIndex(int index) {
  // An out-of-range index clears both the current row and the selection instead of throwing.
  if (index < 0 || index >= Count()) {
    list_->setCurrentRow(-1);
    list_->clearSelection();
    return;
  }
  list_->setCurrentRow(index);
  list_->item(index)->setSelected(true);
}

// Sets the index and then fires OnClick, just as a user's click would.
void TListBox::Click(int index) {
  SetItemIndex(index);
  if (OnClick) Guard([this] { OnClick(this); });
}

// ---- TComboBox ----

TComboBox::TComboBox(TWinControl* parent) : TWinControl(parent, new QComboBox) {
  combo_ = static_cast<QComboBox*>(widget_);
  combo_->setEditable(true);
  // NoInsert keeps typed text from becoming a new item when Enter is pressed.
  combo_->setInsertPolicy(QComboBox::NoInsert);
  combo_->setCurrentIndex(-1);
}

std::string TComboBox::Text() const { return FromQ(combo_->currentText()); }
void TComboBox::SetText(const std::string& text) { combo_->setEditText(ToQ(text)); }
int TComboBox::Count() const { return combo_->count(); }

std::string TComboBox::Item(int index) const {
  CheckIndex(index, Count());
  return FromQ(combo_->itemText(index));
}

void TComboBox::SetItem(int index, const std::string& text) {
  CheckIndex(index, Count());
  combo_->setItemText(index, ToQ(text));
  // Renaming the current item also updates the text shown in the edit field.
  if (index == combo_->currentIndex()) combo_->setEditText(ToQ(text));
}

// Signals are blocked while items change, so intermediate index changes reach no handler; the
// earlier blocking state is then restored. When no item or the same item ends up current, the
// typed text is put back, because changing items may replace it.
void TComboBox::KeepSelection(int newIndex, const std::function<void()>& change) {
  const QString text = combo_->currentText();
  const int oldIndex = combo_->currentIndex();
  const bool blocked = combo_->blockSignals(true);
  change();
  combo_->setCurrentIndex(newIndex);
  if (newIndex < 0 || newIndex == oldIndex) combo_->setEditText(text);
  combo_->blockSignals(blocked);
}

void TComboBox::Add(const std::string& item) {
  int keep = combo_->currentIndex();
  KeepSelection(keep, [&] { combo_->addItem(ToQ(item)); });
}

void TComboBox::Insert(int index, const std::string& item) {
  if (index == -1) index = Count();
  if (index < 0 || index > Count())
    throw EListError("Listenindex überschreitet das Maximum (" + std::to_string(index) + ")");
  int keep = combo_->currentIndex();
  // An insert at or before the current item shifts it down one; with current 2 and an insert at 1,
  // index 3 stays current.
  if (keep >= index) ++keep;
  KeepSelection(keep, [&] { combo_->insertItem(index, ToQ(item)); });
}

void TComboBox::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  int keep = combo_->currentIndex();
  // Deleting the current item leaves no item selected but keeps the edit text.
  if (keep == index)
    keep = -1;
  else if (keep > index)
    --keep;
  KeepSelection(keep, [&] { combo_->removeItem(index); });
}

void TComboBox::ClearItems() {
  KeepSelection(-1, [&] { combo_->clear(); });
}

int TComboBox::ItemIndex() const { return combo_->currentIndex(); }

void TComboBox::SetItemIndex(int index) {
  if (index < 0 || index >= Count()) index = -1;
  KeepSelection(index, [] {});
  // This runs after KeepSelection, so choosing the already-current item still replaces any typed
  // text with the item's own text.
  if (index >= 0) combo_->setEditText(combo_->itemText(index));
}

// ---- TMemo ----

TMemo::TMemo(TWinControl* parent) : TWinControl(parent, new QPlainTextEdit) {
  edit_ = static_cast<QPlainTextEdit*>(widget_);
}

// Each LF becomes CR LF, so "a\nb" comes back as "a\r\nb".
std::string TMemo::Text() const {
  std::string plain = FromQ(edit_->toPlainText());
  std::string out;
  out.reserve(plain.size());
  for (char c : plain) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// CR LF and a lone CR both become LF, so "a\r\nb\rc" is stored as "a\nb\nc".
void TMemo::SetText(const std::string& text) {
  std::string plain;
  plain.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      plain += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      plain += text[i];
    }
  }
  edit_->setPlainText(ToQ(plain));
}

}  // namespace vcl
