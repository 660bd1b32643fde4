// TwkTagEditor: a design's settings as an ordered list of name and value
// pairs. Names are stored trimmed (bytes 0 to 32 cut at both ends) and matched
// byte for byte, letter case included; values are kept unchanged. Duplicate
// names are allowed and keep their places.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TwkTagEditor {
 public:
  struct TagItem {
    std::string Name;
    std::string Value;
  };
  using ItemList = std::vector<std::unique_ptr<TagItem>>;

  TwkTagEditor() = default;
  virtual ~TwkTagEditor();
  TwkTagEditor(const TwkTagEditor&) = delete;
  TwkTagEditor& operator=(const TwkTagEditor&) = delete;

  // Frees every item.
  void Clear();
  // The first item whose Name equals the trimmed name, or null. The item
  // stays the editor's.
  TagItem* Find(const std::string& name) const;
  // Appends an item with the trimmed name and the value.
  void Add(const std::string& name, const std::string& value);
  // Inserts a new item before the first item named like the trimmed anchor;
  // appends it when no item matches.
  void InsertBefore(const std::string& anchor, const std::string& name, const std::string& value);
  // Every item named like the trimmed old name gets the trimmed new name and
  // the value, in place.
  void Replace(const std::string& oldName, const std::string& newName, const std::string& value);
  // Removes the first item named like the trimmed name.
  void Delete(const std::string& name);
  // Appends copies of every item to list (nothing when null).
  void CopyTo(ItemList* list) const;
  // With a list: CopyTo into it and returns it. Without: Items itself, to
  // read, not to free.
  ItemList* GetList(ItemList* list);
  // Runs OperateHook on Items and returns true; false without a hook.
  bool Operate();

  // Cuts bytes 0 to 32 from both ends.
  static std::string Trim(const std::string& text);

  ItemList Items;
  std::function<void(ItemList&)> OperateHook;

 private:
  ItemList::iterator FindIt(const std::string& trimmedName);
};
