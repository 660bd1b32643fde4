/*
 * Checks the language table, which lists a section, a key and a default text for each translated
 * string, and how ReadLanguageTexts uses it to fill a LanguageTexts from an INI file. Without a
 * file every member holds its default, and the shipped German file gives those same texts. A file
 * replaces only the keys it holds, matching section and key names whatever their case. It is read
 * from UTF-8 or UTF-16 with any line ends, end-of-file marks and over-long values. Garbage yields
 * defaults, and a file of several megabytes must be read within two seconds.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include "app/LanguageTable.h"
#include "platform/vcl/IniFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/Utf16Text.h"

namespace {

// Reads into a fresh LanguageTexts. Members the file does not set end up with the table's
// defaults, as the first test checks.
LanguageTexts Load(const std::string& path) {
  LanguageTexts t;
  ReadLanguageTexts(vcl::TIniFile(path), t);
  return t;
}

TEST(LanguageTableTest, EveryKeyHasItsDefaultWithoutAFile) {
  TempDir dir;
  LanguageTexts t = Load(dir / "missing.ini");
  size_t n = 0;
  const LanguageKey* keys = LanguageKeys(&n);
  for (size_t i = 0; i < n; ++i) {
    // Title is read twice; the later read (TextWin) is kept.
    if (std::string(keys[i].key) == "Title") continue;
    // member is a pointer to a LanguageTexts member, so t.* picks out the text that this key
    // fills.
    EXPECT_EQ(t.*keys[i].member, keys[i].def) << keys[i].section << "/" << keys[i].key;
  }
  EXPECT_EQ(t.Title, "Text Eingabe");
  EXPECT_EQ(t.StartProcMsg, "Bildverarbeitung starten?");
  EXPECT_EQ(t.Attention, "Achtung!");
  EXPECT_EQ(t.EditSizeUseValues,
            "Bei Querformat wird Breite verwendet und Höhe proportional berechnet - Bei "
            "Hochformat umgekehrt");
  EXPECT_EQ(t.ErrorMsgCantRename,
            "Datei kann nicht umbenannt werden! Name existiert bereits oder Datei "
            "schreibgeschützt!");
  EXPECT_EQ(t.PostFix, "PostFix");
  EXPECT_EQ(t.MenuAbout, "Über Pellumbra");
}

TEST(LanguageTableTest, KeysAreUniquePerSectionAndCoverTheTable) {
  size_t n = 0;
  const LanguageKey* keys = LanguageKeys(&n);
  std::set<std::string> seen;
  for (size_t i = 0; i < n; ++i)
    EXPECT_TRUE(seen.insert(std::string(keys[i].section) + "/" + keys[i].key).second)
        << keys[i].key;
  // Title appears in two sections, which the set allows because it keys on the section and the key
  // together.
  EXPECT_EQ(n, 67u);
}

TEST(LanguageTableTest, ShippedFileGivesTheDefaults) {
  // PELLUMBRA_SOURCE_DIR comes from the build, so the test reads the file in the source tree.
  LanguageTexts shipped = Load(PELLUMBRA_SOURCE_DIR "/resources/lang/de/app.ini");
  TempDir dir;
  LanguageTexts defaults = Load(dir / "missing.ini");
  size_t n = 0;
  const LanguageKey* keys = LanguageKeys(&n);
  for (size_t i = 0; i < n; ++i)
    EXPECT_EQ(shipped.*keys[i].member, defaults.*keys[i].member) << keys[i].key;
}

TEST(LanguageTableTest, FileReplacesOnlyWhatItHolds) {
  TempDir dir;
  WriteFileBytes(dir / "app.ini",
                 "[messages]\nstartprocmsg = Los geht's?\nAttention=\n"
                 "[MainWin]\nPostFix=Nachsilbe\nTitle=Haupt\n[TextWin]\nTitle=\"Eingabe\"\n");
  LanguageTexts t = Load(dir / "app.ini");
  EXPECT_EQ(t.StartProcMsg, "Los geht's?");
  EXPECT_EQ(t.Attention, "");  // present and empty: not the default
  EXPECT_EQ(t.PostFix, "Nachsilbe");
  // Section and key names match whatever their case, TextWin's Title overrides MainWin's, and the
  // surrounding quotes are dropped.
  EXPECT_EQ(t.Title, "Eingabe");
  // Keys the file does not hold keep their defaults.
  EXPECT_EQ(t.ErrorMsgLoadFile, "Fehler beim Laden der Datei");
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Translations saved by Windows editors: line ends of any kind, Notepad's
// "Unicode" in both byte orders, a DOS end-of-file mark, and a text longer
// than the limit, cut at a character.
TEST(LanguageTableTest, FilesFromWindowsEditorsAreRead) {
  // The value ends before the \x1A that follows "geht’s?", and a bare \r separates lines as well
  // as \r\n and \n.
  const std::u16string text =
      u"[Messages]\rStartProcMsg=Los geht’s?\x1A\rAttention=Öhm\r\n[MainWin]\nPostFix=" +
      std::u16string(3000, u'ü') + u"\r\x1A";
  const std::string cases[] = {
      "[Messages]\rStartProcMsg=Los geht’s?\x1A\rAttention=Öhm\r\n[MainWin]\nPostFix=" +
          Repeat("ü", 3000) + "\r\x1A",
      Utf16Bytes(text, false),
      Utf16Bytes(text, true),
  };
  for (const std::string& content : cases) {
    TempDir dir;
    WriteFileBytes(dir / "app.ini", content);
    LanguageTexts t = Load(dir / "app.ini");
    EXPECT_EQ(t.StartProcMsg, "Los geht’s?");
    EXPECT_EQ(t.Attention, "Öhm");
    // 3000 ü go in and 2047 come out, so the cut falls between characters.
    EXPECT_EQ(t.PostFix, Repeat("ü", 2047));
    EXPECT_EQ(t.ErrorMsgLoadFile, "Fehler beim Laden der Datei");
  }
}

TEST(LanguageTableTest, GarbageGivesDefaults) {
  TempDir dir;
  std::string garbage;
  // Multiplying the index by the odd 7919 and keeping the low eight bits runs through all 256 byte
  // values in each stretch of 256 bytes.
  for (int i = 0; i < 100000; ++i) garbage += static_cast<char>((i * 7919) & 0xFF);
  WriteFileBytes(dir / "app.ini", garbage);
  LanguageTexts t = Load(dir / "app.ini");
  EXPECT_EQ(t.StartProcMsg, "Bildverarbeitung starten?");
  EXPECT_EQ(t.PreFix, "PreFix");
}

TEST(LanguageTableTest, LargeFileIsReadOnceForAllKeys) {
  // A few megabytes of lines before the texts: reading the file once per key
  // takes many seconds, reading it once a fraction of one.
  TempDir dir;
  std::string text;
  while (text.size() < 6 * 1024 * 1024) text += "; a translator's note of some length\n";
  text += "[Messages]\nStartProcMsg=Los?\n[AboutWin]\nAboutTitle=Info\n";
  WriteFileBytes(dir / "app.ini", text);
  const std::clock_t start = std::clock();
  LanguageTexts t = Load(dir / "app.ini");
  // std::clock counts processor time, so the two-second limit leaves out time spent waiting on the
  // disk.
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  EXPECT_EQ(t.StartProcMsg, "Los?");
  EXPECT_EQ(t.AboutTitle, "Info");
  EXPECT_EQ(t.Attention, "Achtung!");
  EXPECT_LT(seconds, 2.0);
}

}  // namespace
