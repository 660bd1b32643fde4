/*
 * Keeps the settings as owned TagItem objects in Items, in the order they were added or inserted.
 * Each lookup trims the name it is given and scans from the front, so Find, InsertBefore and
 * Delete act on the first match while Replace acts on all of them.
 */
#include "gallery/TwkTagEditor.h"

#include <utility>

TwkTagEditor::~TwkTagEditor() { Clear(); }

std::string TwkTagEditor::Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

void TwkTagEditor::Clear() { Items.clear(); }

TwkTagEditor::ItemList::iterator TwkTagEditor::FindIt(const std::string& trimmedName) {
  for (auto it = Items.begin(); it != Items.end(); ++it) {
    if ((*it)->Name == trimmedName) return it;
  }
  // InsertBefore relies on this end position, since inserting there appends.
  return Items.end();
}

TwkTagEditor::TagItem* TwkTagEditor::Find(const std::string& name) const {
  const std::string key = Trim(name);
  for (const auto& item : Items) {
    if (item->Name == key) return item.get();
  }
  return nullptr;
}

void TwkTagEditor::Add(const std::string& name, const std::string& value) {
  Items.push_back(std::make_unique<TagItem>(TagItem{Trim(name), value}));
}

void TwkTagEditor::InsertBefore(const std::string& anchor, const std::string& name,
                                const std::string& value) {
  auto item = std::make_unique<TagItem>(TagItem{Trim(name), value});
  Items.insert(FindIt(Trim(anchor)), std::move(item));
}

void TwkTagEditor::Replace(const std::string& oldName, const std::string& newName,
                           const std::string& value) {
  const std::string key = Trim(oldName);
  const std::string renamed = Trim(newName);
  for (auto& item : Items) {
    if (item->Name == key) {
      item->Name = renamed;
      item->Value = value;
    }
  }
}

void TwkTagEditor::Delete(const std::string& name) {
  auto it = FindIt(Trim(name));
  if (it != Items.end()) Items.erase(it);
}

void TwkTagEditor::CopyTo(ItemList* list) const {
  if (!list) return;
  // These are deep copies, so they stay valid after the editor changes or is cleared; items
  // already in the list are kept.
  for (const auto& item : Items) list->push_back(std::make_unique<TagItem>(*item));
}

TwkTagEditor::ItemList* TwkTagEditor::GetList(ItemList* list) {
  if (!list) return &Items;
  CopyTo(list);
  return list;
}

bool TwkTagEditor::Operate() {
  // Without a hook, Items stays unchanged.
  if (!OperateHook) return false;
  OperateHook(Items);
  return true;
}
