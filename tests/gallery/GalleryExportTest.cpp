/*
 * Runs the whole export, WriteGallery, against a small design in a temporary folder and checks the
 * files it leaves. Each call loads the design's tags and template when they are not already loaded
 * and splits the images into pages of rows times columns. It writes galerie_N.html for each page
 * and index.html as a copy of the first, copies the design's styles folder and the contents of its
 * movies folder into the output, and writes gallery.xml after them. Failures surface as
 * EFOpenError or EFCreateError and stop the export. Links at output names are replaced by real
 * files, never written through, and ExportHtml opens the index only after success.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/CFileWizard.h"
#include "common/XTool.h"
#include "gallery/GalleryExport.h"
#include "gallery/TagFile.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/WinShell.h"
#include "tests/gallery/GalleryTestImages.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreeSnapshot.h"

namespace fs = std::filesystem;

namespace {

std::string Tag(const std::string& name, const std::string& value) {
  return "<!--TwkTagItem name=\"" + name + "\" value=\"" + value + "\" /-->\r\n";
}

const char* kTemplate =
    "<html><head><!--TwkText id=\"txtPageTitle\" /--></head><body>\r\n"
    "<!--TwkImg id=\"imgBig\" /-->\r\n"
    "<!--TwkDiv id=\"divGalleryMenu\" /-->\r\n"
    "<!--TwkPanel id=\"pnlThumbs\" /-->\r\n"
    "</body></html>\r\n";

class GalleryExportTest : public ::testing::Test {
 protected:
  // Two rows of four give eight images per page, and the thumb tags wrap each thumbnail in li
  // elements. The nested styles/sub folder shows that the styles copy is recursive.
  GalleryExportTest() {
    paths.DesignsDir = root / "designs/";
    paths.DesignName = "D";
    paths.OutputDir = root / "out/";
    WriteFileBytes(root / "designs/D/html_tags.txt",
                   Tag("galleryrows", "2") + Tag("gallerycols", "4") + Tag("openthumb", "<li>") +
                       Tag("closethumb", "</li>"));
    WriteFileBytes(root / "designs/D/template.html", kTemplate);
    WriteFileBytes(root / "designs/D/styles/site.css", "body{}");
    WriteFileBytes(root / "designs/D/styles/sub/x.js", "//");
    // The output folder as the batch leaves it.
    fs::create_directories(root / "out/images/thumbs");
    fs::create_directories(root / "out/styles");
  }

  // Replaces the image list with p1.jpg to pN.jpg in order, so each page's contents can be checked
  // by name.
  void SetImages(int n) {
    images.clear();
    for (int i = 1; i <= n; ++i) {
      const std::string name = "p" + std::to_string(i) + ".jpg";
      images.push_back(Image(name));
    }
  }

  // Returns what WriteGallery returns, which is the path of index.html on success.
  std::string Write() {
    return gallery::WriteGallery(state, design, tagList, images, paths, tool, wizard);
  }
  std::string Out(const std::string& name) { return ReadFileBytes(root / ("out/" + name)); }
  bool Exists(const std::string& name) { return fs::exists(root / ("out/" + name)); }

  TempDir root;
  gallery::GalleryPaths paths;
  GalleryState state;
  DesignSettings design;
  TwkTagEditor tagList;
  GalleryImageList images;
  XTool tool;
  CFileWizard wizard;
};

TEST_F(GalleryExportTest, EightImagesMakeOnePage) {
  SetImages(8);
  EXPECT_EQ(Write(), root / "out/index.html");
  EXPECT_EQ(state.PageCount, 1);
  EXPECT_EQ(state.ImagesPerPage, 8);
  EXPECT_EQ(state.GalleryDir, root / "out/");
  EXPECT_EQ(state.TemplateFile, root / "designs/D/template.html");  // loaded on the way
  EXPECT_EQ(Out("galerie_1.html"), Out("index.html"));
  EXPECT_FALSE(Exists("galerie_2.html"));
  const std::string page = Out("index.html");
  EXPECT_NE(page.find("<title>Fotogalerie</title>"), std::string::npos);
  EXPECT_NE(page.find("<li><img src=\"images/thumbs/p8.jpg\""), std::string::npos);
  // gallery.xml lists every image, not only one page's, with CRLF line ends: thumbnail as src,
  // full-size file as href, name as alt.
  std::string xml = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<images>\r\n";
  for (int i = 1; i <= 8; ++i) {
    const std::string n = "p" + std::to_string(i) + ".jpg";
    xml += "<img src=\"images/thumbs/" + n + "\" href=\"images/" + n + "\" alt=\"" + n +
           "\" class=\"Thumb\" />\r\n";
  }
  EXPECT_EQ(Out("gallery.xml"), xml + "</images>\r\n");
  EXPECT_EQ(Out("styles/site.css"), "body{}");
  EXPECT_EQ(Out("styles/sub/x.js"), "//");
}

TEST_F(GalleryExportTest, NineImagesMakeTwoLinkedPages) {
  SetImages(9);
  Write();
  EXPECT_EQ(state.PageCount, 2);
  // PageStart moves on by eight per page, so after the pages starting at 0 and 8 it stands at 16.
  EXPECT_EQ(state.PageStart, 16);
  const std::string p1 = Out("galerie_1.html");
  const std::string p2 = Out("galerie_2.html");
  // Every page carries the whole menu, one "Seite N" link per page.
  for (const auto* page : {&p1, &p2}) {
    EXPECT_NE(page->find("<a href=\"galerie_1.html\">Seite 1</a><br /><a href=\"galerie_2.html\">"
                         "Seite 2</a><br />"),
              std::string::npos);
  }
  EXPECT_NE(p1.find("p8.jpg"), std::string::npos);
  EXPECT_EQ(p1.find("p9.jpg"), std::string::npos);
  EXPECT_EQ(p2.find("p8.jpg"), std::string::npos);
  EXPECT_NE(p2.find("src=\"images/p9.jpg\" alt=\"p9.jpg\""), std::string::npos);  // big image
  EXPECT_EQ(Out("index.html"), p1);
  // The parser keeps the last page.
  EXPECT_NE(state.Parser.Source.find("p9.jpg"), std::string::npos);
}

// With no images no page is written and no template is read. gallery.xml, the styles and the
// movies are still written, and the movies land at the output root rather than in a movies folder.
TEST_F(GalleryExportTest, NoImagesWriteNoPageButEverythingElse) {
  WriteFileBytes(root / "designs/D/movies/clip.txt", "movie");
  SetImages(0);
  Write();
  EXPECT_EQ(state.PageCount, 0);
  EXPECT_FALSE(Exists("index.html"));
  EXPECT_FALSE(Exists("galerie_1.html"));
  EXPECT_EQ(Out("gallery.xml"),
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<images>\r\n</images>\r\n");
  EXPECT_EQ(Out("styles/site.css"), "body{}");
  EXPECT_EQ(Out("clip.txt"), "movie");
}

TEST_F(GalleryExportTest, MoviesLandBesideThePagesAndGalleryXmlIsReplaced) {
  WriteFileBytes(root / "designs/D/movies/show.js", "show");
  // The design's own gallery.xml is copied with the movies and then overwritten by the generated
  // list, which shows the list is written after the copy.
  WriteFileBytes(root / "designs/D/movies/gallery.xml", "old");
  WriteFileBytes(root / "designs/D/movies/clips/a.txt", "a");
  SetImages(1);
  Write();
  EXPECT_EQ(Out("show.js"), "show");
  EXPECT_EQ(Out("clips/a.txt"), "a");
  EXPECT_NE(Out("gallery.xml").find("p1.jpg"), std::string::npos);
}

TEST_F(GalleryExportTest, FewerThanOneImagePerPagePutsAllOnOnePage) {
  struct Case {
    const char* rows;
    const char* cols;
    int pages;
  };
  // Rows times columns below one puts all nine images on one page, and 100000 by 100000 also gives
  // one page. -1 by -1 gives one image per page and so nine pages; the check finds p9 on page 1
  // with one page and p1 with nine.
  for (const Case& c : {Case{"0", "4", 1}, Case{"2", "0", 1}, Case{"-1", "4", 1},
                        Case{"-1", "-1", 9}, Case{"100000", "100000", 1}}) {
    WriteFileBytes(root / "designs/D/html_tags.txt",
                   Tag("galleryrows", c.rows) + Tag("gallerycols", c.cols));
    // Emptying the tag list makes the next Write read the rewritten html_tags.txt; with a loaded
    // list it keeps the settings as they are, as the next test shows.
    tagList.Clear();
    SetImages(9);
    Write();
    const std::string label = std::string(c.rows) + "x" + c.cols;
    EXPECT_EQ(state.PageCount, c.pages) << label;
    EXPECT_TRUE(Exists("galerie_" + std::to_string(c.pages) + ".html")) << label;
    EXPECT_NE(Out("galerie_1.html").find("p" + std::to_string(10 - c.pages) + ".jpg"),
              std::string::npos)
        << label;
    EXPECT_NE(Out("gallery.xml").find("p9.jpg"), std::string::npos) << label;
  }
}

TEST_F(GalleryExportTest, SettingsAlreadyLoadedAreUsed) {
  // Loads the design first and then changes a setting; Write must use the changed value rather
  // than reload the tags.
  gallery::LoadTemplate(paths.DesignsDir, "D", tagList, design, state.TemplateFile, tool);
  design.OpenThumb = "<changed>";
  SetImages(1);
  Write();
  EXPECT_NE(Out("index.html").find("<changed>"), std::string::npos);
}

TEST_F(GalleryExportTest, TemplateThatCannotBeReadStopsBeforeAnyPage) {
  SetImages(9);
  Write();
  // Removing two files from the first export lets the checks below tell whether the failing call
  // wrote anything. The template is read before any page or gallery.xml is written.
  fs::remove(root / "out/galerie_1.html");
  fs::remove(root / "out/gallery.xml");
  // The parser still holds the last page; a failing read must not write it
  // again as a new page.
  state.TemplateFile = root / "designs/D";  // opens, but cannot be read
  try {
    Write();
    FAIL() << "no error";
  } catch (const vcl::EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Datei " + (root / "designs/D") +
                               " kann nicht ge\xC3\xB6"
                               "ffnet werden");
  }
  EXPECT_FALSE(Exists("galerie_1.html"));
  EXPECT_FALSE(Exists("gallery.xml"));

  // A template path that does not exist fails the same way.
  state.TemplateFile = root / "designs/D/missing.html";
  EXPECT_THROW(Write(), vcl::EFOpenError);
}

TEST_F(GalleryExportTest, DesignWithoutTemplate) {
  fs::remove(root / "designs/D/template.html");
  SetImages(1);
  EXPECT_THROW(Write(), vcl::EFOpenError);  // TemplateFile stays empty
  SetImages(0);
  Write();  // no page to write: no template needed
  EXPECT_TRUE(Exists("gallery.xml"));
}

TEST_F(GalleryExportTest, PageThatCannotBeCreatedStopsTheExport) {
  // The export does not create the output folder, so creating the first page fails.
  paths.OutputDir = root / "no/such/folder/";
  SetImages(1);
  EXPECT_THROW(Write(), vcl::EFCreateError);
}

// Links at the names the export writes lead to files elsewhere, one of them
// read-only; none of them may change (bytes, mode, link), and the export
// writes real files in their place.
TEST_F(GalleryExportTest, LinksAtWrittenNamesAreReplacedNeverWrittenThrough) {
  // Each target holds its own name as content, so a write through a link would change it;
  // locked.html is read-only and is the target of three links.
  TempDir elsewhere;
  for (const char* file : {"page.html", "locked.html", "list.xml", "site.css", "x.js", "show.js"}) {
    WriteFileBytes(elsewhere / file, file);
  }
  chmod((elsewhere / "locked.html").c_str(), 0444);
  WriteFileBytes(root / "designs/D/movies/show.js", "show");
  // written is the content expected in place of the link, or null where only the absence of a link
  // is checked; styles/sub points at the folder that holds it.
  const struct {
    const char* name;  // in the output folder
    const char* target;
    const char* written;
  } links[] = {
      {"galerie_1.html", "page.html", nullptr},   {"index.html", "locked.html", nullptr},
      {"galerie_2.html", "locked.html", nullptr}, {"gallery.xml", "list.xml", nullptr},
      {"styles/site.css", "site.css", "body{}"},  {"styles/sub", ".", nullptr},
      {"show.js", "locked.html", "show"},
  };
  for (const auto& link : links) {
    ASSERT_EQ(symlink((elsewhere / link.target).c_str(), (root / "out/" + link.name).c_str()), 0);
  }
  const TreeSnapshot before = TakeSnapshot(elsewhere.path());
  SetImages(9);
  Write();
  // An equal snapshot shows that no file behind any link was changed.
  EXPECT_EQ(TakeSnapshot(elsewhere.path()), before);
  for (const auto& link : links) {
    if (std::string(link.name) == "styles/sub") continue;  // not followed: the copy stops there
    EXPECT_FALSE(fs::is_symlink(root / "out/" + link.name)) << link.name;
    if (link.written) {
      EXPECT_EQ(Out(link.name), link.written) << link.name;
    }
  }
  EXPECT_EQ(Out("index.html"), Out("galerie_1.html"));
  EXPECT_NE(Out("gallery.xml").find("p9.jpg"), std::string::npos);
}

TEST_F(GalleryExportTest, ALinkedOutputOrStylesFolderIsNotFollowed) {
  TempDir elsewhere;
  WriteFileBytes(elsewhere / "index.html", "home page");
  const TreeSnapshot before = TakeSnapshot(elsewhere.path());
  SetImages(1);

  // The styles folder is replaced by a link to a folder elsewhere. The export still writes the
  // page, leaves the link in place and writes nothing through it.
  fs::remove_all(root / "out/styles");
  fs::create_directory_symlink(elsewhere.path(), root / "out/styles");
  Write();
  EXPECT_TRUE(Exists("index.html"));
  EXPECT_TRUE(fs::is_symlink(root / "out/styles")) << "the export removes nothing";
  EXPECT_EQ(TakeSnapshot(elsewhere.path()), before);

  fs::remove_all(root / "out");
  // When the output folder itself is a link, Write and WriteGalleryXml both refuse to create files
  // in it.
  fs::create_directory_symlink(elsewhere.path(), root / "out");
  EXPECT_THROW(Write(), vcl::EFCreateError);
  EXPECT_THROW(gallery::WriteGalleryXml(root / "out/gallery.xml", images, 1), vcl::EFCreateError);
  EXPECT_EQ(TakeSnapshot(elsewhere.path()), before);
}

TEST_F(GalleryExportTest, AReadOnlyPageStopsTheExportAndStays) {
  // A read-only galerie_1.html is neither overwritten nor replaced; the export stops there, before
  // index.html.
  WriteFileBytes(root / "out/galerie_1.html", "keep");
  chmod((root / "out/galerie_1.html").c_str(), 0444);
  SetImages(1);
  try {
    Write();
    ADD_FAILURE() << "no error";
  } catch (const vcl::EFCreateError& e) {
    EXPECT_EQ(e.Message(),
              "Datei " + (root / "out/galerie_1.html") + " kann nicht erstellt werden");
  }
  EXPECT_EQ(Out("galerie_1.html"), "keep");
  EXPECT_FALSE(Exists("index.html"));
}

TEST_F(GalleryExportTest, PagesKeepTheTemplateEncodingAndGalleryXmlIsLatin1) {
  // A code page 1252 template (invalid as UTF-8) gives code page 1252 pages.
  WriteFileBytes(root / "designs/D/template.html",
                 "<meta charset=\"windows-1252\">\xC4\xE4<!--TwkText id=\"txtpagetitle\" /-->");
  SetImages(0);
  // An image whose name has characters the template's code page lacks. In gallery.xml these become
  // numeric references and the href is percent-encoded; in the page, the title's missing character
  // becomes &#937;.
  images.push_back(Record("images/thumbs/\xC3\xBC.jpg", "\xC3\xBC\xE2\x82\xAC\xE6\x97\xA5.jpg",
                          "images/\xC3\xBC.jpg"));
  state.GalleryTitle = "\xC3\xBC \xE2\x82\xAC \xCE\xA9";  // ü € Omega
  Write();
  EXPECT_EQ(Out("index.html"),
            "<meta charset=\"windows-1252\">\xC4\xE4<!--TwkText id=\"txtpagetitle\" /-->"
            "<title>\xFC \x80 &#937;</title>");
  EXPECT_NE(Out("gallery.xml").find("href=\"images/%C3%BC.jpg\" alt=\"\xFC&#8364;&#26085;.jpg\""),
            std::string::npos);

  // A UTF-8 template gives UTF-8 pages.
  WriteFileBytes(root / "designs/D/template.html", "\xC3\x84<!--TwkText id=\"txtpagetitle\" /-->");
  // The same title with a UTF-8 template keeps its UTF-8 bytes unchanged.
  Write();
  EXPECT_EQ(Out("index.html"),
            "\xC3\x84<!--TwkText id=\"txtpagetitle\" /-->"
            "<title>\xC3\xBC \xE2\x82\xAC \xCE\xA9</title>");

  // A UTF-8 template with a byte-order mark (and no charset of its own)
  // keeps the mark, so that browsers still read the page as UTF-8.
  WriteFileBytes(root / "designs/D/template.html",
                 "\xEF\xBB\xBF\xC3\x84<!--TwkText id=\"txtpagetitle\" /-->");
  SetImages(2);
  Write();
  const std::string withMark =
      "\xEF\xBB\xBF\xC3\x84<!--TwkText id=\"txtpagetitle\" /-->"
      "<title>\xC3\xBC \xE2\x82\xAC \xCE\xA9</title>";
  EXPECT_EQ(Out("index.html"), withMark);
  EXPECT_EQ(Out("galerie_1.html"), withMark);
}

TEST_F(GalleryExportTest, ExportHtmlOpensIndexOnlyAfterSuccess) {
  std::vector<std::string> opened;
  // Records each target the export asks the shell to open, instead of opening it, and reports
  // success.
  win::SetShellOpenResponder([&opened](const std::string& target) {
    opened.push_back(target);
    return true;
  });
  SetImages(1);
  gallery::ExportHtml(state, design, tagList, images, paths, tool, wizard);
  EXPECT_EQ(opened, std::vector<std::string>{root / "out/index.html"});
  paths.OutputDir = root / "missing/";
  EXPECT_THROW(gallery::ExportHtml(state, design, tagList, images, paths, tool, wizard),
               vcl::EFCreateError);
  // The failed export asked to open nothing more.
  EXPECT_EQ(opened.size(), 1u);
  // Removes the responder so that later calls do not push into a vector that no longer exists.
  win::SetShellOpenResponder(nullptr);
}

}  // namespace
