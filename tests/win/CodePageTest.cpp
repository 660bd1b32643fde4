/*
 * Tests the text-encoding helpers in win: strict UTF-8 checking, decoding bytes as UTF-8 or code
 * page 1252, encoding UTF-8 text into a target encoding, name conversion one path part at a time,
 * and UTF-16 to UTF-8 conversion both ways. Throughout, bytes that are not valid UTF-8 are read as
 * code page 1252 instead of being rejected or dropped.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/win/CodePage.h"

namespace {

using win::TextEncoding;

TEST(CodePageTest, ValidatesUtf8) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"Grüße € 😀", true},
      {"Gr\xFC\xDF"
       "e",
       false},                      // code page 1252
      {"\xC3", false},              // truncated
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // stray continuation
  };
  for (const auto& c : cases) EXPECT_EQ(win::IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(CodePageTest, DecodesUtf8OrCodePage1252) {
  // detected starts as Latin1, a value DecodeText never gives here, so each check proves it was
  // written.
  TextEncoding detected = TextEncoding::Latin1;
  // The byte-order mark is removed from the text and marks the input as UTF-8.
  EXPECT_EQ(win::DecodeText("\xEF\xBB\xBFGrüße", &detected), "Grüße");
  EXPECT_EQ(detected, TextEncoding::Utf8);
  EXPECT_EQ(win::DecodeText("Gr\xFC\xDF"
                            "e \x80 \x84Zitat\x93",
                            &detected),
            "Grüße € „Zitat“");
  EXPECT_EQ(detected, TextEncoding::Cp1252);
  // Each of these two input bytes becomes its own two-byte UTF-8 sequence instead of being lost.
  EXPECT_EQ(win::Cp1252ToUtf8("\x81\x8D"), "\xC2\x81\xC2\x8D");
}

TEST(CodePageTest, NamesThatAreNotUtf8AreReadAsCodePage1252PartByPart) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      // Octal escapes: \337 = "ß", \374 = "ü", \200 = "€", \204 = "„", \223 = "“".
      {"Stra\337e.jpg", "Straße.jpg"},
      {"Straße.jpg", "Straße.jpg"},  // UTF-8 stays
      {"\200 \204a\223", "€ „a“"},
      // Each part of a path on its own: a UTF-8 folder above a code page
      // 1252 one keeps its letters.
      {"/home/jö/M\374ll/Stra\337e.jpg", "/home/jö/Müll/Straße.jpg"},
      {"/M\374ll/", "/Müll/"},
      {"/", "/"},
      {"", ""},
  };
  // A part that is valid UTF-8 is kept and any other part is read as 1252, so a mixed path keeps
  // both; separators and empty input pass through unchanged.
  for (const auto& c : cases) EXPECT_EQ(win::NameToText(c.bytes), c.text) << c.bytes;
}

TEST(CodePageTest, EveryByteRoundTripsThroughCodePage1252) {
  std::string all;
  // All 256 byte values in order, 0 to 255.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = win::Cp1252ToUtf8(all);
  EXPECT_TRUE(win::IsValidUtf8(utf8));
  // Both EncodeText and Utf8ToCp1252 map the converted text back byte for byte, so every 1252 byte
  // survives a read and a write.
  EXPECT_EQ(win::EncodeText(utf8, TextEncoding::Cp1252), all);
  std::string bytes;
  EXPECT_TRUE(win::Utf8ToCp1252(utf8, &bytes));
  EXPECT_EQ(bytes, all);
}

TEST(CodePageTest, TellsWhenCodePage1252LacksACharacter) {
  struct Case {
    std::string utf8;
    bool fits;
    std::string bytes;
  } cases[] = {
      {"Köln € „x“", true, "K\xF6ln \x80 \x84x\x93"},
      {"stray \xFC", true, "stray \xFC"},  // invalid byte read as 1252, kept
      {"a漢b", false, "ab"},
      {"Łódź", false,
       "\xF3"
       "d"},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    // Preset to "old" to show the output is replaced, not appended to; when a character does not
    // fit the result is false and only that character is dropped, as "a漢b" gives "ab".
    std::string bytes = "old";
    EXPECT_EQ(win::Utf8ToCp1252(c.utf8, &bytes), c.fits) << c.utf8;
    EXPECT_EQ(bytes, c.bytes) << c.utf8;
  }
}

// A character the target lacks becomes "&#N;" with N its code point in decimal: the euro sign,
// U+20AC, gives "&#8364;" in Latin1 but a single byte in Cp1252.
TEST(CodePageTest, EncodesWithCharacterReferencesForMissingCharacters) {
  struct Case {
    std::string utf8;
    TextEncoding target;
    std::string expected;
  } cases[] = {
      {"Grüße Ärger", TextEncoding::Cp1252,
       "Gr\xFC\xDF"
       "e \xC4rger"},
      {"Grüße", TextEncoding::Latin1,
       "Gr\xFC\xDF"
       "e"},
      {"€", TextEncoding::Cp1252, "\x80"},
      {"€", TextEncoding::Latin1, "&#8364;"},
      {"„Zitat“", TextEncoding::Cp1252, "\x84Zitat\x93"},
      {"„Zitat“", TextEncoding::Latin1, "&#8222;Zitat&#8220;"},
      {"漢", TextEncoding::Cp1252, "&#28450;"},
      {"a漢b", TextEncoding::Latin1, "a&#28450;b"},
      {"😀", TextEncoding::Cp1252, "&#128512;"},
      {"漢", TextEncoding::Utf8, "漢"},
      {"stray \xFC", TextEncoding::Utf8, "stray ü"},  // invalid byte read as 1252
      {"stray \xFC", TextEncoding::Cp1252, "stray \xFC"},
      {"", TextEncoding::Cp1252, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win::EncodeText(c.utf8, c.target), c.expected)
        << c.utf8 << " as " << static_cast<int>(c.target);
  }
}

TEST(CodePageTest, ConvertsBetweenUtf16AndUtf8) {
  struct Case {
    const char* name;
    std::u16string units;
    std::string utf8;
  };
  const Case cases[] = {
      {"ASCII", u"[DestImg]\r\n", "[DestImg]\r\n"},
      {"two and three bytes", u"Höhe €", "Höhe €"},
      {"pair beyond the BMP", u"a\U0001F600b", "a\U0001F600b"},
      {"NUL kept", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {"empty", u"", ""},
  };
  for (const Case& c : cases) {
    // Each case is converted both ways, so the tables above must be exact inverses.
    EXPECT_EQ(win::Utf16ToUtf8(c.units), c.utf8) << c.name;
    EXPECT_EQ(win::Utf8ToUtf16(c.utf8), c.units) << c.name;
  }
  // A surrogate without its partner becomes U+FFFD; so does a pair in the
  // wrong order.
  EXPECT_EQ(win::Utf16ToUtf8(u"a\xD800"), "a\uFFFD");
  EXPECT_EQ(win::Utf16ToUtf8(u"\xDC00z"), "\uFFFDz");
  // A low surrogate before a high one is no pair; each becomes its own U+FFFD.
  EXPECT_EQ(win::Utf16ToUtf8(u"\xDE00\xD83D"), "\uFFFD\uFFFD");
  // Bytes that are not UTF-8 are read as code page 1252.
  EXPECT_EQ(win::Utf8ToUtf16("H\xF6he \x80"), u"Höhe €");
}

}  // namespace
