#include <gtest/gtest.h>

#include <string>

#include "gallery/TagFile.h"
#include "platform/vcl/SysUtils.h"
#include "tests/support/TempDir.h"

namespace {

std::string Dump(const TwkTagEditor& list) {
  std::string out;
  for (const auto& item : list.Items) out += item->Name + "=" + item->Value + ";";
  return out;
}

TEST(TagFileTest, ReadsOnlyTagItemTagsInFileOrder) {
  TempDir dir;
  const std::string path = dir / "html_tags.txt";
  ASSERT_TRUE(
      WriteFileBytes(path,
                     "Leading text <!-- a plain comment -->\r\n"
                     "<!--TwkTagItem name=\"thumbsize\" value=\"240\" /-->\r\n"
                     "<!--TWKtagitem name=\"wrong prefix case\" value=\"x\" /-->\r\n"
                     "<!--TwkTAGITEM VALUE = \"<b class=\\\"t\\\">\" NAME=\"  openthumb \" /-->\r\n"
                     "<!--TwkTagItem name=\"dup\" value=\"1\" -->\r\n"
                     "<!--Twk/TagItem name=\"closing\" value=\"ignored\" -->\r\n"
                     "<!--TwkOther name=\"other\" value=\"ignored\" /-->\r\n"
                     "<!--TwkTagItem name=\"dup\" name=\"dup\" value=\"2\" extra=\"e\" /-->\r\n"
                     "<!--TwkTagItem value=\"no name\" /-->\r\n"
                     "<!--TwkTagItem name=\"no value\" /-->\r\n"));
  TwkTagEditor list;
  list.Add("before", "kept");
  EXPECT_TRUE(gallery::LoadTagFile(list, path));
  EXPECT_EQ(Dump(list),
            "before=kept;thumbsize=240;openthumb=<b class=\"t\">;dup=1;dup=2;=no name;"
            "no value=;");
  // Read again without emptying: everything twice.
  gallery::LoadTagFile(list, path);
  EXPECT_EQ(list.Items.size(), 13u);
}

TEST(TagFileTest, EmptyAndTaglessFilesAddNothing) {
  TempDir dir;
  for (const std::string& content : {std::string(), std::string("just <b>html</b> -->")}) {
    ASSERT_TRUE(WriteFileBytes(dir / "t.txt", content));
    TwkTagEditor list;
    EXPECT_TRUE(gallery::LoadTagFile(list, dir / "t.txt"));
    EXPECT_TRUE(list.Items.empty()) << content;
  }
}

TEST(TagFileTest, MissingFileRaisesOpenErrorAndKeepsTheList) {
  TempDir dir;
  TwkTagEditor list;
  list.Add("a", "1");
  try {
    gallery::LoadTagFile(list, dir / "missing.txt");
    FAIL() << "no error";
  } catch (const vcl::EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Datei " + (dir / "missing.txt") +
                               " kann nicht ge\xC3\xB6"
                               "ffnet werden");
  }
  EXPECT_EQ(Dump(list), "a=1;");
}

TEST(TagFileTest, ReadFailingAfterOpenAddsNothing) {
  TempDir dir;
  TwkTagEditor list;
  EXPECT_TRUE(gallery::LoadTagFile(list, dir.path()));  // a folder opens, but does not read
  EXPECT_TRUE(list.Items.empty());
}

TEST(TagFileTest, SavesTheExactFormat) {
  TempDir dir;
  TwkTagEditor list;
  const std::string path = dir / "out.txt";
  EXPECT_TRUE(gallery::SaveTagFile(list, path));
  EXPECT_EQ(ReadFileBytes(path), "");
  ASSERT_TRUE(WriteFileBytes(path, "old content that must go"));

  list.Add("thumbsize", "180");
  list.Add("openthumb", "<div class=\"t\">");
  list.Add("path", "c:\\x\\");
  EXPECT_TRUE(gallery::SaveTagFile(list, path));
  EXPECT_EQ(ReadFileBytes(path),
            "<!--TwkTagItem name=\"thumbsize\" value=\"180\" /-->\r\n"
            "<!--TwkTagItem name=\"openthumb\" value=\"<div class=\\\"t\\\">\" /-->\r\n"
            "<!--TwkTagItem name=\"path\" value=\"c:\\\\x\\\\\" /-->\r\n");
}

TEST(TagFileTest, SaveIntoMissingFolderRaisesCreateError) {
  TempDir dir;
  TwkTagEditor list;
  EXPECT_THROW(gallery::SaveTagFile(list, dir / "no/such/folder.txt"), vcl::EFCreateError);
}

// Values that need escaping, and one holding "-->", come back unchanged and
// leave the next setting whole.
TEST(TagFileTest, SaveAndLoadRoundTrip) {
  TempDir dir;
  TwkTagEditor list;
  list.Add("quote", "\"starts and ends\\");
  list.Add("comment", "<!-- note --> and /--> too");
  list.Add("next", "intact");
  list.Add("umlaut",
           "Gr\xC3\xBC\xC3\x9F"
           "e \xE2\x82\xAC \xE6\x97\xA5");
  list.Add("dup", "1");
  list.Add("dup", "2");
  ASSERT_TRUE(gallery::SaveTagFile(list, dir / "t.txt"));
  TwkTagEditor back;
  gallery::LoadTagFile(back, dir / "t.txt");
  EXPECT_EQ(Dump(back), Dump(list));
}

TEST(TagFileTest, ReadsCodePage1252AndUtf8) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "cp.txt",
                             "<!--TwkTagItem name=\"description\" value=\"Gr\xFC\xDF"
                             "e \x80\" /-->"));
  ASSERT_TRUE(WriteFileBytes(dir / "utf.txt",
                             "\xEF\xBB\xBF<!--TwkTagItem name=\"description\" "
                             "value=\"Gr\xC3\xBC\xC3\x9F"
                             "e \xE2\x82\xAC\" /-->"));
  for (const char* name : {"cp.txt", "utf.txt"}) {
    TwkTagEditor list;
    gallery::LoadTagFile(list, dir / name);
    EXPECT_EQ(Dump(list),
              "description=Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC;")
        << name;
  }
}

TEST(TagFileTest, BadInputNeitherCrashesNorHangs) {
  TempDir dir;
  // A NUL byte ends the text; binary garbage and an unterminated tag add
  // what the syntax gives and nothing else.
  ASSERT_TRUE(
      WriteFileBytes(dir / "nul.txt", std::string("<!--TwkTagItem name=\"a\" value=\"1\" /-->\0"
                                                  "<!--TwkTagItem name=\"b\" value=\"2\" /-->",
                                                  76)));
  TwkTagEditor list;
  gallery::LoadTagFile(list, dir / "nul.txt");
  EXPECT_EQ(Dump(list), "a=1;");

  std::string garbage;
  for (int i = 0; i < 70000; ++i) garbage += static_cast<char>((i * 7919) % 255 + 1);
  ASSERT_TRUE(
      WriteFileBytes(dir / "garbage.txt",
                     garbage + " --> <!--TwkTagItem name=\"c\" value=\"3\" /--><!--TwkTagItem "));
  TwkTagEditor list2;
  gallery::LoadTagFile(list2, dir / "garbage.txt");
  ASSERT_FALSE(list2.Items.empty());
  // The name is whole; the value may carry what an unterminated value in
  // the garbage left behind.
  EXPECT_EQ(list2.Items.back()->Name, "c");

  // Ten megabytes of settings load in one pass.
  std::string big;
  const std::string line = "<!--TwkTagItem name=\"thumbsize\" value=\"123\" /-->\r\n";
  while (big.size() < 10u * 1024 * 1024) big += line;
  ASSERT_TRUE(WriteFileBytes(dir / "big.txt", big));
  TwkTagEditor list3;
  gallery::LoadTagFile(list3, dir / "big.txt");
  EXPECT_EQ(list3.Items.size(), big.size() / line.size());
}

}  // namespace
