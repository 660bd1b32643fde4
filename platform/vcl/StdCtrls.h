// List box, combo box with an edit field, and multi-line edit of the class
// library, as the gallery windows use them. Entries are UTF-8 texts; an
// index of -1 means "no entry selected". Changing the selection from the
// program raises no event; only the user's click or keyboard does.
#pragma once

#include <functional>
#include <string>

#include "platform/vcl/Controls.h"

class QComboBox;
class QListWidget;
class QPlainTextEdit;

namespace vcl {

// A single-selection list box.
class TListBox : public TWinControl {
 public:
  explicit TListBox(TWinControl* parent);
  void SetItemHeight(int height);

  void Clear();
  void Add(const std::string& item);
  int Count() const;
  // The entry's text; throws EListError for an index outside the list.
  std::string Item(int index) const;
  int ItemIndex() const;
  // Selects an entry (-1, or an index outside the list, selects none).
  // Raises no event.
  void SetItemIndex(int index);
  // As a user's click on entry `index`: selects it and raises OnClick.
  void Click(int index);

  // Raised when the user clicks an entry or moves the selection with the
  // keyboard.
  std::function<void(TObject*)> OnClick;

 private:
  QListWidget* list_;
};

// A combo box whose edit field takes any text. The edit text is kept
// apart from the entries: adding, inserting or removing entries leaves it
// alone; selecting an entry shows the entry's text there.
class TComboBox : public TWinControl {
 public:
  explicit TComboBox(TWinControl* parent);

  std::string Text() const;
  void SetText(const std::string& text);

  int Count() const;
  // The entry's text; throws EListError for an index outside the list.
  std::string Item(int index) const;
  // Changes an entry's text (the selection stays); throws EListError.
  void SetItem(int index, const std::string& text);
  void Add(const std::string& item);
  // Inserts before `index`; an index of -1 or the count appends. Throws
  // EListError for other indexes outside the list. The selection stays on
  // the entry it was on.
  void Insert(int index, const std::string& item);
  // Removes an entry; an index outside the list changes nothing. Removing
  // the selected entry leaves none selected.
  void Delete(int index);
  // Removes every entry; the edit text stays.
  void ClearItems();

  int ItemIndex() const;
  // Selects an entry (-1 selects none and keeps the edit text).
  void SetItemIndex(int index);

 private:
  // Runs a change of the entries without letting Qt move the selection
  // or the edit text.
  void KeepSelection(int newIndex, const std::function<void()>& change);
  QComboBox* combo_;
};

// A multi-line edit. Its text has its lines joined by CR LF, as the class
// library gives it; CR LF, LF or CR all break lines when text is set.
class TMemo : public TWinControl {
 public:
  explicit TMemo(TWinControl* parent);
  std::string Text() const;
  void SetText(const std::string& text);

 private:
  QPlainTextEdit* edit_;
};

}  // namespace vcl
