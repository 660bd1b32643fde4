/*
 * Lays out the settings editor window in code and wires each button to a handler. The handlers
 * edit TagList through the forwarding operations and keep the combo box's entries in step with the
 * list. The combo box holds one entry per setting, with the name as typed. Handlers pass the
 * selected entry's text as the name, and TwkTagEditor trims every name it looks up, so an entry
 * typed with surrounding blanks still finds its setting.
 */
#include "gallery/forms/WinTagEditor.h"

#include "gallery/TagFile.h"

TFTagEditor* FTagEditor = nullptr;

namespace {
// The caption of every confirmation and notice box.
constexpr const char* kAttention = "Achtung!";
}  // namespace

TFTagEditor::TFTagEditor(vcl::TComponent* owner) : vcl::TForm(owner) {
  SetCaption("TagEditor");
  SetFont(vcl::TFont{});
  SetClientSize(414, 202);
  SetBounds(206, 123, 414, 202);

  auto label = [this](int left, int top, int width, int height, const std::string& caption) {
    vcl::TLabel* l = Create<vcl::TLabel>(this);
    l->SetBounds(left, top, width, height);
    l->SetCaption(caption);
    return l;
  };
  // Each button's OnClick calls the given member handler on this window.
  auto button = [this](int left, int top, int width, const std::string& caption,
                       void (TFTagEditor::*handler)(vcl::TObject*)) {
    vcl::TButton* b = Create<vcl::TButton>(this);
    b->SetBounds(left, top, width, 25);
    b->SetCaption(caption);
    b->OnClick = [this, handler](vcl::TObject* s) { (this->*handler)(s); };
    return b;
  };

  LblTagName = label(32, 16, 70, 13, "TagItem Name");
  ETagName = Create<vcl::TEdit>(this);
  ETagName->SetBounds(32, 32, 105, 21);
  ComboTagItems = Create<vcl::TComboBox>(this);
  ComboTagItems->SetBounds(152, 32, 137, 21);
  ComboTagItems->SetText("TagItems");
  BGetTag = button(304, 32, 75, "Get", &TFTagEditor::BGetTagClick);
  LblTagValue = label(32, 56, 69, 13, "TagItem Value");
  ETagValue = Create<vcl::TEdit>(this);
  ETagValue->SetBounds(32, 72, 345, 21);
  BAdd = button(32, 104, 57, "Add", &TFTagEditor::BAddClick);
  Insert = button(104, 104, 57, "Insert", &TFTagEditor::InsertClick);
  BReplace = button(176, 104, 57, "Replace", &TFTagEditor::BReplaceClick);
  BDelete = button(248, 104, 57, "Delete", &TFTagEditor::BDeleteClick);
  BClear = button(320, 104, 57, "Clear", &TFTagEditor::BClearClick);
  BLoad = button(32, 136, 57, "Load", &TFTagEditor::BLoadClick);
  BSave = button(104, 136, 57, "Save", &TFTagEditor::BSaveClick);
  BOperate = button(320, 136, 59, "Operate", &TFTagEditor::BOperateClick);
  OpenDialog1 = Create<vcl::TOpenDialog>(this);
  SaveDialog1 = Create<vcl::TSaveDialog>(this);

  TagList = std::make_unique<TwkTagEditor>();
}

TFTagEditor::~TFTagEditor() = default;

// ---- forwarding operations ----

void TFTagEditor::ClearItems() { TagList->Clear(); }
void TFTagEditor::AddItem(const std::string& name, const std::string& value) {
  TagList->Add(name, value);
}
void TFTagEditor::InsertItem(const std::string& anchor, const std::string& name,
                             const std::string& value) {
  TagList->InsertBefore(anchor, name, value);
}
void TFTagEditor::ReplaceItem(const std::string& oldName, const std::string& newName,
                              const std::string& value) {
  TagList->Replace(oldName, newName, value);
}
void TFTagEditor::DeleteItem(const std::string& name) { TagList->Delete(name); }
TwkTagEditor::TagItem* TFTagEditor::FindItem(const std::string& name) {
  return TagList->Find(name);
}
TwkTagEditor::ItemList* TFTagEditor::GetItems(TwkTagEditor::ItemList* list) {
  return TagList->GetList(list);
}
bool TFTagEditor::OperateItems() { return TagList->Operate(); }

bool TFTagEditor::LoadTagFile(const std::string& path) {
  return gallery::LoadTagFile(*TagList, path);
}
bool TFTagEditor::SaveTagFile(const std::string& path) {
  return gallery::SaveTagFile(*TagList, path);
}
void TFTagEditor::ItemsToTags(TwkParser& parser) const { gallery::ItemsToTags(*TagList, parser); }

void TFTagEditor::FillCombo() {
  ComboTagItems->ClearItems();
  ComboTagItems->SetText("");
  for (const auto& item : TagList->Items) ComboTagItems->Add(item->Name);
  // Selecting the first entry gives Get, Replace and Delete a name to act on right after loading.
  if (ComboTagItems->Count() > 0) ComboTagItems->SetItemIndex(0);
}

std::string TFTagEditor::SelectedName() const {
  int i = ComboTagItems->ItemIndex();
  // An ItemIndex below 0 means nothing is selected; the empty name then matches only a setting
  // whose name is blank.
  return i >= 0 ? ComboTagItems->Item(i) : std::string();
}

// ---- buttons ----

void TFTagEditor::BAddClick(vcl::TObject*) {
  // The setting stores the trimmed name, while the combo box gets the text as typed.
  AddItem(ETagName->Text(), ETagValue->Text());
  ComboTagItems->Add(ETagName->Text());
  // The new entry becomes the selection, so the next action applies to it.
  ComboTagItems->SetItemIndex(ComboTagItems->Count() - 1);
}

void TFTagEditor::InsertClick(vcl::TObject*) {
  const int index = ComboTagItems->ItemIndex();
  // The new setting goes before the first setting of the selected name. The combo entry takes the
  // selected entry's index, so it sits before that entry and becomes the selection.
  InsertItem(SelectedName(), ETagName->Text(), ETagValue->Text());
  ComboTagItems->Insert(index, ETagName->Text());
  ComboTagItems->SetItemIndex(index);
}

void TFTagEditor::BReplaceClick(vcl::TObject*) {
  const int index = ComboTagItems->ItemIndex();
  if (index < 0) return;
  // Renames every setting of the selected name; the combo box updates only the selected entry.
  ReplaceItem(SelectedName(), ETagName->Text(), ETagValue->Text());
  ComboTagItems->SetItem(index, ETagName->Text());
}

void TFTagEditor::BGetTagClick(vcl::TObject*) {
  // Shows the first setting of that name; nothing changes when none matches.
  if (TwkTagEditor::TagItem* item = FindItem(SelectedName())) {
    ETagName->SetText(item->Name);
    ETagValue->SetText(item->Value);
  }
}

void TFTagEditor::BDeleteClick(vcl::TObject*) {
  const std::string name = SelectedName();
  if (vcl::MessageBox("Wollen Sie den Eintrag " + name + " wirklich löschen?", kAttention,
                      vcl::MB_YESNO) != vcl::IDYES)
    return;
  // Removes only the first setting of that name, together with the selected combo entry.
  DeleteItem(name);
  ComboTagItems->Delete(ComboTagItems->ItemIndex());
}

void TFTagEditor::BClearClick(vcl::TObject*) {
  if (vcl::MessageBox("Wollen wirklich alle Einträge löschen?", kAttention, vcl::MB_YESNO) !=
      vcl::IDYES)
    return;
  ClearItems();
  ComboTagItems->ClearItems();
}

void TFTagEditor::BOperateClick(vcl::TObject*) {
  if (vcl::MessageBox("Soll die Verarbeitung jetzt gestartet werden?", kAttention, vcl::MB_YESNO) !=
      vcl::IDYES)
    return;
  // OperateItems returns false only when no OperateHook is set.
  if (!OperateItems())
    vcl::MessageBox("Keine Funktion zur Bearbeitung vorhanden.", kAttention, vcl::MB_OK);
}

void TFTagEditor::BLoadClick(vcl::TObject*) {
  if (!OpenDialog1->Execute()) return;
  // Loaded settings are appended to the existing ones, and FillCombo then rebuilds the combo box
  // from the whole list. When the file cannot be opened, the exception skips FillCombo and leaves
  // the combo box unchanged.
  LoadTagFile(OpenDialog1->FileName);
  FillCombo();
}

void TFTagEditor::BSaveClick(vcl::TObject*) {
  if (!SaveDialog1->Execute()) return;
  // Nothing in the window changes; a file that cannot be created throws.
  SaveTagFile(SaveDialog1->FileName);
}
