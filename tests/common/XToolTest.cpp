/*
 * Tests XTool's text helpers: integer parsing, file-name spelling, text-to-HTML and the folder
 * part of a path. It also tests the static version and special-folder lookups, and
 * MakeUserDataFolder, which builds maker and product folders under the configuration folder.
 * ScopedEnv sets XDG_CONFIG_HOME for its own scope, so each user-data test points the
 * configuration folder into a fresh TempDir.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "common/XTool.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinShell.h"
#include "tests/support/TempDir.h"
#include "tests/win/ScopedEnv.h"

namespace {

// One const object serves every test, so these helpers must be callable on a const XTool.
const XTool tool;

// The cases show the rules. Surrounding whitespace is allowed, and a sign is allowed only before
// decimal digits. '$', "0x", "0X", "x" and "X" start hex, and hex of up to eight significant
// digits wraps into int, so $FFFFFFFF gives -1. Values outside int's range, empty digits, trailing
// characters and a sign before '$' all give the default.
TEST(XToolTest, ToIntReadsDecimalAndHexOrGivesTheDefault) {
  struct Case {
    const char* text;
    int expected;  // the default is 77
  } cases[] = {
      {"42", 42},
      {"  42\t\r\n", 42},
      {"+15", 15},
      {"-15", -15},
      {"007", 7},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"$FF", 255},
      {"$ff", 255},
      {"$FFFFFFFF", -1},
      {"$80000000", INT_MIN},
      {"$0000000001", 1},
      {"0x1f", 31},
      {"0X1F", 31},
      {"x10", 16},
      {"X10", 16},
      {"", 77},
      {"   ", 77},
      {"\t\n", 77},
      {"12ab", 77},
      {"1 2", 77},
      {"2147483648", 77},
      {"-2147483649", 77},
      {"99999999999999999999", 77},
      {"+", 77},
      {"-", 77},
      {"$", 77},
      {"0x", 77},
      {"$100000000", 77},
      {"-$10", 77},
      {"$FG", 77},
      {"1.5", 77},
  };
  for (const auto& c : cases) EXPECT_EQ(tool.ToInt(c.text, 77), c.expected) << '"' << c.text << '"';
}

// Each blank becomes one underscore, and umlauts and ß become two letters. Other accented letters,
// and characters such as ':' and '*', are kept as they are.
TEST(XToolTest, ToFileNameSpellsOutBlanksAndGermanLetters) {
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"Ärger.jpg", "Aerger.jpg"},
      {"Fuß", "Fusz"},
      {"Straße", "Strasze"},
      {"end ", "end_"},
      {" ", "_"},
      {"", ""},
      {"plain-Name_01.JPG", "plain-Name_01.JPG"},
      {"Öl Über Müll äöü", "Oel_Ueber_Muell_aeoeue"},
      {"café Été.jpg", "café_Été.jpg"},  // other accents
      {"a:b*?<>.jpg", "a:b*?<>.jpg"},
      {"two  blanks", "two__blanks"},
      // A file name's own bytes that are not UTF-8 are read as code page 1252
      // (octal escapes: \337 = "ß", \304 = "Ä", \374 = "ü", \351 = "é", \200 = "€").
      {"Stra\337e.jpg", "Strasze.jpg"},
      {"\304rger \374ber M\374ll.JPG", "Aerger_ueber_Muell.JPG"},
      {"caf\351 \200.jpg", "café_€.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(tool.ToFileName(c.name), c.expected) << c.name;
}

// Each of "\r\n", a lone "\n" and a lone "\r" becomes "<br />\r\n", so "\n\r" makes two breaks.
// '&' is escaped even inside an entity, umlauts and ß become named entities, and angle brackets
// and quotes pass unchanged.
TEST(XToolTest, TextToHtmlBreaksLinesAndEscapesUmlautsAndAmpersand) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"a\r\nb", "a<br />\r\nb"},
      {"a\n\rb", "a<br />\r\n<br />\r\nb"},
      {"a\nb", "a<br />\r\nb"},
      {"end\r", "end<br />\r\n"},
      {"\r\n\r\n", "<br />\r\n<br />\r\n"},
      {"<b>\"x\"</b>", "<b>\"x\"</b>"},
      {"A & B", "A &amp; B"},
      {"&amp;", "&amp;amp;"},
      {"Grüße", "Gr&uuml;&szlig;e"},
      {"ÄäÖöÜü", "&Auml;&auml;&Ouml;&ouml;&Uuml;&uuml;"},
      {"café €", "café €"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tool.TextToHtml(c.text), c.expected) << c.text;
}

// Everything up to and including the last '/' is kept; with no '/', the result is empty.
TEST(XToolTest, ExtractDrivePathKeepsTheFolderWithItsSeparator) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/home/u/gallery/index.html", "/home/u/gallery/"},
      {"/home/u/gallery/", "/home/u/gallery/"},
      {"/index.html", "/"},
      {"index.html", ""},
      {"dir\\file.html", ""},  // a backslash is part of the name
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tool.ExtractDrivePath(c.path), c.expected) << c.path;
  const std::string longPath = "/" + std::string(300, 'd') + "/" + std::string(200, 'n');
  // A 300-character folder is kept whole, so this function has no 260-character limit.
  EXPECT_EQ(tool.ExtractDrivePath(longPath), "/" + std::string(300, 'd') + "/");
}

TEST(XToolTest, StaticFoldersAndVersion) {
  EXPECT_GT(XTool::GetNTVersion(), 50);
  EXPECT_EQ(XTool::GetNTVersion(), win::SystemVersion());
  TempDir dir;
  ScopedEnv config("XDG_CONFIG_HOME", dir.path());
  // CSIDL_APPDATA resolves to whatever XDG_CONFIG_HOME holds.
  EXPECT_EQ(XTool::GetSpecialFolder(win::CSIDL_APPDATA), dir.path());
}

class UserDataFolderTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string config_ = dir_ / "config";
  // Declared after config_ so that it reads the already built path. It changes the variable for
  // the life of each test.
  ScopedEnv configEnv_{"XDG_CONFIG_HOME", config_};
  std::string buffer_;

  // buffer_ receives the product folder with a trailing separator, as Expected() spells it.
  bool Make() { return tool.MakeUserDataFolder(buffer_, "Tarnwick Software", "Pellumbra"); }
  std::string Expected() const { return config_ + "/Tarnwick Software/Pellumbra/"; }
};

TEST_F(UserDataFolderTest, CreatesMakerAndProductFolders) {
  std::filesystem::create_directory(config_);
  ASSERT_TRUE(Make());
  EXPECT_EQ(buffer_, Expected());
  EXPECT_TRUE(win::DirectoryExists(Expected()));
}

TEST_F(UserDataFolderTest, ExistingFoldersAreKept) {
  // The write creates the product folder in advance; Make accepts it and leaves the file in it
  // untouched.
  ASSERT_TRUE(WriteFileBytes(Expected() + "user.ini", "[DestImg]\n"));
  ASSERT_TRUE(Make());
  EXPECT_EQ(buffer_, Expected());
  EXPECT_EQ(ReadFileBytes(Expected() + "user.ini"), "[DestImg]\n");
}

TEST_F(UserDataFolderTest, MissingConfigFolderIsCreated) {
  // Expected() reads config_, so reassigning it here keeps the expectation in step with the new
  // variable.
  config_ = dir_ / "fresh/.config";
  ScopedEnv fresh("XDG_CONFIG_HOME", config_);
  ASSERT_TRUE(Make());
  EXPECT_EQ(buffer_, Expected());
}

// Folders that cannot be made: a file stands where a folder is needed (this
// holds for root too, which ignores permission bits).
TEST_F(UserDataFolderTest, FailsWhenAFolderCannotBeMade) {
  struct Case {
    const char* file;  // relative to the config folder
    bool makerKept;
  } cases[] = {
      {"Tarnwick Software", false},
      {"Tarnwick Software/Pellumbra", true},
  };
  for (const auto& c : cases) {
    // Each pass starts from an empty configuration folder, so only the blocking file stands in the
    // way. With the file at the product's name, the maker folder is made first and stays.
    std::filesystem::remove_all(config_);
    ASSERT_TRUE(WriteFileBytes(config_ + "/" + c.file, "in the way"));
    EXPECT_FALSE(Make()) << c.file;
    EXPECT_EQ(win::DirectoryExists(config_ + "/Tarnwick Software"), c.makerKept) << c.file;
  }
  // The configuration folder itself lies under a file.
  ASSERT_TRUE(WriteFileBytes(dir_ / "plainfile", "x"));
  // Here even the configuration folder cannot be made, because its parent is a file.
  ScopedEnv underFile("XDG_CONFIG_HOME", dir_ / "plainfile/config");
  EXPECT_FALSE(Make());
}

TEST_F(UserDataFolderTest, PathLongerThan260CharactersIsRefused) {
  // config + "/Tarnwick Software/Pellumbra/" adds 29 characters.
  for (const size_t total : {260u, 261u}) {
    // The pad fills the gap: the dir path, plus the separator, plus the pad, plus 29 gives the
    // total. At 260 the folders are made; at 261 the call fails and not even the maker folder is
    // created.
    const size_t pad = total - 29 - dir_.path().size() - 1;
    config_ = dir_ / std::string(pad, total == 260 ? 'a' : 'b');
    ScopedEnv longEnv("XDG_CONFIG_HOME", config_);
    ASSERT_EQ(Expected().size(), total);
    EXPECT_EQ(Make(), total == 260) << total;
    EXPECT_EQ(win::DirectoryExists(config_ + "/Tarnwick Software"), total == 260) << total;
  }
}

}  // namespace
