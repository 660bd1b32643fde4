// The designs the program ships, as its program folder holds them: complete,
// self-contained, and between them using every way the pages can be generated.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/CFileWizard.h"
#include "common/XTool.h"
#include "gallery/GalleryExport.h"
#include "gallery/TagFile.h"
#include "platform/win/CodePage.h"
#include "tests/gallery/GalleryTestImages.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const std::string kDesignsDir = std::string(PELLUMBRA_DESIGNS_DIR) + "/";

const std::vector<std::string> kKeys = {"thumbsize",         "imgsize",
                                        "fixsize",           "description",
                                        "galleryrows",       "gallerycols",
                                        "openbigimg",        "closebigimg",
                                        "openthumb",         "closethumb",
                                        "openthumbrow",      "closethumbrow",
                                        "opengalleryheader", "closegalleryheader",
                                        "opengallerytext",   "closegallerytext",
                                        "opengallerymenu",   "closegallerymenu",
                                        "thumbanker",        "thumbscript"};

std::vector<std::string> Designs() {
  std::vector<std::string> names;
  CFileWizard wizard;
  gallery::FillTemplateList(kDesignsDir, names, wizard);
  return names;
}

std::string Percent(const std::string& url) {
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

TEST(ShippedDesignsTest, ThePlainestDesignComesFirst) {
  const auto names = Designs();
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.front(), "01_Klassisch");
}

TEST(ShippedDesignsTest, EachDesignIsCompleteAndSetsEveryKey) {
  for (const auto& name : Designs()) {
    SCOPED_TRACE(name);
    const std::string dir = kDesignsDir + name;
    EXPECT_TRUE(fs::is_directory(dir + "/styles"));
    EXPECT_EQ(ReadFileBytes(dir + "/preview.jpg").substr(0, 2), "\xFF\xD8");

    TwkTagEditor list;
    gallery::LoadTagFile(list, dir + "/html_tags.txt");
    std::multiset<std::string> keys;
    for (const auto& item : list.Items) keys.insert(item->Name);
    for (const auto& key : kKeys) EXPECT_EQ(keys.count(key), 1u) << key;
    EXPECT_EQ(keys.size(), kKeys.size());

    const std::string templ = ReadFileBytes(dir + "/template.html");
    EXPECT_TRUE(win::IsValidUtf8(templ));
    EXPECT_EQ(templ.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(templ.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(templ.find("name=\"viewport\""), std::string::npos);
    for (const char* tag :
         {"<!--TwkText id=\"txtPageTitle\" /-->", "<!--TwkDiv id=\"divGalleryHeader\" /-->",
          "<!--TwkDiv id=\"divGalleryText\" /-->", "<!--TwkDiv id=\"divGalleryMenu\" /-->",
          "<!--TwkPanel id=\"pnlThumbs\" /-->"}) {
      EXPECT_NE(templ.find(tag), std::string::npos) << tag;
    }
  }
}

TEST(ShippedDesignsTest, NothingIsLoadedFromOutside) {
  const std::regex outside(R"((https?:|ftp:|(src|href)\s*=\s*["']?//|url\(\s*["']?//|@import))",
                           std::regex::icase);
  for (const auto& name : Designs()) {
    for (const auto& entry : fs::recursive_directory_iterator(kDesignsDir + name)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".html" && ext != ".css" && ext != ".js") continue;
      const std::string text = ReadFileBytes(entry.path().string());
      EXPECT_FALSE(std::regex_search(text, outside)) << entry.path();
    }
  }
}

TEST(ShippedDesignsTest, TogetherTheyUseEveryThumbnailForm) {
  std::set<std::string> forms;
  bool rowCloser = false;
  bool movies = false;
  const XTool tool;
  for (const auto& name : Designs()) {
    TwkTagEditor list;
    DesignSettings s;
    std::string templateFile;
    gallery::LoadTemplate(kDesignsDir, name, list, s, templateFile, tool);
    forms.insert(std::string(s.ThumbAnker.empty() ? "-" : "link") + "/" +
                 (s.ThumbScript.empty() ? "-" : "script"));
    rowCloser = rowCloser || !s.CloseThumbRow.empty();
    movies = movies || fs::is_directory(kDesignsDir + name + "/movies");
    EXPECT_GE(s.GalleryRows * s.GalleryCols, 1) << name;
    if (!s.ThumbScript.empty()) {
      // The page calls MM_swapImage; the design must bring it.
      bool defined = false;
      for (const auto& e : fs::recursive_directory_iterator(kDesignsDir + name + "/styles")) {
        defined = defined || ReadFileBytes(e.path().string()).find("function MM_swapImage") !=
                                 std::string::npos;
      }
      EXPECT_TRUE(defined) << name;
    }
  }
  EXPECT_EQ(forms, (std::set<std::string>{"-/-", "link/-", "-/script", "link/script"}));
  EXPECT_TRUE(rowCloser);
  EXPECT_TRUE(movies);
}

// The sizes a design asks for fit how it shows them: no thumbnail slot is
// wider than 3/4 of the thumbnails' longer side (sharp up to a pixel ratio of
// 2), no picture is cut to a slot's shape, and every design, all of which
// show a picture large, asks for copies of at least 1200 pixels and puts that
// size into the size fields when it is chosen.
TEST(ShippedDesignsTest, SizesFitHowTheDesignShowsThem) {
  const std::regex cap(R"(--cap:\s*([^;]*);)");
  const std::regex px(R"((\d+)px)");
  const XTool tool;
  for (const auto& name : Designs()) {
    SCOPED_TRACE(name);
    TwkTagEditor list;
    DesignSettings s;
    std::string templateFile;
    gallery::LoadTemplate(kDesignsDir, name, list, s, templateFile, tool);
    EXPECT_TRUE(s.DesignSizeFixed);
    EXPECT_GE(s.DesignImageSize, 1200);
    EXPECT_LE(s.DesignImageSize, 2400);

    int caps = 0;
    for (const auto& e : fs::directory_iterator(kDesignsDir + name + "/styles")) {
      if (e.path().extension() != ".css") continue;
      const std::string css = ReadFileBytes(e.path().string());
      EXPECT_EQ(css.find("object-fit: cover"), std::string::npos) << e.path();
      for (std::sregex_iterator m(css.begin(), css.end(), cap), end; m != end; ++m) {
        const std::string value = (*m)[1].str();
        for (std::sregex_iterator n(value.begin(), value.end(), px); n != end; ++n) {
          EXPECT_LE(std::stoi((*n)[1].str()) * 4, s.ThumbSize * 3) << value;
          ++caps;
        }
      }
    }
    EXPECT_GT(caps, 0) << "no thumbnail slot size (--cap) in the styles";
  }
}

// One page script serves every design: each template loads it, and every
// design carries the same file.
TEST(ShippedDesignsTest, EveryDesignCarriesTheSamePageScript) {
  const auto names = Designs();
  ASSERT_FALSE(names.empty());
  const std::string script = ReadFileBytes(kDesignsDir + names.front() + "/styles/galerie.js");
  EXPECT_NE(script.find("function MM_swapImage"), std::string::npos);
  EXPECT_NE(script.find("ArrowRight"), std::string::npos);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFileBytes(kDesignsDir + name + "/styles/galerie.js"), script);
    EXPECT_NE(ReadFileBytes(kDesignsDir + name + "/template.html")
                  .find("<script src=\"styles/galerie.js\" defer></script>"),
              std::string::npos);
  }
}

// Every page of every design refers only to files that are in the output
// folder after the export (the images as the batch would have made them).
TEST(ShippedDesignsTest, EveryReferenceOfThePagesResolves) {
  const std::regex reference(R"re(\b(?:src|href)="([^"]*)")re");
  const std::regex cssUrl(R"re(url\(\s*["']?([^"')]+))re");
  for (const auto& name : Designs()) {
    SCOPED_TRACE(name);
    TempDir out;
    fs::create_directories(out / "images/thumbs");
    fs::create_directories(out / "styles");
    GalleryImageList images;
    for (int i = 0; i < 45; ++i) {
      const std::string file = "Bild " + std::to_string(i) + " #\xC3\xA4.jpg";
      images.push_back(Image(file));
      WriteFileBytes(out / ("images/" + file), "jpg");
      WriteFileBytes(out / ("images/thumbs/" + file), "jpg");
    }
    gallery::GalleryPaths paths{out.path() + "/", kDesignsDir, name};
    GalleryState state;
    DesignSettings design;
    TwkTagEditor tagList;
    XTool tool;
    CFileWizard wizard;
    gallery::WriteGallery(state, design, tagList, images, paths, tool, wizard);
    ASSERT_GE(state.PageCount, 2);

    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out.path())) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".html" && ext != ".css") continue;
      const std::string text = ReadFileBytes(entry.path().string());
      const auto& pattern = ext == ".html" ? reference : cssUrl;
      for (std::sregex_iterator m(text.begin(), text.end(), pattern), end; m != end; ++m) {
        const std::string target = Percent((*m)[1].str());
        if (target.rfind("data:", 0) == 0) continue;
        EXPECT_TRUE(fs::is_regular_file(entry.path().parent_path() / target))
            << entry.path().filename() << " -> " << target;
        ++checked;
      }
    }
    EXPECT_GT(checked, 20);
  }
}

}  // namespace
