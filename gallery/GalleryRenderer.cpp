/*
 * Builds the HTML that the template parser inserts after each page tag it recognises. The parser
 * calls the lambda from Callback for every tag. RenderGalleryTag lowercases the tag name and the
 * id value, picks one Make method, and returns a pointer to the GalleryState member that method
 * has just rebuilt. The Make methods read the current page window (PageStart, PageEnd), PageCount
 * and GalleryDir from the shared state, so the export has to set these before each Parse. Every
 * Make method overwrites only its own member.
 */
#include "gallery/GalleryRenderer.h"

#include <algorithm>

#include "common/XTool.h"
#include "gallery/WebText.h"
#include "platform/win/FolderHandle.h"
#include "platform/win/WinFiles.h"

namespace gallery {

namespace {
// A URL as the value of a double-quoted attribute.
std::string UrlAttr(const std::string& url) { return EscapeMarkup(UrlPathEncode(url)); }
}  // namespace

GalleryRenderer::GalleryRenderer(GalleryState& state, const DesignSettings& design,
                                 const GalleryImageList& images, const XTool& tool)
    : state_(state), design_(design), images_(images), tool_(tool) {}

// Attributes are checked in order. The first id whose value forms a known pair with the tag name
// decides the result; an id that pairs with nothing lets the scan go on. The pointer stays valid
// as long as the state does, but the next render of the same tag overwrites the text behind it.
const std::string* GalleryRenderer::RenderGalleryTag(const TwkTag* tag) {
  if (!tag || tag->Kind == tkClosing) return nullptr;
  const std::string name = win::AsciiLower(tag->Name);
  if (name != "img" && name != "div" && name != "panel" && name != "text") return nullptr;
  for (const auto& attrib : tag->Attribs) {
    if (win::AsciiLower(attrib->Name) != "id") continue;
    const std::string id = win::AsciiLower(attrib->Value);
    if (name == "img" && id == "imgbig") {
      MakeBigImageHtml();
      return &state_.BigImageHtml;
    }
    if (name == "div" && id == "divgalleryheader") {
      MakeHeaderHtml();
      return &state_.HeaderHtml;
    }
    if (name == "div" && id == "divgallerytext") {
      MakeTextHtml();
      return &state_.GalleryTextHtml;
    }
    if (name == "div" && id == "divgallerymenu") {
      MakePageMenuHtml();
      return &state_.PageMenuHtml;
    }
    if (name == "panel" && id == "pnlthumbs") {
      MakeThumbPanelHtml();
      return &state_.ThumbPanelHtml;
    }
    if (name == "text" && id == "txtpagetitle") {
      state_.PageTitleHtml = "<title>" + state_.GalleryTitle + "</title>";
      return &state_.PageTitleHtml;
    }
  }
  return nullptr;
}

// Returns a copy, so the parser never holds a reference into a state member that a later tag may
// rebuild.
std::string GalleryRenderer::GalleryTagCallback(const TwkTag* tag) {
  const std::string* text = RenderGalleryTag(tag);
  return text ? *text : std::string();
}

// The lambda holds this, so it may only be called while the renderer exists.
TagCallback GalleryRenderer::Callback() {
  return [this](const TwkTag* tag) { return GalleryTagCallback(tag); };
}

// The big image is the first image of the page window. When PageStart is negative or past the list
// (for example PageStart 12 with 12 images), src and alt are left empty.
void GalleryRenderer::MakeBigImageHtml() {
  std::string url;
  std::string name;
  const auto start = state_.PageStart;
  if (start >= 0 && static_cast<std::size_t>(start) < images_.size()) {
    url = UrlAttr(images_[start]->ImageUrl);
    name = EscapeMarkup(images_[start]->ImageName);
  }
  state_.BigImageHtml = design_.OpenBigImg + "<img id=\"bigImg\" name=\"bigImg\" src=\"" + url +
                        "\" alt=\"" + name + "\" />" + design_.CloseBigImg;
}

void GalleryRenderer::MakeHeaderHtml() {
  state_.HeaderHtml = design_.OpenGalleryHeader + tool_.TextToHtml(state_.GalleryTitle) +
                      design_.CloseGalleryHeader;
}

void GalleryRenderer::MakeTextHtml() {
  state_.GalleryTextHtml =
      design_.OpenGalleryText + tool_.TextToHtml(state_.GalleryBodyText) + design_.CloseGalleryText;
}

// One link per page from 1 to PageCount, each wrapped in the design's menu pieces. The link names
// follow the "galerie_<n>.html" names the export writes. A PageCount of 0 gives an empty menu.
void GalleryRenderer::MakePageMenuHtml() {
  std::string menu;
  for (int32_t n = 1; n <= state_.PageCount; ++n) {
    const std::string number = std::to_string(n);
    menu += design_.OpenGalleryMenu + "<a href=\"galerie_" + number + ".html\">Seite " + number +
            "</a><br />" + design_.CloseGalleryMenu;
  }
  state_.PageMenuHtml = menu;
}

void GalleryRenderer::MakeThumbPanelHtml() {
  if (!win::DirectoryExists(state_.GalleryDir)) return;
  // ImagesDir is only set once GalleryDir has been found to exist.
  state_.ImagesDir = state_.GalleryDir + "images/";
  // Made inside the real gallery folder only, never through a link.
  win::FolderHandle::Open(state_.GalleryDir, win::Reach::kExisting)
      .Sub("images", win::Reach::kMakeMissing);

  std::string panel;
  const int64_t count = static_cast<int64_t>(images_.size());
  // The window is clamped to the list. For example, PageStart 8 and PageEnd 12 with 10 images
  // render i = 8 and 9.
  const int64_t end = std::min<int64_t>(count, state_.PageEnd);
  const int64_t cols = design_.GalleryCols;
  for (int64_t i = std::max<int64_t>(0, state_.PageStart); i < end; ++i) {
    const TwkImg::ImgDescriptor& e = *images_[static_cast<std::size_t>(i)];
    const std::string imageUrl = UrlAttr(e.ImageUrl);
    // OpenThumbRow comes before every thumbnail, but CloseThumbRow only follows every cols-th one,
    // counted by the absolute index i. With 3 columns, a row closes after i = 2, 5, 8 and so on.
    panel += design_.OpenThumbRow;
    panel += design_.OpenThumb;
    // ThumbAnker supplies the start of the link element. The href to the full image and the
    // closing ">" are appended to it.
    if (!design_.ThumbAnker.empty()) panel += design_.ThumbAnker + " href=\"" + imageUrl + "\">";
    panel += "<img src=\"" + UrlAttr(e.ThumbUrl) + "\" alt=\"" + EscapeMarkup(e.ImageName) +
             "\" class=\"Thumb\" ";
    if (!design_.ThumbScript.empty()) {
      // The URL is a script string inside a double-quoted attribute.
      panel += design_.ThumbScript + "=\"MM_swapImage('bigImg','','" +
               EscapeMarkup(EscapeJsString(UrlPathEncode(e.ImageUrl))) + "',0);\"";
    }
    // The img element is closed only after the optional script attribute has been added.
    panel += "/>";
    if (!design_.ThumbAnker.empty()) panel += "</a>";
    panel += design_.CloseThumb;
    // No columns means no row ends (and no division by zero).
    if (cols != 0 && (i + 1) % cols == 0) panel += design_.CloseThumbRow;
  }
  state_.ThumbPanelHtml = panel;
}

}  // namespace gallery
