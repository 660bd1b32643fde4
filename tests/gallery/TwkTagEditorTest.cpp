/*
 * Tests an ordered list of name/value items. Add trims the name, keeps the value as given and
 * keeps duplicates. Find matches a trimmed name with exact letter case and returns the first hit.
 * InsertBefore appends when the name is missing. Replace changes every match in place, while
 * Delete removes only the first. GetList and Operate hand out copies or the list itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "gallery/TwkTagEditor.h"

namespace {

// Flattens the items in order as name=value; so that one string comparison checks order, trimming
// and duplicates together.
std::string Dump(const TwkTagEditor& list) {
  std::string out;
  for (const auto& item : list.Items) out += item->Name + "=" + item->Value + ";";
  return out;
}

TEST(TwkTagEditorTest, AddTrimsNamesAndKeepsValuesAndDuplicates) {
  TwkTagEditor list;
  list.Add("  a\t", " 1 ");
  list.Add("a", "2");
  // The leading control byte and the trailing CR LF are trimmed like spaces, so the name becomes
  // b.
  list.Add(std::string("\x01 b \r\n", 6), "");
  EXPECT_EQ(Dump(list), "a= 1 ;a=2;b=;");
  ASSERT_NE(list.Find(" a "), nullptr);
  EXPECT_EQ(list.Find(" a ")->Value, " 1 ");  // the first of two
  EXPECT_EQ(list.Find("A"), nullptr);         // letter case counts
  EXPECT_EQ(list.Find("c"), nullptr);
}

TEST(TwkTagEditorTest, InsertReplaceDelete) {
  TwkTagEditor list;
  list.Add("a", "1");
  list.Add("b", "2");
  list.Add("a", "3");
  list.InsertBefore(" b ", "x", "9");
  EXPECT_EQ(Dump(list), "a=1;x=9;b=2;a=3;");
  list.InsertBefore("missing", "y", "8");
  EXPECT_EQ(Dump(list), "a=1;x=9;b=2;a=3;y=8;");
  list.Replace("a", " c ", "0");  // every match, in place
  EXPECT_EQ(Dump(list), "c=0;x=9;b=2;c=0;y=8;");
  list.Replace("missing", "z", "z");
  list.Delete("c");  // only the first
  EXPECT_EQ(Dump(list), "x=9;b=2;c=0;y=8;");
  list.Delete("missing");
  EXPECT_EQ(Dump(list), "x=9;b=2;c=0;y=8;");
  list.Clear();
  EXPECT_TRUE(list.Items.empty());
}

TEST(TwkTagEditorTest, CopyToGetListAndOperate) {
  TwkTagEditor list;
  list.Add("a", "1");
  list.Add("b", "2");
  TwkTagEditor::ItemList copy;
  list.CopyTo(nullptr);
  // GetList fills the given list and returns it; with nullptr it returns the editor's own Items.
  EXPECT_EQ(list.GetList(&copy), &copy);
  ASSERT_EQ(copy.size(), 2u);
  copy[0]->Value = "changed";
  EXPECT_EQ(list.Items[0]->Value, "1");  // copies, not the items
  EXPECT_EQ(list.GetList(nullptr), &list.Items);

  EXPECT_FALSE(list.Operate());
  int seen = 0;
  list.OperateHook = [&seen](TwkTagEditor::ItemList& items) {
    seen = static_cast<int>(items.size());
  };
  EXPECT_TRUE(list.Operate());
  EXPECT_EQ(seen, 2);
}

}  // namespace
