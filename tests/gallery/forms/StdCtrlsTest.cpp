// The list box, combo box, memo and file dialogs the gallery windows use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/SysUtils.h"
#include "tests/support/AppEnvironment.h"

namespace {

[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// Reads the entries by index, so the order is checked along with the contents.
std::vector<std::string> Entries(const vcl::TComboBox& combo) {
  std::vector<std::string> out;
  for (int i = 0; i < combo.Count(); ++i) out.push_back(combo.Item(i));
  return out;
}

TEST(StdCtrlsTest, ComboBoxKeepsItsEditTextAndSelectionApart) {
  vcl::TForm form(nullptr);
  auto* combo = form.Create<vcl::TComboBox>(&form);
  combo->SetText("TagItems");

  // Adding entries selects nothing and keeps the edit text.
  combo->Add("a");
  combo->Add("b");
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), "TagItems");

  // Selecting shows the entry; inserting before it keeps it selected.
  combo->SetItemIndex(1);
  EXPECT_EQ(combo->Text(), "b");
  combo->Insert(0, "x");
  EXPECT_EQ(Entries(*combo), (std::vector<std::string>{"x", "a", "b"}));
  // Inserting at 0 shifts the selected entry b from 1 to 2.
  EXPECT_EQ(combo->ItemIndex(), 2);

  // -1 appends; other indexes outside the list are list errors.
  combo->Insert(-1, "z");
  EXPECT_EQ(combo->Item(3), "z");
  // With four entries, 9 is past the end, so both the insert and the read throw.
  EXPECT_THROW(combo->Insert(9, "q"), vcl::EListError);
  EXPECT_THROW(combo->Item(9), vcl::EListError);

  // Changing the selected entry's text keeps the selection.
  combo->SetItem(2, "B");
  EXPECT_EQ(combo->ItemIndex(), 2);
  EXPECT_EQ(combo->Text(), "B");

  // Removing the selected entry leaves none selected; removing outside
  // the list changes nothing.
  combo->Delete(2);
  EXPECT_EQ(combo->ItemIndex(), -1);
  // Delete ignores -1, whereas Insert treats it as append.
  combo->Delete(-1);
  EXPECT_EQ(Entries(*combo), (std::vector<std::string>{"x", "a", "z"}));

  // Clearing the entries keeps the edit text.
  combo->SetText("typed");
  combo->ClearItems();
  EXPECT_EQ(combo->Count(), 0);
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), "typed");
}

TEST(StdCtrlsTest, ListBoxRaisesClickOnlyForTheUser) {
  vcl::TForm form(nullptr);
  auto* list = form.Create<vcl::TListBox>(&form);
  int clicks = 0;
  list->OnClick = [&](vcl::TObject*) { ++clicks; };
  list->Add("eins");
  list->Add("zwei");
  EXPECT_EQ(list->ItemIndex(), -1);

  list->SetItemIndex(1);
  EXPECT_EQ(list->ItemIndex(), 1);
  // An index past the end clears the selection instead of throwing, and setting the index in code
  // never raises OnClick.
  list->SetItemIndex(7);
  EXPECT_EQ(list->ItemIndex(), -1);
  EXPECT_EQ(clicks, 0);

  // Click acts as a user's click: it selects the entry and raises OnClick once.
  list->Click(0);
  EXPECT_EQ(list->ItemIndex(), 0);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(list->Item(1), "zwei");
  EXPECT_THROW(list->Item(2), vcl::EListError);

  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->ItemIndex(), -1);
}

TEST(StdCtrlsTest, MemoJoinsLinesWithCrLf) {
  vcl::TForm form(nullptr);
  auto* memo = form.Create<vcl::TMemo>(&form);
  // Each case pairs input with the text read back: a lone LF or a lone CR becomes CR LF, while an
  // existing CR LF and non-ASCII bytes stay as they are.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"eine Zeile", "eine Zeile"},
      {"a\r\nb", "a\r\nb"},
      {"a\nb\rc", "a\r\nb\r\nc"},
      {"Größe & Maß\r\n", "Größe & Maß\r\n"},
  };
  for (const auto& c : cases) {
    memo->SetText(c.in);
    EXPECT_EQ(memo->Text(), c.out) << c.in;
  }
}

TEST(StdCtrlsTest, FileDialogsGoThroughTheResponder) {
  // The pipe-separated pairs of label and patterns become the Qt form: the patterns in parentheses
  // separated by spaces, and the filters joined by ;;.
  EXPECT_EQ(vcl::QtNameFilters("Html(*.html)|*.HTML;*.HTM|Text(*.txt)|*.TXT"),
            "Html(*.html) (*.HTML *.HTM);;Text(*.txt) (*.TXT)");
  EXPECT_EQ(vcl::QtNameFilters(""), "");

  std::vector<vcl::FileDialogCall> calls;
  bool answer = true;
  // The responder sees the dialog's preset name and title, and its return value decides whether
  // the name it sets is taken over.
  vcl::SetFileDialogResponder([&](vcl::FileDialogCall& call) {
    calls.push_back(call);
    call.fileName = "/chosen/file.html";
    return answer;
  });
  vcl::TComponent owner;
  auto* open = owner.Create<vcl::TOpenDialog>(&owner);
  auto* save = owner.Create<vcl::TSaveDialog>(&owner);
  save->FileName = "/preset/index.html";
  save->Title = "Speichern";

  EXPECT_TRUE(save->Execute());
  EXPECT_EQ(save->FileName, "/chosen/file.html");
  answer = false;
  open->FileName = "kept";
  // A false answer leaves FileName unchanged, although the responder set a new name on the call.
  EXPECT_FALSE(open->Execute());
  EXPECT_EQ(open->FileName, "kept");
  vcl::SetFileDialogResponder(nullptr);

  ASSERT_EQ(calls.size(), 2u);
  // The first call came from the save dialog with its preset name and title, the second from the
  // open dialog.
  EXPECT_TRUE(calls[0].save);
  EXPECT_EQ(calls[0].fileName, "/preset/index.html");
  EXPECT_EQ(calls[0].title, "Speichern");
  EXPECT_FALSE(calls[1].save);
}

}  // namespace
