/*
 * Tests the INI reader and writer against real files: each case writes raw bytes into a fresh
 * temporary folder, opens them through vcl::TIniFile or vcl::TMemIniFile, and checks what
 * ReadString returns or the exact bytes WriteString leaves behind. The read table covers blanks,
 * quotes, line ends, length cuts, byte-order marks, code page 1252, UTF-16 and stray control
 * bytes. The write table checks that every line but the one written keeps its bytes and encoding.
 * Further tests cover missing, oversized, read-only and linked files, writes that must raise
 * vcl::EWriteError, and regression files that must write and read back within five seconds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/vcl/IniFiles.h"
#include "platform/vcl/SysUtils.h"
#include "tests/support/TempDir.h"
#include "tests/support/Utf16Text.h"

namespace {

namespace fs = std::filesystem;

// One read check: the raw file bytes, the section and key asked for, and the text ReadString must
// return when "def" is the default; name only labels a failure.
struct ReadCase {
  const char* name;
  std::string content;
  const char* section;
  const char* key;
  std::string expected;
};

// Concatenates piece times times; used to build long values of multi-byte characters, where the
// byte length and the character count differ.
std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(IniFileTest, ReadsWithTheProfileRules) {
  // 3000 single-byte characters, more than the 2047 a read keeps, so the expected value is its
  // first 2047.
  const std::string longValue(3000, 'x');
  // The cut is counted in characters: 2100 copies of "ä" in UTF-8, cp1252 or UTF-16 all give 2047
  // copies, which is 4094 bytes in UTF-8. In "quotes removed before the cut" the value is a quote,
  // 2047 euro signs and a quote, 2049 characters; the expected 2047 euro signs show the quotes go
  // first, since cutting first would keep the opening quote and only 2046 signs. A doubled quote
  // at each end loses only the outer pair, and a quote without a partner stays. With two
  // byte-order marks the second is left in front of "[S]", so the section is not found.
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
      {"CR-only lines", "[DestImg]\rWidth=640\rHeight=480\r", "DestImg", "Height", "480"},
      {"CR-only lines, no end on the last", "[S]\rA=1\rK=7", "S", "K", "7"},
      {"mixed line ends", "[T]\nK=1\r[S]\r\nA=2\rK=3\n", "S", "K", "3"},
      {"long value cut to 2047", "[S]\nK=" + longValue + "\n", "S", "K", longValue.substr(0, 2047)},
      {"long UTF-8 value cut at a character", "[S]\nK=" + Repeat("ä", 2100) + "\n", "S", "K",
       Repeat("ä", 2047)},
      {"long cp1252 value cut at a character", "[S]\nK=" + std::string(2100, '\xE4') + "\n", "S",
       "K", Repeat("ä", 2047)},
      {"quotes removed before the cut", "[S]\nK=\"" + Repeat("€", 2047) + "\"\n", "S", "K",
       Repeat("€", 2047)},
      {"cp1252 text read as UTF-8", "[S]\nK=H\xF6he\n", "S", "K", "Höhe"},
      {"UTF-8 kept", "[S]\nK=Höhe\n", "S", "K", "Höhe"},
      {"byte-order mark before cp1252 text", "\xEF\xBB\xBF[S]\nK=H\xF6he\n", "S", "K", "Höhe"},
      {"only one byte-order mark is set aside", "\xEF\xBB\xBF\xEF\xBB\xBF[S]\nK=1\n", "S", "K",
       "def"},
      {"UTF-16LE with byte-order mark", Utf16Bytes(u"[DestImg]\r\nHeight=480\r\n", false),
       "DestImg", "Height", "480"},
      {"UTF-16BE with byte-order mark", Utf16Bytes(u"[S]\r\nK=Höhe € \"x\"\r\n", true), "S", "K",
       "Höhe € \"x\""},
      {"UTF-16 with CR-only lines", Utf16Bytes(u"[S]\rA=1\rK=2\r", false), "S", "K", "2"},
      {"UTF-16 pair beyond the BMP", Utf16Bytes(u"[S]\nK=\U0001F600.\n", false), "S", "K",
       "\U0001F600."},
      {"UTF-16 lone surrogate replaced", Utf16Bytes(u"[S]\nK=a\xD800z\n", true), "S", "K",
       "a\uFFFDz"},
      {"UTF-16 odd last byte ignored", Utf16Bytes(u"[S]\nK=1\n", false) + "\x01", "S", "K", "1"},
      {"UTF-16 long value cut at a character",
       Utf16Bytes(u"[S]\nK=" + std::u16string(2100, u'ä'), false), "S", "K", Repeat("ä", 2047)},
      {"UTF-16 without byte-order mark is not text", std::string("[\0S\0]\0\n\0K\0=\0001\0", 14),
       "S", "K", "def"},
      {"^Z after a value is a blank", "[DestImg]\r\nHeight=480\x1A\r\n", "DestImg", "Height",
       "480"},
      {"form feed and vertical tab are blanks", "\f[S]\v\n\vK\f=\f 9\v\f\n", "S", "K", "9"},
      {"^Z as the file's last byte", "[S]\r\nK=4\r\n\x1A", "S", "K", "4"},
      {"quotes inside blanks and ^Z", "[S]\nK= \"a \" \x1A\n", "S", "K", "a "},
      {"binary garbage", std::string("\x00\x01\xFF[S\n=\x00K=\n", 12), "S", "K", "def"},
      {"no newline at end", "[S]\nK=7", "S", "K", "7"},
      {"key before any section", "K=1\n[S]\n", "S", "K", "def"},
      // A repeated section is read on as one: no setting kept in the repeat
      // is lost; of a repeated key the first line counts.
      {"section repeated later", "[S]\nA=1\n[T]\nK=2\n[s]\nK=3\n", "S", "K", "3"},
      {"first section of a name wins", "[S]\nK=1\n[S]\nK=2\n", "S", "K", "1"},
      // The section name ends at the first "]"; the rest of the line is not read.
      {"section name ends at the first ]", "[S]x]\nK=1\n", "S", "K", "1"},
  };
  // Each case gets its own temporary folder, so no file carries over from an earlier case.
  for (const ReadCase& c : cases) {
    TempDir dir;
    // ASSERT_TRUE inside the loop ends the whole test on failure, not just this case.
    ASSERT_TRUE(WriteFileBytes(dir / "a.ini", c.content));
    vcl::TIniFile ini(dir / "a.ini");
    EXPECT_EQ(ini.ReadString(c.section, c.key, "def"), c.expected) << c.name;
    // Read once into memory, the same rules hold.
    vcl::TMemIniFile mem(dir / "a.ini");
    EXPECT_EQ(mem.ReadString(c.section, c.key, "def"), c.expected) << c.name;
    // Written back as the window's close does: the key written reads back,
    // the value read before stays.
    ini.WriteString(c.section, "Written", "640");
    EXPECT_EQ(ini.ReadString(c.section, "Written", "def"), "640") << c.name;
    // The read of the original key comes after the rewrite and must match the first read; the
    // suffix tells this failure from the one at the first read.
    EXPECT_EQ(ini.ReadString(c.section, c.key, "def"), c.expected) << c.name << " (written back)";
  }
}

TEST(IniFileTest, MemoryCopyIsReadOnce) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "a.ini", "[S]\nK=1\n"));
  vcl::TMemIniFile mem(dir / "a.ini");
  // The file is overwritten after mem was built, yet mem still sees the first content, so
  // TMemIniFile takes the file when constructed.
  ASSERT_TRUE(WriteFileBytes(dir / "a.ini", "[S]\nK=2\n"));
  EXPECT_EQ(mem.ReadString("S", "K", "d"), "1");
  // A missing file and a folder path both give the default instead of raising.
  EXPECT_EQ(vcl::TMemIniFile(dir / "none.ini").ReadString("S", "K", "d"), "d");
  EXPECT_EQ(vcl::TMemIniFile(dir.path()).ReadString("S", "K", "d"), "d");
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

// One write check: the file bytes before (empty means no file), the exact bytes after, and the
// section, key and value written, which default to DestImg, Width and 640.
struct WriteCase {
  const char* name;
  std::string before;
  std::string after;
  const char* section = "DestImg";
  const char* key = "Width";
  const char* value = "640";
};

TEST(IniFileTest, WriteKeepsEveryOtherLine) {
  // A replaced line keeps the old key's spelling and the section's case but loses the blanks
  // around "=". A new key goes after the section's last key line, before the blank line that parts
  // sections; a new section is set off by one blank line. In a file of mixed line ends the added
  // key ends with "\n", and so does the last line that had no end. A ^Z right after the old value
  // is dropped with it, while a ^Z alone at the end of the file stays last, behind the new key.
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
      {"CR-only file stays CR-only", "; x\r[DestImg]\rWidth=1\rHeight=480\r",
       "; x\r[DestImg]\rWidth=640\rHeight=480\r"},
      {"CR-only: new key in the section", "[DestImg]\rHeight=480\r\r[A]\rB=1",
       "[DestImg]\rHeight=480\rWidth=640\r\r[A]\rB=1"},
      {"CR-only: new section after a last line without end", "[A]\rB=1",
       "[A]\rB=1\r\r[DestImg]\rWidth=640\r"},
      {"other line ends kept", "[A]\nB=1\r\n[DestImg]\rHeight=2",
       "[A]\nB=1\r\n[DestImg]\rHeight=2\nWidth=640\n"},
      {"^Z after the old value goes with it", "[DestImg]\r\nWidth=1\x1A\r\n",
       "[DestImg]\r\nWidth=640\r\n"},
      {"DOS end-of-file mark stays last", "[DestImg]\r\nHeight=2\r\n\x1A",
       "[DestImg]\r\nHeight=2\r\nWidth=640\r\n\x1A"},
      {"UTF-16LE stays UTF-16LE", Utf16Bytes(u"[DestImg]\r\nWidth=200\r\nHeight=480\r\n", false),
       Utf16Bytes(u"[DestImg]\r\nWidth=640\r\nHeight=480\r\n", false)},
      {"UTF-16BE stays UTF-16BE", Utf16Bytes(u"[Other]\r\nX=Höhe\r\n", true),
       Utf16Bytes(u"[Other]\r\nX=Höhe\r\n\r\n[DestImg]\r\nWidth=640\r\n", true)},
      {"UTF-16 with CR-only lines", Utf16Bytes(u"[DestImg]\rHeight=480", false),
       Utf16Bytes(u"[DestImg]\rHeight=480\rWidth=640\r", false)},
      {"UTF-16: other lines byte for byte, odd last byte kept",
       Utf16Bytes(u"[A]\nT=a\xDC00\n[DestImg]\nWidth=1\n", true) + "\x07",
       Utf16Bytes(u"[A]\nT=a\xDC00\n[DestImg]\nWidth=640\n", true) + "\x07"},
      {"UTF-16 byte-order mark alone", Utf16Bytes(u"", false),
       Utf16Bytes(u"[DestImg]\nWidth=640\n", false)},
      // A code page 1252 file stays one: values and names are given as UTF-8.
      {"cp1252: new key's value in cp1252", "[A]\nOld=M\xFCnchen\n",
       "[A]\nOld=M\xFCnchen\nDest=/home/j\xFCrgen\n", "A", "Dest", "/home/jürgen"},
      {"cp1252: value replaced in place", "[A]\r\nOld=M\xFCnchen\r\nDest=x\r\n",
       "[A]\r\nOld=M\xFCnchen\r\nDest=K\xF6ln \x80\r\n", "A", "Dest", "Köln €"},
      {"cp1252: section name that is not ASCII found",
       "[Gr\xF6\xDF"
       "e]\nBreite=1\n[B]\nX=1\n",
       "[Gr\xF6\xDF"
       "e]\nBreite=2\n[B]\nX=1\n",
       "Größe", "Breite", "2"},
      {"cp1252: key added to a section that is not ASCII",
       "[Gr\xF6\xDF"
       "e]\nBreite=1\n",
       "[Gr\xF6\xDF"
       "e]\nBreite=1\nH\xF6he=3\n",
       "größe", "Höhe", "3"},
      {"cp1252: new section in cp1252", "[A]\nT=H\xF6he\n",
       "[A]\nT=H\xF6he\n\n[Gr\xF6\xDF"
       "e]\nBreite=\xE4\n",
       "Größe", "Breite", "ä"},
      {"cp1252: a character cp1252 lacks makes the whole file UTF-8",
       "[Gr\xF6\xDF"
       "e]\r\nOld=M\xFCnchen\r\n",
       "[Größe]\r\nOld=München\r\nName=Łódź\r\n", "Größe", "Name", "Łódź"},
      {"cp1252: byte-order mark kept when the file becomes UTF-8", "\xEF\xBB\xBF[A]\nT=H\xF6he\n",
       "\xEF\xBB\xBF[A]\nT=\xE2\x86\x92\n", "A", "T", "→"},
      {"cp1252: bytes that would pass for UTF-8 are written as UTF-8", "[A]\nOld=M\xFCnchen\n",
       "[A]\nOld=Ã¼\n", "A", "Old", "Ã¼"},
      {"cp1252: all ASCII after the write", "[A]\nOld=M\xFCnchen\n", "[A]\nOld=Bonn\n", "A", "Old",
       "Bonn"},
      {"UTF-8 stays UTF-8", "[A]\nT=Höhe\n", "[A]\nT=Höhe\n\n[Größe]\nBreite=Łódź\n", "Größe",
       "Breite", "Łódź"},
  };
  // In the cp1252 rows, values given as UTF-8 are stored in code page 1252 while every character
  // fits; one that does not fit turns the whole file, old lines included, into UTF-8, keeping any
  // byte-order mark. A value whose 1252 bytes would also pass as UTF-8 is stored as UTF-8, so the
  // read at the end of the loop gets back the same text.
  for (const WriteCase& c : cases) {
    TempDir dir;
    // Only the "new file" row has an empty before; it starts with no file at the path, while the
    // UTF-16 row with just a byte-order mark starts with a two-byte file.
    if (!c.before.empty()) ASSERT_TRUE(WriteFileBytes(dir / "u.ini", c.before));
    vcl::TIniFile ini(dir / "u.ini");
    ini.WriteString(c.section, c.key, c.value);
    // Compared byte for byte, so any change to an untouched line, its line end or its encoding
    // fails here.
    EXPECT_EQ(ReadFileBytes(dir / "u.ini"), c.after) << c.name;
    // Read back through the same object that wrote, so it must see its own write.
    EXPECT_EQ(ini.ReadString(c.section, c.key, ""), c.value) << c.name;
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

TEST(IniFileTest, WriteThroughSymlinkKeepsTheLink) {
  struct LinkCase {
    const char* name;
    // Link names to create in order: link -> target, relative to the folder.
    std::vector<std::pair<std::string, std::string>> links;
    const char* file;  // the real file the chain ends in
    bool existing;
  };
  const LinkCase cases[] = {
      {"relative link into another folder",
       {{"cfg/user.ini", "../real/user.ini"}},
       "real/user.ini",
       true},
      {"chain of two links",
       {{"cfg/user.ini", "mid.ini"}, {"cfg/mid.ini", "../real/user.ini"}},
       "real/user.ini",
       true},
      {"dangling link: its target is created",
       {{"cfg/user.ini", "../real/new.ini"}},
       "real/new.ini",
       false},
  };
  for (const LinkCase& c : cases) {
    TempDir dir;
    fs::create_directories(dir / "cfg");
    fs::create_directories(dir / "real");
    if (c.existing) ASSERT_TRUE(WriteFileBytes(dir / c.file, "[Other]\nX=1\n")) << c.name;
    // Relative link targets are resolved from the link's own folder, cfg; a target need not exist
    // when the link is made, which allows the dangling case.
    for (const auto& [link, to] : c.links) fs::create_symlink(to, dir / link);
    vcl::TIniFile ini(dir / "cfg/user.ini");
    ini.WriteString("DestImg", "Width", "640");
    // The name is still a link after the write, so the file at the end of the chain was written
    // instead of the link being replaced by a new file.
    EXPECT_TRUE(fs::is_symlink(dir / "cfg/user.ini")) << c.name;
    const std::string expected =
        c.existing ? "[Other]\nX=1\n\n[DestImg]\nWidth=640\n" : "[DestImg]\nWidth=640\n";
    EXPECT_EQ(ReadFileBytes(dir / c.file), expected) << c.name;
    EXPECT_EQ(ini.ReadString("DestImg", "Width", ""), "640") << c.name;
    // The target's folder holds exactly one entry: the target itself, with no temporary file
    // beside it.
    EXPECT_EQ(FolderNames(dir / "real").size(), 1u) << c.name;
  }
  // An absolute link, and a link loop that cannot be written.
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "real.ini", "[DestImg]\nWidth=1\n"));
  // The link holds an absolute path here, unlike the relative targets in the table.
  fs::create_symlink(dir / "real.ini", dir / "abs.ini");
  vcl::TIniFile(dir / "abs.ini").WriteString("DestImg", "Width", "2");
  EXPECT_TRUE(fs::is_symlink(dir / "abs.ini"));
  EXPECT_EQ(ReadFileBytes(dir / "real.ini"), "[DestImg]\nWidth=2\n");
  // Each of the two links points at the other, so resolving never reaches a file and the write
  // must raise.
  fs::create_symlink("loop2.ini", dir / "loop1.ini");
  fs::create_symlink("loop1.ini", dir / "loop2.ini");
  EXPECT_THROW(vcl::TIniFile(dir / "loop1.ini").WriteString("S", "K", "1"), vcl::EWriteError);
}

TEST(IniFileTest, ReadOnlyFileIsAFailedWrite) {
  // The owner write bit decides, whoever runs the program (root included).
  TempDir dir;
  const std::string before = "[DestImg]\nWidth=1\n";
  ASSERT_TRUE(WriteFileBytes(dir / "u.ini", before));
  // Sets read bits only, no write bit for anyone.
  fs::permissions(dir / "u.ini", fs::perms::owner_read | fs::perms::group_read);
  vcl::TIniFile ini(dir / "u.ini");
  try {
    ini.WriteString("DestImg", "Width", "640");
    ADD_FAILURE() << "no error for a read-only file";
  } catch (const vcl::EWriteError& e) {
    // The error text must name the file.
    EXPECT_NE(std::string(e.what()).find("u.ini"), std::string::npos);
  }
  EXPECT_EQ(ReadFileBytes(dir / "u.ini"), before);
  // A failed write changes neither the content nor the mode.
  EXPECT_EQ(fs::status(dir / "u.ini").permissions(), fs::perms::owner_read | fs::perms::group_read);
  // The same through a link to the read-only file.
  fs::create_symlink("u.ini", dir / "link.ini");
  EXPECT_THROW(vcl::TIniFile(dir / "link.ini").WriteString("DestImg", "Width", "2"),
               vcl::EWriteError);
  EXPECT_EQ(ReadFileBytes(dir / "u.ini"), before);
  // Only the link and the file remain: a failed write through the link leaves no temporary file.
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"link.ini", "u.ini"}));
}

TEST(IniFileTest, RewriteKeepsPermissionsAndLeavesNoTemporaryFile) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "u.ini", "[DestImg]\nWidth=1\n"));
  // Mode 0600 exactly, so any change made by the rewrite would show in the check below.
  fs::permissions(dir / "u.ini", fs::perms::owner_read | fs::perms::owner_write);
  vcl::TIniFile(dir / "u.ini").WriteString("DestImg", "Width", "2");
  EXPECT_EQ(fs::status(dir / "u.ini").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // The folder holds only u.ini afterwards, so no temporary file is left behind.
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"u.ini"});
}

TEST(IniFileTest, FuzzFindingsWriteAndReadBack) {
  // Files the fuzzer found (tests/data/regress/ini/), each rewritten as the
  // window's close does and read back as the next start does.
  //   bom_before_cp1252.ini  a byte-order mark in front of text that is not
  //                          UTF-8 hid the first section from the reader
  //   two_boms.ini           the reader set both marks aside, the writer one
  int files = 0;
  // Every file in the regression folder is copied into a fresh folder before writing, so the
  // stored originals stay as they are.
  for (const auto& entry : fs::directory_iterator(PELLUMBRA_REGRESS_DIR "/ini")) {
    ++files;
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "user.ini", ReadFileBytes(entry.path())));
    // The clock starts before construction, so opening, writing and reading back together must
    // take under five seconds.
    const auto start = std::chrono::steady_clock::now();
    vcl::TIniFile ini(dir / "user.ini");
    ini.WriteString("DestImg", "Width", "640");
    EXPECT_EQ(ini.ReadString("DestImg", "Width", ""), "640") << entry.path();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0)
        << entry.path();
  }
  // Fails when the folder is empty, so the loop cannot pass by running zero times.
  EXPECT_GT(files, 0);
}

}  // namespace
