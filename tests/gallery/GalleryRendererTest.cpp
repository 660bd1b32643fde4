/*
 * Drives GalleryRenderer directly, without the export. The renderer reads the page range, title
 * and text from GalleryState and the snippets from DesignSettings, and writes each piece of HTML
 * back into GalleryState. Its callback, set on a TwkParser, inserts the matching piece after each
 * recognised tag in the parser's Source. The snippets are bracketed markers so each one's place
 * shows in the output. The tests cover tag recognition, thumbnail rows, links and scripts,
 * escaping of file names, empty ranges and the time a large template takes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/XTool.h"
#include "gallery/GalleryRenderer.h"
#include "tests/gallery/GalleryTestImages.h"
#include "tests/support/TempDir.h"

namespace {

GalleryImageList Images(int n) {
  GalleryImageList list;
  for (int i = 1; i <= n; ++i) list.push_back(Image("p" + std::to_string(i) + ".jpg"));
  return list;
}

// Snippets that show where each one lands.
DesignSettings MarkedDesign() {
  // Each open and close snippet is a distinct bracket marker, and two rows of four give eight
  // images per page.
  DesignSettings d;
  d.GalleryRows = 2;
  d.GalleryCols = 4;
  d.OpenBigImg = "[big]";
  d.CloseBigImg = "[/big]";
  d.OpenThumb = "[t]";
  d.CloseThumb = "[/t]";
  d.OpenThumbRow = "[r]";
  d.CloseThumbRow = "[/r]";
  d.OpenGalleryHeader = "[h]";
  d.CloseGalleryHeader = "[/h]";
  d.OpenGalleryText = "[x]";
  d.CloseGalleryText = "[/x]";
  d.OpenGalleryMenu = "[m]";
  d.CloseGalleryMenu = "[/m]";
  return d;
}

class GalleryRendererTest : public ::testing::Test {
 protected:
  // The trailing slash matters because the renderer's folders are built on GalleryDir, e.g.
  // ImagesDir becomes GalleryDir plus "images/".
  GalleryRendererTest() { state.GalleryDir = out.path() + "/"; }

  // Parses the template once with the renderer and returns the page.
  std::string Render(const std::string& templ) {
    gallery::GalleryRenderer renderer(state, design, images, tool);
    TwkParser parser;
    parser.SetCallback(renderer.Callback());
    parser.Source = templ;
    // Parse inserts each piece into Source in place, so afterwards Source is the whole page.
    parser.Parse();
    return parser.Source;
  }
  std::string Panel(int start, int end) {
    state.PageStart = start;
    state.PageEnd = end;
    // A temporary renderer is enough, since the panel lands in state.ThumbPanelHtml, which
    // outlives it.
    gallery::GalleryRenderer(state, design, images, tool).MakeThumbPanelHtml();
    return state.ThumbPanelHtml;
  }

  TempDir out;
  GalleryState state;
  DesignSettings design = MarkedDesign();
  GalleryImageList images = Images(9);
  XTool tool;
};

TEST_F(GalleryRendererTest, RecognisesTagsByNameAndIdInAnyCase) {
  // PageStart stays 0, so the big image is the first image, p1; two pages give two menu links.
  state.PageEnd = 8;
  state.PageCount = 2;
  state.GalleryTitle = "T";
  state.GalleryBodyText = "B";
  const std::string big =
      "[big]<img id=\"bigImg\" name=\"bigImg\" src=\"images/p1.jpg\" alt=\"p1.jpg\" />[/big]";
  struct Case {
    std::string tag;
    std::string inserted;
  };
  // The tag name and id match in any case, with or without the slash before the closing dashes. A
  // matching value under name, a Span tag, an id meant for another tag kind, or a closing Twk/ tag
  // inserts nothing.
  const std::vector<Case> cases = {
      {"<!--TwkIMG ID=\"ImgBig\" /-->", big},
      {"<!--TwkImg id=\"imgbig\" -->", big},
      {"<!--TwkDiv class=\"c\" id=\"divGalleryText\" /-->", "[x]B[/x]"},
      {"<!--TwkDiv id=\"DIVGALLERYHEADER\" /-->", "[h]T[/h]"},
      {"<!--TwkDiv id=\"divgallerymenu\" /-->",
       "[m]<a href=\"galerie_1.html\">Seite 1</a><br />[/m]"
       "[m]<a href=\"galerie_2.html\">Seite 2</a><br />[/m]"},
      {"<!--TwkText id=\"txtPageTitle\" /-->", "<title>T</title>"},
      {"<!--TwkDiv id=\"other\" /-->", ""},
      {"<!--TwkDiv name=\"divgallerytext\" /-->", ""},
      {"<!--TwkSpan id=\"divgallerytext\" /-->", ""},
      {"<!--TwkImg id=\"divgallerytext\" /-->", ""},
      {"<!--Twk/Div id=\"divgallerytext\" -->", ""},
  };
  for (const auto& c : cases) {
    // The trailing "|" shows that the insertion lands right after the tag and before the text that
    // follows it.
    EXPECT_EQ(Render(c.tag + "|"), c.tag + c.inserted + "|") << c.tag;
  }
}

TEST_F(GalleryRendererTest, NineImagesTwoRowsOfFour) {
  // Page 1: eight thumbnails, a row closer after the fourth and the eighth.
  std::string page1;
  // The row opener comes before every thumbnail, while the row closer follows only each fourth
  // image counted across the page.
  for (int i = 1; i <= 8; ++i) {
    const std::string n = "p" + std::to_string(i) + ".jpg";
    page1 += "[r][t]<img src=\"images/thumbs/" + n + "\" alt=\"" + n + "\" class=\"Thumb\" />[/t]";
    if (i % 4 == 0) page1 += "[/r]";
  }
  EXPECT_EQ(Panel(0, 8), page1);
  // Page 2: the ninth image alone, no row closer.
  EXPECT_EQ(Panel(8, 16),
            "[r][t]<img src=\"images/thumbs/p9.jpg\" alt=\"p9.jpg\" class=\"Thumb\" />[/t]");
  // With PageStart 8 the big image is p9, the first image on that page.
  gallery::GalleryRenderer(state, design, images, tool).MakeBigImageHtml();
  EXPECT_EQ(
      state.BigImageHtml,
      "[big]<img id=\"bigImg\" name=\"bigImg\" src=\"images/p9.jpg\" alt=\"p9.jpg\" />[/big]");
  // Making the panel created the images folder under GalleryDir.
  EXPECT_TRUE(std::filesystem::is_directory(out / "images"));
  EXPECT_EQ(state.ImagesDir, out.path() + "/images/");
}

TEST_F(GalleryRendererTest, LinkAndScriptAroundThumbnails) {
  images = OnlyImage("a.jpg");
  design = DesignSettings();
  const std::string img = "<img src=\"images/thumbs/a.jpg\" alt=\"a.jpg\" class=\"Thumb\" ";
  const std::string call = "onclick=\"MM_swapImage('bigImg','','images/a.jpg',0);\"";
  struct Case {
    std::string anker, script, expected;
  };
  // The anchor snippet is left open after its own text to add the href and is closed after the
  // image. A non-empty script adds the onclick call with the full-size path.
  const std::vector<Case> cases = {
      {"", "", img + "/>"},
      {"<a class=\"l\"", "", "<a class=\"l\" href=\"images/a.jpg\">" + img + "/></a>"},
      {"", "onclick", img + call + "/>"},
      {"<a", "onclick", "<a href=\"images/a.jpg\">" + img + call + "/></a>"},
  };
  for (const auto& c : cases) {
    design.ThumbAnker = c.anker;
    design.ThumbScript = c.script;
    EXPECT_EQ(Panel(0, 1), c.expected) << c.anker << "|" << c.script;
  }
}

TEST_F(GalleryRendererTest, ColumnsZeroOrNegative) {
  images = Images(6);
  design.GalleryCols = 0;
  const std::string zero = Panel(0, 6);
  EXPECT_EQ(zero.find("[/r]"), std::string::npos);
  design.GalleryCols = -2;  // multiples of -2 are multiples of 2
  const std::string negative = Panel(0, 6);
  // Six images with -2 columns give closers after images 2, 4 and 6, each adding one '/', so the
  // count exceeds the zero-column panel's by 3.
  EXPECT_EQ(
      std::count(negative.begin(), negative.end(), '/') - std::count(zero.begin(), zero.end(), '/'),
      3);
}

// Heading and body text are converted: an ampersand becomes &amp;, the UTF-8 letters become named
// entities and each line break becomes "<br />\r\n", while HTML tags in the text stay. The page
// title keeps its bytes.
TEST_F(GalleryRendererTest, HeadingAndTextGoThroughTextToHtmlButTheTitleDoesNot) {
  state.GalleryTitle =
      "Tom & Jerry\r\nGr\xC3\xBC\xC3\x9F"
      "e";
  state.GalleryBodyText = "a<b>b</b>\nc";
  EXPECT_EQ(
      Render("<!--TwkDiv id=\"divgalleryheader\" /-->"),
      "<!--TwkDiv id=\"divgalleryheader\" /-->[h]Tom &amp; Jerry<br />\r\nGr&uuml;&szlig;e[/h]");
  EXPECT_EQ(Render("<!--TwkDiv id=\"divgallerytext\" /-->"),
            "<!--TwkDiv id=\"divgallerytext\" /-->[x]a<b>b</b><br />\r\nc[/x]");
  EXPECT_EQ(Render("<!--TwkText id=\"txtpagetitle\" /-->"),
            "<!--TwkText id=\"txtpagetitle\" /--><title>Tom & Jerry\r\nGr\xC3\xBC\xC3\x9F"
            "e</title>");
}

TEST_F(GalleryRendererTest, EmptyOrPastTheEnd) {
  // No pages give an empty menu.
  state.PageCount = 0;
  gallery::GalleryRenderer renderer(state, design, images, tool);
  renderer.MakePageMenuHtml();
  EXPECT_EQ(state.PageMenuHtml, "");
  // A range that starts past the last image gives a big image with empty src and alt, and an empty
  // panel.
  state.PageStart = 9;
  state.PageEnd = 17;
  renderer.MakeBigImageHtml();
  EXPECT_EQ(state.BigImageHtml,
            "[big]<img id=\"bigImg\" name=\"bigImg\" src=\"\" alt=\"\" />[/big]");
  EXPECT_EQ(Panel(9, 17), "");
}

TEST_F(GalleryRendererTest, PanelKeepsItsTextWhenTheGalleryFolderIsMissing) {
  // When GalleryDir is missing the panel is not rebuilt, and ThumbPanelHtml keeps its earlier
  // text.
  state.ThumbPanelHtml = "last";
  state.GalleryDir = out / "missing/";
  EXPECT_EQ(Panel(0, 8), "last");
}

// Percent-decodes a URL for the checks below.
std::string Unescape(const std::string& url) {
  // Turns each "%" followed by two characters into the byte they give in hex, e.g. "a%20b" gives
  // "a b"; stoi throws if they are not hex.
  std::string out;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      out += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += url[i];
    }
  }
  return out;
}

std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  // Returns the text between the first open and the next close after it, or "<missing>" when open
  // is absent; with no close it returns the rest of the text.
  const size_t a = text.find(open);
  if (a == std::string::npos) return "<missing>";
  const size_t b = text.find(close, a + open.size());
  return text.substr(a + open.size(), b - a - open.size());
}

TEST_F(GalleryRendererTest, FileNamesCannotBreakLinksOrMarkup) {
  design = DesignSettings();
  design.GalleryCols = 4;
  design.ThumbAnker = "<a";
  design.ThumbScript = "onclick";

  // One name holding every character that could end an attribute, start a tag or change a URL. The
  // URLs percent-encode them, UTF-8 bytes included, and alt uses character references.
  images = OnlyImage("a\"b'c<d>e&f#g%h?i j\\k\xC3\xBC\xE6\x97\xA5.jpg");
  EXPECT_EQ(
      Panel(0, 1),
      "<a href=\"images/a%22b%27c%3Cd%3Ee%26f%23g%25h%3Fi%20j%5Ck%C3%BC%E6%97%A5.jpg\">"
      "<img src=\"images/thumbs/a%22b%27c%3Cd%3Ee%26f%23g%25h%3Fi%20j%5Ck%C3%BC%E6%97%A5.jpg\" "
      "alt=\"a&quot;b&#39;c&lt;d&gt;e&amp;f#g%h?i j\\k\xC3\xBC\xE6\x97\xA5.jpg\" class=\"Thumb\" "
      "onclick=\"MM_swapImage('bigImg','','images/a%22b%27c%3Cd%3Ee%26f%23g%25h%3Fi%20j%5Ck"
      "%C3%BC%E6%97%A5.jpg',0);\"/></a>");

  const std::vector<std::string> names = {"x.jpg",
                                          "\".jpg",
                                          "'.jpg",
                                          "<script>.jpg",
                                          "&amp;.jpg",
                                          "#top.jpg",
                                          "100%.jpg",
                                          "a?b=c.jpg",
                                          "\xD0\x9C\xD0\xB8\xD1\x80.jpg",
                                          "');alert(1);//.jpg",
                                          "\" onerror=\"x.jpg",
                                          "--><!--TwkX.jpg"};
  images = OnlyImage("x.jpg");
  // x.jpg gives the reference counts of quotes, apostrophes and angle brackets; a name that
  // changes any count has added markup.
  const std::string reference = Panel(0, 1);
  auto count = [](const std::string& s, char c) { return std::count(s.begin(), s.end(), c); };
  for (const auto& name : names) {
    images = OnlyImage(name);
    const std::string panel = Panel(0, 1);
    for (const char c : std::string("\"'<>")) {
      EXPECT_EQ(count(panel, c), count(reference, c)) << name << " char " << c;
    }
    // Decoding each URL must give back the exact path, so the escaping loses nothing.
    EXPECT_EQ(Unescape(Between(panel, "href=\"", "\"")), "images/" + name) << name;
    EXPECT_EQ(Unescape(Between(panel, "src=\"", "\"")), "images/thumbs/" + name) << name;
    EXPECT_EQ(Unescape(Between(panel, "','','", "',0")), "images/" + name) << name;
  }
}

TEST_F(GalleryRendererTest, OrdinaryNamesKeepTheirBytes) {
  // Names as the batch makes them from everyday file names: characters that
  // are safe in a URL path, an attribute and a script string stay as they
  // are, so such a gallery has exactly the bytes of an unescaped one.
  design = DesignSettings();
  design.ThumbAnker = "<a";
  design.ThumbScript = "onclick";
  for (const std::string name :
       {"IMG_0001.jpg", "Urlaub_(2).jpg", "Tag+Nacht,_1!.jpg", "a=b;c@d$e*f~g.jpg"}) {
    images = OnlyImage(name);
    EXPECT_EQ(Panel(0, 1), "<a href=\"images/" + name + "\"><img src=\"images/thumbs/" + name +
                               "\" alt=\"" + name +
                               "\" class=\"Thumb\" onclick=\"MM_swapImage('bigImg','','images/" +
                               name + "',0);\"/></a>");
  }
}

TEST_F(GalleryRendererTest, LargeTemplateOfTagsRendersInLinearTime) {
  // Eight megabytes of nothing but tags: each insertion must not move the
  // rest of the page. A Debug build takes about 1.5 s of processor time
  // for it, about 20 s when every insertion shifts the rest of the text.
  state.GalleryTitle = "T";
  state.GalleryBodyText = "B";
  struct Piece {
    std::string tag;
    std::string inserted;
  };
  const std::vector<Piece> pieces = {
      {"<!--TwkDiv id=\"divGalleryHeader\" -->", "[h]T[/h]"},
      {"<!--TwkText id=\"txtPageTitle\" /-->", "<title>T</title>"},
      {"<!--TwkDiv class=\"c\" -->", ""},
      {"<!--Twk/Div -->", ""},
      {"<!--TwkDiv id=\"divGalleryText\" /-->", "[x]B[/x]"},
  };
  std::string templ, expected;
  // Appends all five pieces per round until the template reaches 8 MiB, building the expected page
  // alongside.
  while (templ.size() < 8 * 1024 * 1024) {
    for (const Piece& p : pieces) {
      templ += p.tag;
      expected += p.tag + p.inserted;
    }
  }
  // std::clock measures processor time, so time spent waiting while other processes run does not
  // count against the limit.
  const std::clock_t start = std::clock();
  const std::string page = Render(templ);
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  // Compared with == rather than EXPECT_EQ so that a failure does not print two 8 MiB strings.
  EXPECT_TRUE(page == expected) << "the page differs from its tags and their texts";
  EXPECT_LT(seconds, 5.0);
}

}  // namespace
