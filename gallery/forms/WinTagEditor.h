// TFTagEditor: the small editor window of the design settings list, and the
// holder of that list. Its TagList is the run-time store of the current
// design's settings; the rest of the program reaches the list only through
// the forwarding operations below, always on FTagEditor. Closing the window
// only hides it; the list keeps its settings.
#pragma once

#include <memory>
#include <string>

#include "gallery/TwkParser.h"
#include "gallery/TwkTagEditor.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TFTagEditor : public vcl::TForm {
 public:
  explicit TFTagEditor(vcl::TComponent* owner);
  ~TFTagEditor() override;

  vcl::TLabel* LblTagName;
  vcl::TEdit* ETagName;
  vcl::TComboBox* ComboTagItems;
  vcl::TButton* BGetTag;
  vcl::TLabel* LblTagValue;
  vcl::TEdit* ETagValue;
  vcl::TButton* BAdd;
  vcl::TButton* Insert;
  vcl::TButton* BReplace;
  vcl::TButton* BDelete;
  vcl::TButton* BClear;
  vcl::TButton* BLoad;
  vcl::TButton* BSave;
  vcl::TButton* BOperate;
  vcl::TOpenDialog* OpenDialog1;
  vcl::TSaveDialog* SaveDialog1;

  // The settings list; made with the window and freed with it.
  std::unique_ptr<TwkTagEditor> TagList;

  // ---- forwarding operations on TagList ----
  void ClearItems();
  void AddItem(const std::string& name, const std::string& value);
  void InsertItem(const std::string& anchor, const std::string& name, const std::string& value);
  void ReplaceItem(const std::string& oldName, const std::string& newName,
                   const std::string& value);
  void DeleteItem(const std::string& name);
  // The first setting of that name, or null; it stays the list's.
  TwkTagEditor::TagItem* FindItem(const std::string& name);
  // With a list: copies of the settings appended to it, and it is returned.
  // Without: TagList's own items (to read, not to free).
  TwkTagEditor::ItemList* GetItems(TwkTagEditor::ItemList* list = nullptr);
  bool OperateItems();

  // Appends the settings of a settings file to TagList; true. Throws
  // vcl::EFOpenError when the file cannot be opened (TagList unchanged).
  bool LoadTagFile(const std::string& path);
  // Writes TagList as a settings file (an empty list: an empty file); true.
  // Throws vcl::EFCreateError when the file cannot be created.
  bool SaveTagFile(const std::string& path);
  // Fills a parser with one TagItem tag per setting and builds its text.
  void ItemsToTags(TwkParser& parser) const;

  // Lists the names of TagList in ComboTagItems (edit text emptied first)
  // and selects the first when there is one.
  void FillCombo();

  // ---- button handlers ----
  void BAddClick(vcl::TObject* sender);
  void InsertClick(vcl::TObject* sender);
  void BReplaceClick(vcl::TObject* sender);
  void BGetTagClick(vcl::TObject* sender);
  void BDeleteClick(vcl::TObject* sender);
  void BClearClick(vcl::TObject* sender);
  void BOperateClick(vcl::TObject* sender);
  void BLoadClick(vcl::TObject* sender);
  void BSaveClick(vcl::TObject* sender);

 private:
  // The combo box's selected entry, or "" when none is selected.
  std::string SelectedName() const;
};

extern TFTagEditor* FTagEditor;
