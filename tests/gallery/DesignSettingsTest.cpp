/*
 * Checks how DesignSettings is filled from a design's tag items and folders. ApplyTemplateSettings
 * maps tag names, in any case, to settings members. Numbers fall back to fixed defaults when
 * unreadable, fixsize is set only by an exact "1", text values are kept byte for byte with the
 * last duplicate winning, and three members are emptied on every call. LoadTemplate reads a design
 * folder's html_tags.txt into the tag list and the settings and points the template path at its
 * template.html, leaving alone whatever the folder lacks. FillTemplateList appends a folder's
 * sub-folders as design names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/CFileWizard.h"
#include "common/XTool.h"
#include "gallery/DesignSettings.h"
#include "tests/support/TempDir.h"

namespace {

// Builds a tag list in the given order, each item owned by a unique_ptr, so the order of duplicate
// names stays as written and the last one can be shown to win.
TwkTagEditor::ItemList Items(const std::vector<std::pair<std::string, std::string>>& pairs) {
  TwkTagEditor::ItemList items;
  for (const auto& [name, value] : pairs) {
    items.push_back(std::make_unique<TwkTagEditor::TagItem>(TwkTagEditor::TagItem{name, value}));
  }
  return items;
}

TEST(DesignSettingsTest, StartValues) {
  const DesignSettings s;
  EXPECT_EQ(s.ThumbSize, 180);
  EXPECT_EQ(s.DesignImageSize, 0);
  EXPECT_FALSE(s.DesignSizeFixed);
  EXPECT_EQ(s.GalleryRows, 0);
  EXPECT_EQ(s.GalleryCols, 0);
  EXPECT_TRUE(s.OpenThumbRow.empty());
}

// One value goes to all four numeric keys. Readable numbers are taken, including 0 and negatives,
// with spaces around them ignored. Text, a trailing unit, an empty value and a number beyond int
// fall back to 180, 450, 2 and 4; DesignImageSize starts at 0 but falls back to 450. "$10" is
// expected to read as 16.
TEST(DesignSettingsTest, NumbersTakeTheirDefaultsWhenUnreadable) {
  struct Case {
    std::string value;
    int thumb, img, rows, cols;
  };
  const std::vector<Case> cases = {
      {" 240 ", 240, 240, 240, 240},   {"", 180, 450, 2, 4},    {"abc", 180, 450, 2, 4},
      {"12px", 180, 450, 2, 4},        {"0", 0, 0, 0, 0},       {"-3", -3, -3, -3, -3},
      {"99999999999", 180, 450, 2, 4}, {"$10", 16, 16, 16, 16},
  };
  const XTool tool;
  for (const auto& c : cases) {
    DesignSettings s;
    gallery::ApplyTemplateSettings(Items({{"ThumbSize", c.value},
                                          {"IMGSIZE", c.value},
                                          {"galleryrows", c.value},
                                          {"GalleryCols", c.value}}),
                                   s, tool);
    EXPECT_EQ(s.ThumbSize, c.thumb) << c.value;
    EXPECT_EQ(s.DesignImageSize, c.img) << c.value;
    EXPECT_EQ(s.GalleryRows, c.rows) << c.value;
    EXPECT_EQ(s.GalleryCols, c.cols) << c.value;
  }
}

// Only an exact match counts: a space on either side, or "yes", leaves the flag false. Since a
// later "0" keeps it true, no value ever clears the flag once it is set.
TEST(DesignSettingsTest, FixSizeIsSetOnlyByExactlyOne) {
  const XTool tool;
  for (const std::string value : {"1", " 1", "yes", "0", "", "1 "}) {
    DesignSettings s;
    gallery::ApplyTemplateSettings(Items({{"fixsize", value}}), s, tool);
    EXPECT_EQ(s.DesignSizeFixed, value == "1") << "'" << value << "'";
  }
  DesignSettings s;
  gallery::ApplyTemplateSettings(Items({{"fixsize", "1"}, {"fixsize", "0"}}), s, tool);
  EXPECT_TRUE(s.DesignSizeFixed);  // a later other value does not undo it
}

TEST(DesignSettingsTest, EveryTextKeyReachesItsMemberAndTheLastDuplicateWins) {
  const XTool tool;
  const std::vector<std::pair<std::string, std::string DesignSettings::*>> keys = {
      {"description", &DesignSettings::DesignDescription},
      {"openbigimg", &DesignSettings::OpenBigImg},
      {"closebigimg", &DesignSettings::CloseBigImg},
      {"openthumb", &DesignSettings::OpenThumb},
      {"closethumb", &DesignSettings::CloseThumb},
      {"openthumbrow", &DesignSettings::OpenThumbRow},
      {"closethumbrow", &DesignSettings::CloseThumbRow},
      {"opengalleryheader", &DesignSettings::OpenGalleryHeader},
      {"closegalleryheader", &DesignSettings::CloseGalleryHeader},
      {"opengallerytext", &DesignSettings::OpenGalleryText},
      {"closegallerytext", &DesignSettings::CloseGalleryText},
      {"opengallerymenu", &DesignSettings::OpenGalleryMenu},
      {"closegallerymenu", &DesignSettings::CloseGalleryMenu},
      {"thumbanker", &DesignSettings::ThumbAnker},
      {"thumbscript", &DesignSettings::ThumbScript},
  };
  for (const auto& [key, member] : keys) {
    DesignSettings s;
    std::string upper = key;
    // Raises the first letter, e.g. "openthumb" to "Openthumb", so the second item shows that keys
    // match regardless of case; it then replaces "first" with its spaces kept.
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    gallery::ApplyTemplateSettings(Items({{key, "first"}, {upper, " <x> "}}), s, tool);
    EXPECT_EQ(s.*member, " <x> ") << key;
  }
}

TEST(DesignSettingsTest, ApplyEmptiesThreeMembersAndKeepsTheRest) {
  const XTool tool;
  DesignSettings s;
  s.ThumbAnker = "<a";
  s.ThumbScript = "onclick";
  s.DesignDescription = "old";
  s.OpenThumbRow = "<tr>";
  s.ThumbSize = 99;
  s.GalleryRows = 7;
  // An empty name and an unknown key are ignored, yet ThumbAnker, ThumbScript and
  // DesignDescription are emptied anyway, while OpenThumbRow and the numbers keep their earlier
  // values.
  gallery::ApplyTemplateSettings(Items({{"", "ignored"}, {"unknown", "x"}}), s, tool);
  EXPECT_EQ(s.ThumbAnker, "");
  EXPECT_EQ(s.ThumbScript, "");
  EXPECT_EQ(s.DesignDescription, "");
  EXPECT_EQ(s.OpenThumbRow, "<tr>");
  EXPECT_EQ(s.ThumbSize, 99);
  EXPECT_EQ(s.GalleryRows, 7);
}

struct DesignFolder {
  TempDir dir;
  void Add(const std::string& name, const std::string& tags, bool withTemplate) {
    if (!tags.empty()) {
      ASSERT_TRUE(WriteFileBytes(dir / (name + "/html_tags.txt"), tags));
    }
    WriteFileBytes(dir / (name + "/styles/s.css"), "");
    if (withTemplate) {
      ASSERT_TRUE(WriteFileBytes(dir / (name + "/template.html"), "<html>"));
    }
  }
};

// Builds one tag line in the form html_tags.txt is read in, ending in CRLF.
std::string Tag(const std::string& name, const std::string& value) {
  return "<!--TwkTagItem name=\"" + name + "\" value=\"" + value + "\" /-->\r\n";
}

TEST(DesignSettingsTest, LoadTemplateInheritsWhatTheNextDesignLacks) {
  DesignFolder designs;
  designs.Add("A",
              Tag("openthumbrow", "<div>") + Tag("thumbanker", "<a") + Tag("description", "A") +
                  Tag("galleryrows", "3"),
              true);
  designs.Add("B", Tag("galleryrows", "0") + Tag("description", "one") + Tag("description", "two"),
              false);
  designs.Add("C", "", true);  // no html_tags.txt

  const XTool tool;
  TwkTagEditor tagList;
  DesignSettings s;
  std::string templateFile = "chosen/by/hand.html";
  // Loading A replaces the hand-chosen template path with A's template.html and reads all four of
  // its tags into the list.
  gallery::LoadTemplate(designs.dir.path() + "/", "A", tagList, s, templateFile, tool);
  EXPECT_EQ(templateFile, designs.dir / "A/template.html");
  EXPECT_EQ(s.GalleryRows, 3);
  EXPECT_EQ(tagList.Items.size(), 4u);

  // Settings that B does not name stay as A left them, except the three members every load
  // empties. The tag list is emptied before B's three tags are read.
  gallery::LoadTemplate(designs.dir.path() + "/", "B", tagList, s, templateFile, tool);
  EXPECT_EQ(s.OpenThumbRow, "<div>");  // inherited from A
  EXPECT_EQ(s.ThumbAnker, "");         // emptied by every load
  EXPECT_EQ(s.DesignDescription, "two");
  EXPECT_EQ(s.GalleryRows, 0);
  EXPECT_EQ(templateFile, designs.dir / "A/template.html");  // B has no template
  EXPECT_EQ(tagList.Items.size(), 3u);                       // emptied before reading

  // C has no html_tags.txt and its folder is given without a trailing slash; neither the settings,
  // the template path nor the tag list change.
  gallery::LoadTemplate(designs.dir.path(), "C", tagList, s, templateFile, tool);
  EXPECT_EQ(s.DesignDescription, "two");  // nothing changed at all
  EXPECT_EQ(templateFile, designs.dir / "A/template.html");
  EXPECT_EQ(tagList.Items.size(), 3u);
}

TEST(DesignSettingsTest, FillTemplateListListsSubFoldersSorted) {
  DesignFolder designs;
  designs.Add("b_second", Tag("a", "1"), true);
  designs.Add("A_first", "", false);
  ASSERT_TRUE(WriteFileBytes(designs.dir / "not_a_design.txt", "x"));
  CFileWizard wizard;
  std::vector<std::string> names = {"kept"};
  // Names are appended after what the list already holds, sorted, and the plain file in the folder
  // is not listed; a missing folder returns false and adds nothing.
  EXPECT_TRUE(gallery::FillTemplateList(designs.dir.path() + "/", names, wizard));
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "A_first", "b_second"}));

  std::vector<std::string> none;
  EXPECT_FALSE(gallery::FillTemplateList(designs.dir / "missing/", none, wizard));
  EXPECT_TRUE(none.empty());
}

}  // namespace
