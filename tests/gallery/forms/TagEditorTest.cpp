// The tag editor window: its buttons on the settings list and the combo box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gallery/forms/WinTagEditor.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/SysUtils.h"
#include "tests/support/AppEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

// Registers AppEnvironment once for the whole test program, and gtest then owns it; the pointer is
// kept only so that the registration runs during static initialisation.
[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Each test gets a fresh editor and temporary folder; the helpers read the list and the combo
// back, and script the answer to the next file dialog.
class TagEditorTest : public ::testing::Test {
 protected:
  // Clears the dialog responder so that a ChooseFile from one test cannot answer a dialog in the
  // next.
  void TearDown() override { vcl::SetFileDialogResponder(nullptr); }

  // Copies the list into name/value pairs in list order, so that a test can compare the whole list
  // in one check.
  Pairs Settings() const {
    Pairs out;
    for (const auto& item : editor.TagList->Items) out.emplace_back(item->Name, item->Value);
    return out;
  }
  std::vector<std::string> ComboEntries() const {
    std::vector<std::string> out;
    for (int i = 0; i < editor.ComboTagItems->Count(); ++i)
      out.push_back(editor.ComboTagItems->Item(i));
    return out;
  }
  // Goes through the edits and a click on BAdd, as a user would, so that the button's handler runs
  // rather than AddItem.
  void Add(const std::string& name, const std::string& value) {
    editor.ETagName->SetText(name);
    editor.ETagValue->SetText(value);
    editor.BAdd->Click();
  }
  // Answers the next file dialog with path (or cancels with "").
  void ChooseFile(const std::string& path) {
    // The path is captured by value. An empty path makes the responder return false, which the
    // dialog takes as a cancel: in the Load test, a cancelled dialog leaves the list as it was.
    vcl::SetFileDialogResponder([path](vcl::FileDialogCall& call) {
      call.fileName = path;
      return !path.empty();
    });
  }

  TFTagEditor editor{nullptr};
  TempDir dir;
};

TEST_F(TagEditorTest, StartsWithAnEmptyListAndTheComboText) {
  EXPECT_EQ(editor.Caption(), "TagEditor");
  EXPECT_EQ(editor.ComboTagItems->Text(), "TagItems");
  EXPECT_EQ(editor.ComboTagItems->Count(), 0);
  EXPECT_TRUE(editor.TagList->Items.empty());
  EXPECT_EQ(editor.BOperate->Width(), 59);
  EXPECT_EQ(editor.ETagValue->Width(), 345);
  // Get, Replace and Delete have no selected name to act on.
  editor.AddItem("a", "1");
  // AddItem puts "a" into the list but not into the combo, so nothing is selected, and Replace and
  // Get leave both the typed name and the list unchanged.
  editor.ETagName->SetText("x");
  editor.BReplaceClick(nullptr);
  editor.BGetTagClick(nullptr);
  EXPECT_EQ(editor.ETagName->Text(), "x");
  EXPECT_EQ(Settings(), (Pairs{{"a", "1"}}));
}

TEST_F(TagEditorTest, AddKeepsTheTypedNameInTheComboAndGetFindsIt) {
  // The list stores the name trimmed ("thumbsize"), while the combo keeps it as typed, with both
  // blanks, and selects the new entry.
  Add("  thumbsize", "240");
  EXPECT_EQ(Settings(), (Pairs{{"thumbsize", "240"}}));
  EXPECT_EQ(ComboEntries(), (std::vector<std::string>{"  thumbsize"}));
  EXPECT_EQ(editor.ComboTagItems->ItemIndex(), 0);

  // The edits are emptied first, so whatever shows up afterwards comes from Get looking up the
  // selected combo entry; the name comes back trimmed.
  editor.ETagName->SetText("");
  editor.ETagValue->SetText("");
  editor.BGetTag->Click();
  EXPECT_EQ(editor.ETagName->Text(), "thumbsize");
  EXPECT_EQ(editor.ETagValue->Text(), "240");
}

TEST_F(TagEditorTest, InsertGoesBeforeTheSelectionOrToTheEnd) {
  Add("a", "1");
  Add("b", "2");
  // With "b" selected at index 1, "new" goes in front of "b" in both the list and the combo, and
  // index 1 stays selected, now on "new".
  editor.ComboTagItems->SetItemIndex(1);
  editor.ETagName->SetText("new");
  editor.ETagValue->SetText("3");
  editor.Insert->Click();
  EXPECT_EQ(Settings(), (Pairs{{"a", "1"}, {"new", "3"}, {"b", "2"}}));
  EXPECT_EQ(ComboEntries(), (std::vector<std::string>{"a", "new", "b"}));
  EXPECT_EQ(editor.ComboTagItems->ItemIndex(), 1);

  // Without a selection: to the end of both, nothing selected.
  editor.ComboTagItems->SetItemIndex(-1);
  // The value edit still holds "3" from the insert above, which gives the pair ("last", "3").
  editor.ETagName->SetText("last");
  editor.Insert->Click();
  EXPECT_EQ(Settings().back(), (std::pair<std::string, std::string>{"last", "3"}));
  EXPECT_EQ(ComboEntries().back(), "last");
  EXPECT_EQ(editor.ComboTagItems->ItemIndex(), -1);
}

TEST_F(TagEditorTest, ReplaceChangesEverySettingOfTheNameButOnlyTheSelectedEntry) {
  // Two settings are named "dup". Replacing with combo entry 0 selected renames both list entries,
  // but only combo entry 0; the third combo entry still reads "dup".
  Add("dup", "1");
  Add("other", "2");
  Add("dup", "3");
  editor.ComboTagItems->SetItemIndex(0);
  editor.ETagName->SetText("neu");
  editor.ETagValue->SetText("9");
  editor.BReplace->Click();
  EXPECT_EQ(Settings(), (Pairs{{"neu", "9"}, {"other", "2"}, {"neu", "9"}}));
  EXPECT_EQ(ComboEntries(), (std::vector<std::string>{"neu", "other", "dup"}));
}

TEST_F(TagEditorTest, QuestionsGuardDeleteClearAndOperate) {
  MessageBoxRecorder boxes;
  Add("a", "1");
  // AddItem with an empty name adds to the list but not to the combo, so there are 3 settings and
  // 2 combo entries.
  editor.AddItem("", "leer");
  Add("b", "2");

  // No answers No: nothing happens.
  boxes.answers = {vcl::IDNO, vcl::IDNO, vcl::IDNO};
  // The last Add selected "b", so the question names "b".
  editor.BDelete->Click();
  editor.BClear->Click();
  editor.BOperate->Click();
  ASSERT_EQ(boxes.calls.size(), 3u);
  EXPECT_EQ(boxes.calls[0].text, "Wollen Sie den Eintrag b wirklich löschen?");
  EXPECT_EQ(boxes.calls[1].text, "Wollen wirklich alle Einträge löschen?");
  EXPECT_EQ(boxes.calls[2].text, "Soll die Verarbeitung jetzt gestartet werden?");
  for (const auto& call : boxes.calls) {
    EXPECT_EQ(call.caption, "Achtung!");
    // The low four bits of the flags hold the button set (MB_YESNO or MB_OK), apart from any icon
    // bits.
    EXPECT_EQ(call.flags & 0x0F, vcl::MB_YESNO);
  }
  EXPECT_EQ(Settings().size(), 3u);

  // Delete without a selection asks with two blanks together and deletes
  // the first setting with an empty name.
  boxes.calls.clear();
  // With no selection the question names an empty entry, and the deletion removes ("", "leer"),
  // the first setting whose name is empty.
  editor.ComboTagItems->SetItemIndex(-1);
  editor.BDelete->Click();
  EXPECT_EQ(boxes.calls.at(0).text, "Wollen Sie den Eintrag  wirklich löschen?");
  EXPECT_EQ(Settings(), (Pairs{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(ComboEntries(), (std::vector<std::string>{"a", "b"}));

  // Delete of the selected entry.
  editor.ComboTagItems->SetItemIndex(0);
  editor.BDelete->Click();
  EXPECT_EQ(Settings(), (Pairs{{"b", "2"}}));
  EXPECT_EQ(ComboEntries(), (std::vector<std::string>{"b"}));

  // Operate has no hook in this program: always the notice.
  boxes.calls.clear();
  // The first box is the question and the second is the notice that follows it, because
  // OperateItems has nothing to run.
  editor.BOperate->Click();
  ASSERT_EQ(boxes.calls.size(), 2u);
  EXPECT_EQ(boxes.calls[1].text, "Keine Funktion zur Bearbeitung vorhanden.");
  EXPECT_EQ(boxes.calls[1].caption, "Achtung!");
  EXPECT_EQ(boxes.calls[1].flags & 0x0F, vcl::MB_OK);

  // Clear empties both; the combo's edit text stays.
  editor.ComboTagItems->SetText("getippt");
  editor.BClear->Click();
  EXPECT_TRUE(Settings().empty());
  EXPECT_EQ(editor.ComboTagItems->Count(), 0);
  EXPECT_EQ(editor.ComboTagItems->Text(), "getippt");
}

TEST_F(TagEditorTest, LoadAppendsTheFileAndListsAllNames) {
  // Each line has the TwkTagItem comment form, ending in CRLF; the blanks around " thumbsize " are
  // trimmed on load.
  WriteFileBytes(dir / "tags.txt",
                 "<!--TwkTagItem name=\" thumbsize \" value=\"240\" /-->\r\n"
                 "<!--TwkTagItem name=\"description\" value=\"Blau\" /-->\r\n");
  Add("vorher", "0");

  ChooseFile("");
  editor.BLoad->Click();
  EXPECT_EQ(Settings().size(), 1u);

  ChooseFile(dir / "tags.txt");
  editor.BLoad->Click();
  // The file is appended after the existing "vorher", every name is added to the combo, and the
  // first entry is selected with its text shown.
  EXPECT_EQ(Settings(), (Pairs{{"vorher", "0"}, {"thumbsize", "240"}, {"description", "Blau"}}));
  EXPECT_EQ(ComboEntries(), (std::vector<std::string>{"vorher", "thumbsize", "description"}));
  EXPECT_EQ(editor.ComboTagItems->ItemIndex(), 0);
  EXPECT_EQ(editor.ComboTagItems->Text(), "vorher");

  // A file that cannot be opened: the open error, nothing changed.
  ChooseFile(dir / "fehlt.txt");
  // Called directly, BLoadClick lets EFOpenError escape; through Click, the error becomes a
  // message box instead.
  EXPECT_THROW(editor.BLoadClick(nullptr), vcl::EFOpenError);
  EXPECT_EQ(Settings().size(), 3u);
  // Through the button the error is shown and the program goes on.
  MessageBoxRecorder boxes;
  editor.BLoad->Click();
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_NE(boxes.calls[0].text.find("kann nicht geöffnet werden"), std::string::npos);
}

TEST_F(TagEditorTest, SaveWritesTheListAndReadsBack) {
  // An empty list saves as an empty file.
  ChooseFile(dir / "leer.txt");
  editor.BSave->Click();
  EXPECT_EQ(ReadFileBytes(dir / "leer.txt"), "");

  // The value contains quotes and the comment end marker, and the check after reading back
  // requires that it comes back unchanged.
  Add("description", "Say \"hi\" -->");
  Add("thumbsize", "240");
  ChooseFile(dir / "saved.txt");
  editor.BSave->Click();

  // A second editor reads the file through LoadTagFile, without any dialog.
  TFTagEditor other(nullptr);
  other.LoadTagFile(dir / "saved.txt");
  ASSERT_EQ(other.TagList->Items.size(), 2u);
  EXPECT_EQ(other.TagList->Items[0]->Value, "Say \"hi\" -->");
  EXPECT_EQ(other.TagList->Items[1]->Name, "thumbsize");

  // A folder that does not exist: BSaveClick throws EFCreateError.
  ChooseFile(dir / "kein/ordner/x.txt");
  EXPECT_THROW(editor.BSaveClick(nullptr), vcl::EFCreateError);
}

TEST_F(TagEditorTest, ForwardingOperationsReachTheList) {
  editor.AddItem("a", "1");
  editor.AddItem("b", "2");
  // The steps run a,b → a,c,b (c inserted before b) → A,c,b → A,c, which gives the two names
  // checked below.
  editor.InsertItem("b", "c", "3");
  editor.ReplaceItem("a", "A", "9");
  editor.DeleteItem("b");
  ASSERT_NE(editor.FindItem("c"), nullptr);
  EXPECT_EQ(editor.FindItem("zz"), nullptr);
  // Without an argument, GetItems returns the list's own items; given a list, it fills that list
  // and returns its pointer.
  EXPECT_EQ(editor.GetItems(), &editor.TagList->Items);
  TwkTagEditor::ItemList copy;
  EXPECT_EQ(editor.GetItems(&copy), &copy);
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[0]->Name, "A");
  EXPECT_EQ(copy[1]->Name, "c");
  EXPECT_FALSE(editor.OperateItems());
  TwkParser parser;
  // One tag per item: two.
  editor.ItemsToTags(parser);
  EXPECT_EQ(parser.Tags.size(), 2u);
  editor.ClearItems();
  EXPECT_TRUE(editor.GetItems()->empty());
}

}  // namespace
