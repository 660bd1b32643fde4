#include "gallery/GalleryExport.h"

#include <algorithm>
#include <climits>
#include <sstream>

#include "app/tools/CFileWizard.h"
#include "app/tools/XTool.h"
#include "gallery/GalleryRenderer.h"
#include "gallery/TextFile.h"
#include "gallery/WebText.h"
#include "platform/win/CodePage.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinShell.h"

namespace gallery {

namespace {
int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Parses the template for the current page window and writes it to path,
// and to index.html as well for the first page.
void WritePage(GalleryState& state, GalleryRenderer& renderer, const std::string& pagePath,
               const std::string& indexPath) {
  // The file is read completely before the parser sees it: a read that fails
  // must stop the export instead of leaving the previous page's text in the
  // parser to be written again.
  win::TextEncoding encoding = win::TextEncoding::Utf8;
  const std::string templateBytes = ReadWholeFile(state.TemplateFile);
  std::istringstream templateText(win::DecodeText(templateBytes, &encoding));
  state.Parser.LoadFromStream(templateText);
  state.Parser.SetCallback(renderer.Callback());
  state.Parser.Parse();

  std::ostringstream page;
  state.Parser.SaveToStream(page);
  // A UTF-8 template's byte-order mark goes to the page as well: for a page
  // without a charset of its own it is what tells the browser the encoding.
  static const std::string kUtf8Mark = "\xEF\xBB\xBF";
  const bool marked = encoding == win::TextEncoding::Utf8 && templateBytes.starts_with(kUtf8Mark);
  const std::string bytes =
      (marked ? kUtf8Mark : std::string()) + win::EncodeText(page.str(), encoding);
  WriteWholeFile(pagePath, bytes);
  if (!indexPath.empty()) WriteWholeFile(indexPath, bytes);
}
}  // namespace

std::string WriteGallery(GalleryState& state, DesignSettings& design, TwkTagEditor& tagList,
                         const GalleryImageList& images, const GalleryPaths& paths,
                         const XTool& tool, CFileWizard& fileWizard) {
  state.PageStart = 0;
  state.PageEnd = 0;
  if (tagList.Items.empty() || state.TemplateFile.empty()) {
    LoadTemplate(paths.DesignsDir, paths.DesignName, tagList, design, state.TemplateFile, tool);
  }

  const std::string indexPath = win::PathJoin(paths.OutputDir, "index.html");
  state.GalleryDir = tool.ExtractDrivePath(indexPath);

  const int64_t count = std::min<int64_t>(static_cast<int64_t>(images.size()), INT32_MAX);
  const int64_t perPage = static_cast<int64_t>(design.GalleryRows) * design.GalleryCols;
  state.ImagesPerPage = ClampToInt32(perPage);
  // Fewer than one image per page would never reach the end of the list:
  // such a design gets all images on one page.
  int64_t step = state.ImagesPerPage;
  if (step >= 1) {
    state.PageCount = ClampToInt32(count / step + (count % step ? 1 : 0));
  } else {
    step = std::max<int64_t>(count, 1);
    state.PageCount = count > 0 ? 1 : 0;
  }

  GalleryRenderer renderer(state, design, images, tool);
  for (int64_t n = 1; state.PageEnd < count; ++n) {
    state.PageEnd = ClampToInt32(state.PageEnd + step);
    const std::string pagePath =
        win::PathJoin(paths.OutputDir, "galerie_" + std::to_string(n) + ".html");
    WritePage(state, renderer, pagePath, n == 1 ? indexPath : std::string());
    state.PageStart = state.PageEnd;
  }

  const std::string designDir = win::PathJoin(paths.DesignsDir, paths.DesignName);
  fileWizard.CopyDir(win::PathJoin(paths.OutputDir, "styles"), win::PathJoin(designDir, "styles"),
                     false, nullptr, nullptr, nullptr, nullptr, nullptr);
  const std::string movies = win::PathJoin(designDir, "movies");
  if (win::DirectoryExists(movies)) {
    fileWizard.CopyDir(paths.OutputDir, movies, false, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  WriteGalleryXml(win::PathJoin(paths.OutputDir, "gallery.xml"), images, state.PageEnd);
  return indexPath;
}

void ExportHtml(GalleryState& state, DesignSettings& design, TwkTagEditor& tagList,
                const GalleryImageList& images, const GalleryPaths& paths, const XTool& tool,
                CFileWizard& fileWizard) {
  const std::string indexPath =
      WriteGallery(state, design, tagList, images, paths, tool, fileWizard);
  win::ShellOpen(indexPath);
}

void WriteGalleryXml(const std::string& path, const GalleryImageList& images, int64_t count) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<images>\r\n";
  const int64_t end = std::min<int64_t>(count, static_cast<int64_t>(images.size()));
  for (int64_t i = 0; i < end; ++i) {
    const TwkImg::ImgDescriptor& e = *images[static_cast<std::size_t>(i)];
    xml += "<img src=\"" + EscapeMarkup(UrlPathEncode(e.ThumbUrl)) + "\" href=\"" +
           EscapeMarkup(UrlPathEncode(e.ImageUrl)) + "\" alt=\"" + EscapeMarkup(e.ImageName) +
           "\" class=\"Thumb\" />\r\n";
  }
  xml += "</images>\r\n";
  WriteWholeFile(path, win::EncodeText(xml, win::TextEncoding::Latin1));
}

}  // namespace gallery
