#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "gallery/TwkParser.h"

namespace {

// One line per tag: kind, name, position, attributes and (closing) content.
std::string Describe(const TwkParser& parser) {
  std::string out;
  for (const auto& tag : parser.Tags) {
    out += std::to_string(tag->Kind) + ":" + tag->Name + "@" + std::to_string(tag->Position);
    for (const auto& a : tag->Attribs) out += " " + a->Name + "=[" + a->Value + "]";
    if (!tag->Content.empty()) out += " content=[" + tag->Content + "]";
    out += "\n";
  }
  return out;
}

// A callback that marks each tag end with "{name}" and counts its calls.
struct Marker {
  int calls = 0;
  std::string except;  // a tag name that gets nothing
  std::string operator()(const TwkTag* tag) {
    ++calls;
    if (tag->Name == except) return {};
    return "{" + tag->Name + "}";
  }
};

struct ParseCase {
  const char* label;
  std::string source;
  std::string except;
  std::string expectedSource;
  std::string expectedTags;
  int expectedCalls;
};

TEST(TwkParserTest, ParsesTheTagSyntax) {
  const std::vector<ParseCase> cases = {
      {"empty text", "", "", "", "", 0},
      {"one character", "<", "", "<", "", 0},
      {"no tags, plain comments, stray markers", "a<!-- c -->b --> c /--> d", "",
       "a<!-- c -->b --> c /--> d", "", 0},
      {"tag ends the text: text appended", "ab<!--TwkImg id=\"x\" -->", "",
       "ab<!--TwkImg id=\"x\" -->{Img}", "1:Img@3 id=[x]\n", 1},
      {"opening, text, closing", "<!--TwkDiv -->hello<!--Twk/Div -->.", "/Div",
       "<!--TwkDiv -->{Div}hello<!--Twk/Div -->.", "1:Div@1\n2:/Div@25 content=[hello<]\n", 2},
      {"closing tag text goes before its comment", "<!--TwkDiv -->hi<!--Twk/Div -->.", "",
       "<!--TwkDiv -->{Div}hi{/Div}<!--Twk/Div -->.", "1:Div@1\n2:/Div@22 content=[hi<]\n", 2},
      {"self-closing: text right after /-->", "a<!--TwkP x=\"1\" /-->b", "",
       "a<!--TwkP x=\"1\" /-->{P}b", "3:P@21 x=[1]\n", 1},
      {"no space before the end: empty name", "<!--TwkImg-->.", "-", "<!--TwkImg-->{}.", "1:@1\n",
       1},
      {"prefix in another case is a plain comment", "<!--twkImg -->.", "", "<!--twkImg -->.", "",
       0},
      {"text before the prefix inside the comment", "<!-- xTwkA -->.", "", "<!-- xTwkA -->{A}.",
       "1:A@1\n", 1},
      {"escaped quote and backslash", "<!--TwkA v=\"q\\\"b\\\\s\" -->.", "",
       "<!--TwkA v=\"q\\\"b\\\\s\" -->{A}.", "1:A@1 v=[q\"b\\s]\n", 1},
      {"blanks around the equals sign, name then blank", "<!--TwkA v = \"1\" w \"2\" -->.", "",
       "<!--TwkA v = \"1\" w \"2\" -->{A}.", "1:A@1 v=[1] w=[2]\n", 1},
      {"--> inside a value ends the tag; the rest leads the next value",
       "<!--TwkA v=\"x-->y\" --><!--TwkB w=\"z\" -->.", "",
       "<!--TwkA v=\"x-->{A}y\" --><!--TwkB w=\"z\" -->{B}.", "1:A@1 v=[]\n1:B@26 w=[xz]\n", 2},
      {"unterminated head: kept, no callback", "x<!--TwkA b=\"c", "", "x<!--TwkA b=\"c",
       "1:A@2 b=[]\n", 0},
      {"nested opening tags: content keeps growing", "<!--TwkA -->1<!--TwkB -->2<!--Twk/B -->.", "",
       "<!--TwkA -->{A}1<!--TwkB -->{B}2{/B}"
       "<!--Twk/B -->.",
       "1:A@1\n1:B@17\n2:/B@33 content=[1<2<]\n", 3},
      {"a plain comment ends collecting", "<!--TwkA -->ab<!-- c -->de<!--Twk/A -->.", "/A",
       "<!--TwkA -->{A}ab<!-- c -->de<!--Twk/A -->.", "1:A@1\n2:/A@30 content=[ab<]\n", 2},
      {"/--> in a closing tag's head is no end", "<!--Twk/A /-->.", "", "{/A}<!--Twk/A /-->.",
       "2:/A@1\n", 1},
      {"--> in text after a design tag runs nothing", "<!--TwkA /-->x-->y", "",
       "<!--TwkA /-->{A}x-->y", "3:A@14\n", 1},
  };
  for (const auto& c : cases) {
    TwkParser parser;
    Marker marker;
    marker.except = c.except;
    int* calls = &marker.calls;
    parser.SetCallback([&marker](const TwkTag* tag) { return marker(tag); });
    parser.Source = c.source;
    parser.Parse();
    EXPECT_EQ(parser.Source, c.expectedSource) << c.label;
    EXPECT_EQ(Describe(parser), c.expectedTags) << c.label;
    EXPECT_EQ(*calls, c.expectedCalls) << c.label;
  }
}

TEST(TwkParserTest, InsertedTextIsNeverScanned) {
  TwkParser parser;
  parser.SetCallback([](const TwkTag* tag) {
    return tag->Name == "A" ? std::string("<!--TwkHidden -->") : std::string();
  });
  parser.Source = "<!--TwkA -->x<!--TwkB -->";
  parser.Parse();
  EXPECT_EQ(parser.Source, "<!--TwkA --><!--TwkHidden -->x<!--TwkB -->");
  EXPECT_EQ(Describe(parser), "1:A@1\n1:B@31\n");
}

TEST(TwkParserTest, ParseWithoutCallbackAndClearTags) {
  TwkParser parser;
  parser.Source = "<!--TwkA -->";
  parser.Parse();
  EXPECT_EQ(parser.Source, "<!--TwkA -->");
  ASSERT_EQ(parser.Tags.size(), 1u);
  parser.Parse();  // a second parse starts afresh
  EXPECT_EQ(parser.Tags.size(), 1u);
  parser.AddTag("X", tkOpening);
  parser.ClearTags();
  EXPECT_TRUE(parser.Tags.empty());
  EXPECT_EQ(parser.CurrentTag, nullptr);
  parser.AddAttrib("lost", "v");  // no current tag: nothing happens
  EXPECT_TRUE(parser.Tags.empty());
}

TEST(TwkParserTest, InsertCallbackTextClampsThePosition) {
  TwkParser parser;
  TwkTag tag;
  EXPECT_EQ(parser.InsertCallbackText(1, &tag), 0);  // no callback
  parser.SetCallback([](const TwkTag*) { return std::string("XY"); });
  parser.Source = "ab";
  EXPECT_EQ(parser.InsertCallbackText(-5, &tag), 2);
  EXPECT_EQ(parser.Source, "XYab");
  EXPECT_EQ(parser.InsertCallbackText(99, &tag), 2);
  EXPECT_EQ(parser.Source, "XYabXY");
  EXPECT_EQ(parser.InsertCallbackText(3, &tag), 2);
  EXPECT_EQ(parser.Source, "XYXYabXY");
}

TEST(TwkParserTest, BuildSourceWritesOneLinePerTag) {
  TwkParser parser;
  parser.AddTag("TagItem", tkSelfClosing);
  parser.AddAttrib("name", "thumbsize");
  parser.AddAttrib("value", "say \"hi\" c:\\");
  parser.AddTag("Div", tkOpening);
  parser.AddTag("/Div", tkClosing);
  parser.CurrentTag->Content = "body";
  parser.BuildSource();
  EXPECT_EQ(parser.Source,
            "<!--TwkTagItem name=\"thumbsize\" value=\"say \\\"hi\\\" c:\\\\\" /-->\r\n"
            "<!--TwkDiv -->\r\n"
            "body<!--Twk/Div -->\r\n");
  EXPECT_EQ(parser.Tags[0]->Position, 0);
}

TEST(TwkParserTest, EscapeValue) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain", "plain"},
      {"\"starts", "\\\"starts"},
      {"ends\\", "ends\\\\"},
      {"a\\\"b", "a\\\\\\\"b"},
      {"x-->y", "x--\\>y"},
      {"<!-- c -->", "<!-- c --\\>"},
      {"/-->", "/--\\>"},
      {"->", "->"},
      {"- ->", "- ->"},
      {"--", "--"},
  };
  for (const auto& [value, escaped] : cases) {
    EXPECT_EQ(TwkParser::EscapeValue(value), escaped) << value;
  }
}

TEST(TwkParserTest, BuiltTagsParseBackUnchanged) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"plain", "<div class=\"x\">"},
      {"quote", "\"in quotes\""},
      {"backslash", "c:\\dir\\"},
      {"comment", "<!-- note -->"},
      {"selfclose", "a/-->b"},
      {"dashes", "---->>"},
      {"after", "the next value stays whole"},
      {"empty", ""},
  };
  TwkParser writer;
  for (const auto& [name, value] : pairs) {
    writer.AddTag("TagItem", tkSelfClosing);
    writer.AddAttrib("name", name);
    writer.AddAttrib("value", value);
  }
  writer.BuildSource();

  TwkParser reader;
  std::vector<std::pair<std::string, std::string>> read;
  reader.SetCallback([&read](const TwkTag* tag) {
    if (tag->Attribs.size() == 2) read.emplace_back(tag->Attribs[0]->Value, tag->Attribs[1]->Value);
    return std::string();
  });
  reader.Source = writer.Source;
  reader.Parse();
  EXPECT_EQ(read, pairs);
}

TEST(TwkParserTest, LoadFromStreamStopsAtNulAndKeepsTextOnFailure) {
  TwkParser parser;
  std::istringstream withNul(std::string("abc\0def", 7));
  parser.LoadFromStream(withNul);
  EXPECT_EQ(parser.Source, "abc");

  std::ifstream missing("/nonexistent/pellumbra/template.html", std::ios::binary);
  parser.LoadFromStream(missing);
  EXPECT_EQ(parser.Source, "abc");

  std::istringstream empty("");
  parser.LoadFromStream(empty);
  EXPECT_EQ(parser.Source, "");
}

TEST(TwkParserTest, SaveToStreamWritesTheText) {
  TwkParser parser;
  std::ostringstream out;
  EXPECT_EQ(parser.SaveToStream(out), 0);
  parser.Source = "\xC3\xA4<!--TwkA -->";
  EXPECT_EQ(parser.SaveToStream(out), 14);
  EXPECT_EQ(out.str(), "\xC3\xA4<!--TwkA -->");
}

// Random text made mostly of the pieces the scanner reacts to.
std::string RandomText(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {
      "<!--", "-->",     "/-->",    "Twk",     "Twk/", "\"", "\\",   " ",
      "=",    "a",       "id",      "-",       "/",    "<",  "\xFF", std::string(1, '\0'),
      "\r\n", "TagItem", "name=\"", "value=\""};
  std::uniform_int_distribution<int> length(0, 120);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text;
  const int n = length(rng);
  for (int i = 0; i < n; ++i) {
    if (i % 7 == 3) {
      text += static_cast<char>(byte(rng));
    } else {
      text += pieces[pick(rng)];
    }
  }
  return text;
}

TEST(TwkParserTest, RandomTextNeverBreaksTheScanner) {
  std::mt19937 rng(20240517);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int rounds = 0;
  while (std::chrono::steady_clock::now() < until) {
    const std::string text = RandomText(rng);
    TwkParser parser;
    int calls = 0;
    parser.SetCallback([&calls](const TwkTag* tag) {
      ++calls;
      EXPECT_TRUE(tag->Kind == tkOpening || tag->Kind == tkClosing || tag->Kind == tkSelfClosing);
      return std::string("<!--Twk#-->");
    });
    parser.Source = text;
    parser.Parse();
    // Every callback inserted its 11 bytes and nothing else changed in size.
    ASSERT_EQ(parser.Source.size(), text.size() + 11u * calls) << "round " << rounds;
    ASSERT_LE(static_cast<size_t>(calls), parser.Tags.size());

    TwkParser silent;
    silent.SetCallback([](const TwkTag*) { return std::string(); });
    silent.Source = text;
    silent.Parse();
    ASSERT_EQ(silent.Source, text) << "round " << rounds;
    ++rounds;
  }
  EXPECT_GT(rounds, 100);
}

TEST(TwkParserTest, PositionsCountInTheTextWithEveryInsertion) {
  // Texts of different lengths are inserted; every tag's position still
  // points where it stood when it was read: its own "<!--" (for a closing
  // tag, the start of the text inserted before it), or just after "/-->".
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    const std::string text = RandomText(rng);
    TwkParser parser;
    std::map<const TwkTag*, size_t> inserted;
    parser.SetCallback([&inserted](const TwkTag* tag) {
      const size_t n = 1 + inserted.size() % 5;
      inserted[tag] = n;
      return std::string(n, '#');
    });
    parser.Source = text;
    parser.Parse();
    const std::string& result = parser.Source;
    for (const auto& tag : parser.Tags) {
      const auto p = static_cast<size_t>(tag->Position);
      ASSERT_GE(p, 1u) << "round " << round;
      if (tag->Kind == tkSelfClosing) {
        ASSERT_GE(p, 5u) << "round " << round;
        EXPECT_EQ(result.substr(p - 5, 4), "/-->") << "round " << round;
      } else {
        const size_t before = tag->Kind == tkClosing ? inserted[tag.get()] : 0;
        EXPECT_EQ(result.substr(p - 1, before), std::string(before, '#')) << "round " << round;
        EXPECT_EQ(result.substr(p - 1 + before, 4), "<!--") << "round " << round;
      }
    }
  }
}

TEST(TwkParserTest, CallbackThatThrowsKeepsTheTextsInsertedBefore) {
  TwkParser parser;
  parser.SetCallback([](const TwkTag* tag) {
    if (tag->Name == "B") throw std::runtime_error("stop");
    return "{" + tag->Name + "}";
  });
  parser.Source = "<!--TwkA -->x<!--TwkB -->y<!--TwkC -->";
  EXPECT_THROW(parser.Parse(), std::runtime_error);
  EXPECT_EQ(parser.Source, "<!--TwkA -->{A}x<!--TwkB -->y<!--TwkC -->");
  EXPECT_EQ(parser.Tags.size(), 2u);
}

}  // namespace
