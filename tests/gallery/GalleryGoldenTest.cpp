// Golden folders: tests/gallery/golden/<case>/ holds the input of one export
// and the pages and gallery.xml it must write, byte for byte.
//   design.txt   the name of a shipped design, or absent when the case has
//                its own design/ folder
//   images.txt   one web-safe file name per line (UTF-8)
//   title.txt, text.txt   the gallery heading and text (optional, exact bytes)
//   expected/    every .html and .xml file the export writes
// PELLUMBRA_REGEN_GOLDEN=1 rewrites expected/ from the current output; review
// the diff before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/CFileWizard.h"
#include "common/XTool.h"
#include "gallery/GalleryExport.h"
#include "tests/gallery/GalleryTestImages.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kGoldenDir = fs::path(PELLUMBRA_GALLERY_TEST_DIR) / "golden";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// The .html and .xml files directly in a folder.
std::set<std::string> WrittenFiles(const fs::path& folder) {
  std::set<std::string> names;
  if (!fs::is_directory(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".html" || ext == ".xml")) {
      names.insert(entry.path().filename().string());
    }
  }
  return names;
}

void RunCase(const fs::path& caseDir) {
  const std::string label = caseDir.filename().string();
  SCOPED_TRACE(label);
  TempDir out;
  fs::create_directories(out / "gallery/images/thumbs");
  fs::create_directories(out / "gallery/styles");

  gallery::GalleryPaths paths;
  paths.OutputDir = out / "gallery/";
  const std::string shipped = Trimmed(ReadFileBytes((caseDir / "design.txt").string()));
  if (shipped.empty()) {
    paths.DesignsDir = caseDir.string() + "/";
    paths.DesignName = "design";
  } else {
    paths.DesignsDir = std::string(PELLUMBRA_DESIGNS_DIR) + "/";
    paths.DesignName = shipped;
  }

  GalleryState state;
  if (fs::exists(caseDir / "title.txt"))
    state.GalleryTitle = ReadFileBytes((caseDir / "title.txt").string());
  state.GalleryBodyText = ReadFileBytes((caseDir / "text.txt").string());
  GalleryImageList images;
  for (const auto& name : Lines(ReadFileBytes((caseDir / "images.txt").string()))) {
    images.push_back(Image(name));
  }
  DesignSettings design;
  TwkTagEditor tagList;
  XTool tool;
  CFileWizard wizard;
  gallery::WriteGallery(state, design, tagList, images, paths, tool, wizard);

  const fs::path written = out / "gallery";
  const fs::path expected = caseDir / "expected";
  const char* regen = std::getenv("PELLUMBRA_REGEN_GOLDEN");
  if (regen && std::string(regen) == "1") {
    for (const auto& name : WrittenFiles(expected)) fs::remove(expected / name);
    fs::create_directories(expected);
    for (const auto& name : WrittenFiles(written)) {
      ASSERT_TRUE(
          WriteFileBytes((expected / name).string(), ReadFileBytes((written / name).string())));
    }
    return;
  }
  EXPECT_EQ(WrittenFiles(written), WrittenFiles(expected));
  for (const auto& name : WrittenFiles(expected)) {
    EXPECT_EQ(ReadFileBytes((written / name).string()), ReadFileBytes((expected / name).string()))
        << name << " differs; PELLUMBRA_REGEN_GOLDEN=1 rewrites the golden files";
  }
}

TEST(GalleryGoldenTest, ExportsMatchTheGoldenFolders) {
  ASSERT_TRUE(fs::is_directory(kGoldenDir));
  std::vector<fs::path> cases;
  for (const auto& entry : fs::directory_iterator(kGoldenDir)) {
    if (entry.is_directory()) cases.push_back(entry.path());
  }
  std::sort(cases.begin(), cases.end());
  ASSERT_GE(cases.size(), 5u);
  for (const auto& c : cases) RunCase(c);
}

}  // namespace
