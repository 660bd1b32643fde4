// The page tags of a design template and the HTML made for them. While the
// export parses the template for one page, the parser hands every tag to
// GalleryTagCallback; the text returned lands right after the tag:
//
//   <!--TwkImg id="imgBig" ... -->            the page's big image
//   <!--TwkDiv id="divGalleryHeader" ... -->  the gallery heading
//   <!--TwkDiv id="divGalleryText" ... -->    the gallery text
//   <!--TwkDiv id="divGalleryMenu" ... -->    links to every page
//   <!--TwkPanel id="pnlThumbs" ... -->       the page's thumbnails
//   <!--TwkText id="txtPageTitle" ... -->     the <title> element
//
// Tag names and id values match in any letter case; closing tags and other
// tags get nothing. Each text is kept in its GalleryState member until the
// tag is rendered again. File names from the image list are escaped for
// the place they go (URL path, attribute, script string).
#pragma once

#include <string>

#include "gallery/DesignSettings.h"
#include "gallery/GalleryState.h"
#include "gallery/TwkParser.h"

class XTool;

namespace gallery {

class GalleryRenderer {
 public:
  // Everything given must outlive the renderer.
  GalleryRenderer(GalleryState& state, const DesignSettings& design, const GalleryImageList& images,
                  const XTool& tool);

  // The state member rebuilt for the tag, or null when the tag gets nothing.
  const std::string* RenderGalleryTag(const TwkTag* tag);

  // The text to insert after the tag: RenderGalleryTag's text or "".
  std::string GalleryTagCallback(const TwkTag* tag);

  // A TagCallback bound to this renderer.
  TagCallback Callback();

  void MakeBigImageHtml();
  void MakeHeaderHtml();
  void MakeTextHtml();
  void MakePageMenuHtml();
  // Does nothing (the panel keeps its last text) when GalleryDir is not an
  // existing folder; creates GalleryDir/images when missing.
  void MakeThumbPanelHtml();

 private:
  GalleryState& state_;
  const DesignSettings& design_;
  const GalleryImageList& images_;
  const XTool& tool_;
};

}  // namespace gallery
