#include <gtest/gtest.h>

#include "platform/vcl/IniFiles.h"
#include "platform/vcl/SysUtils.h"
#include "tests/support/TempDir.h"

namespace {

struct ReadCase {
  const char* name;
  std::string content;
  const char* section;
  const char* key;
  std::string expected;
};

TEST(IniFileTest, ReadsWithTheProfileRules) {
  const std::string longValue(3000, 'x');
  const ReadCase cases[] = {
      {"plain", "[DestImg]\nWidth=640\n", "DestImg", "Width", "640"},
      {"names without case", "[destimg]\nWIDTH=640\n", "DestImg", "Width", "640"},
      {"blanks around name and value", "  [ DestImg ]  \n  Width  =   640  \n", "DestImg", "Width",
       "640"},
      {"double quotes removed once", "[S]\nK=\"\"a b\"\"\n", "S", "K", "\"a b\""},
      {"single quotes removed", "[S]\nK='a b'\n", "S", "K", "a b"},
      {"unbalanced quote kept", "[S]\nK=\"abc\n", "S", "K", "\"abc"},
      {"value after the first equals", "[S]\nK=a=b\n", "S", "K", "a=b"},
      {"empty value is not the default", "[S]\nK=\n", "S", "K", ""},
      {"missing key gives default", "[S]\nOther=1\n", "S", "K", "def"},
      {"missing section gives default", "[T]\nK=1\n", "S", "K", "def"},
      {"key in another section", "[T]\nK=1\n[S]\nX=2\n", "S", "K", "def"},
      {"first of duplicated keys", "[S]\nK=1\nK=2\n", "S", "K", "1"},
      {"CRLF lines", "[S]\r\nK=5\r\n", "S", "K", "5"},
      {"long value cut to 2047", "[S]\nK=" + longValue + "\n", "S", "K", longValue.substr(0, 2047)},
      {"cp1252 text read as UTF-8", "[S]\nK=H\xF6he\n", "S", "K", "Höhe"},
      {"UTF-8 kept", "[S]\nK=Höhe\n", "S", "K", "Höhe"},
      {"binary garbage", std::string("\x00\x01\xFF[S\n=\x00K=\n", 12), "S", "K", "def"},
      {"no newline at end", "[S]\nK=7", "S", "K", "7"},
  };
  for (const ReadCase& c : cases) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "a.ini", c.content));
    vcl::TIniFile ini(dir / "a.ini");
    EXPECT_EQ(ini.ReadString(c.section, c.key, "def"), c.expected) << c.name;
  }
}

TEST(IniFileTest, MissingOrUnreadableFileGivesDefault) {
  TempDir dir;
  EXPECT_EQ(vcl::TIniFile(dir / "none.ini").ReadString("S", "K", "d"), "d");
  EXPECT_EQ(vcl::TIniFile(dir.path()).ReadString("S", "K", "d"), "d");  // a folder
  // A file beyond the size limit counts as unreadable.
  std::string huge = "[S]\nK=1\n" + std::string(vcl::TIniFile::kMaxFileSize, ';');
  ASSERT_TRUE(WriteFileBytes(dir / "huge.ini", huge));
  EXPECT_EQ(vcl::TIniFile(dir / "huge.ini").ReadString("S", "K", "d"), "d");
}

struct WriteCase {
  const char* name;
  std::string before;
  std::string after;
};

TEST(IniFileTest, WriteKeepsEveryOtherLine) {
  const WriteCase cases[] = {
      {"new file", "", "[DestImg]\nWidth=640\n"},
      {"replace in place, key spelling kept",
       "; comment\n[destimg]\nwidth = 200\nHeight=200\n[Other]\nWidth=1\n",
       "; comment\n[destimg]\nwidth=640\nHeight=200\n[Other]\nWidth=1\n"},
      {"append to section", "[DestImg]\nHeight=200\n\n[Other]\nX=1\n",
       "[DestImg]\nHeight=200\nWidth=640\n\n[Other]\nX=1\n"},
      {"append section", "[Other]\nX=1\n", "[Other]\nX=1\n\n[DestImg]\nWidth=640\n"},
      {"CRLF file stays CRLF", "[DestImg]\r\nWidth=1\r\n", "[DestImg]\r\nWidth=640\r\n"},
      {"byte-order mark kept, section found behind it", "\xEF\xBB\xBF[DestImg]\nWidth=300\n",
       "\xEF\xBB\xBF[DestImg]\nWidth=640\n"},
      {"cp1252 bytes of other lines untouched", "[A]\nT=H\xF6he\n",
       "[A]\nT=H\xF6he\n\n[DestImg]\nWidth=640\n"},
  };
  for (const WriteCase& c : cases) {
    TempDir dir;
    if (!c.before.empty()) ASSERT_TRUE(WriteFileBytes(dir / "u.ini", c.before));
    vcl::TIniFile ini(dir / "u.ini");
    ini.WriteString("DestImg", "Width", "640");
    EXPECT_EQ(ReadFileBytes(dir / "u.ini"), c.after) << c.name;
    EXPECT_EQ(ini.ReadString("DestImg", "Width", ""), "640") << c.name;
  }
}

TEST(IniFileTest, FailedWriteRaisesAndLeavesTheFile) {
  TempDir dir;
  // The file's folder is missing: nothing can be written there.
  vcl::TIniFile missing(dir / "no/such/folder/u.ini");
  EXPECT_THROW(missing.WriteString("S", "K", "1"), vcl::EWriteError);
  // The path is a folder.
  vcl::TIniFile folder(dir.path());
  EXPECT_THROW(folder.WriteString("S", "K", "1"), vcl::EWriteError);
}

}  // namespace
