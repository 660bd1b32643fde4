#include "gallery/GalleryExport.h"

#include <algorithm>
#include <climits>
#include <sstream>

#include "common/CFileWizard.h"
#include "common/XTool.h"
#include "gallery/GalleryRenderer.h"
#include "gallery/TextFile.h"
#include "gallery/WebText.h"
#include "platform/win/CodePage.h"
#include "platform/win/FolderHandle.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinShell.h"

namespace gallery {

namespace {
int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Parses the template for the current page window and writes it as
// pageName in the output folder, and as index.html as well when asked.
void WritePage(GalleryState& state, GalleryRenderer& renderer, const win::FolderHandle& output,
               const std::string& pageName, bool alsoIndex) {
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
  WriteWholeFile(output, pageName, bytes);
  if (alsoIndex) WriteWholeFile(output, "index.html", bytes);
}

void WriteGalleryXmlInto(const win::FolderHandle& folder, const std::string& name,
                         const GalleryImageList& images, int64_t count) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<images>\r\n";
  const int64_t end = std::min<int64_t>(count, static_cast<int64_t>(images.size()));
  for (int64_t i = 0; i < end; ++i) {
    const TwkImg::ImgDescriptor& e = *images[static_cast<std::size_t>(i)];
    xml += "<img src=\"" + EscapeMarkup(UrlPathEncode(e.ThumbUrl)) + "\" href=\"" +
           EscapeMarkup(UrlPathEncode(e.ImageUrl)) + "\" alt=\"" + EscapeMarkup(e.ImageName) +
           "\" class=\"Thumb\" />\r\n";
  }
  xml += "</images>\r\n";
  WriteWholeFile(folder, name, win::EncodeText(xml, win::TextEncoding::Latin1));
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

  // Every file goes into the real output folder: the batch has replaced a
  // link at its name by a real folder, and the export follows none (nor
  // removes one: it deletes nothing).
  const win::FolderHandle output = win::FolderHandle::Open(paths.OutputDir, win::Reach::kExisting);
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
    WritePage(state, renderer, output, "galerie_" + std::to_string(n) + ".html", n == 1);
    state.PageStart = state.PageEnd;
  }

  const std::string designDir = win::PathJoin(paths.DesignsDir, paths.DesignName);
  fileWizard.CopyDir(output.Sub("styles", win::Reach::kExisting),
                     win::PathJoin(designDir, "styles"), false, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
  const std::string movies = win::PathJoin(designDir, "movies");
  if (win::DirectoryExists(movies)) {
    fileWizard.CopyDir(output, movies, false, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  WriteGalleryXmlInto(output, "gallery.xml", images, state.PageEnd);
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
  const win::PathParts parts = win::SplitPath(path);
  WriteGalleryXmlInto(win::FolderHandle::Open(parts.folder, win::Reach::kExisting), parts.name,
                      images, count);
}

}  // namespace gallery
