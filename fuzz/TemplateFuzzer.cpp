// The template engine on any text, through the design loading path: the
// input is a design's html_tags.txt, loaded and applied to the design
// settings; the settings list is saved as another design's html_tags.txt and
// loaded again, and the items and the settings must come back equal. Then
// the input is rendered as a page template with the loaded design.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/XTool.h"
#include "fuzz/FuzzTempDir.h"
#include "gallery/DesignSettings.h"
#include "gallery/GalleryRenderer.h"
#include "gallery/GalleryState.h"
#include "gallery/TagFile.h"
#include "gallery/TwkParser.h"
#include "gallery/TwkTagEditor.h"

namespace {

bool SameItems(const TwkTagEditor& a, const TwkTagEditor& b) {
  if (a.Items.size() != b.Items.size()) return false;
  for (std::size_t i = 0; i < a.Items.size(); ++i) {
    if (a.Items[i]->Name != b.Items[i]->Name || a.Items[i]->Value != b.Items[i]->Value)
      return false;
  }
  return true;
}

bool SameSettings(const DesignSettings& a, const DesignSettings& b) {
  return a.ThumbSize == b.ThumbSize && a.DesignImageSize == b.DesignImageSize &&
         a.DesignSizeFixed == b.DesignSizeFixed && a.DesignDescription == b.DesignDescription &&
         a.GalleryRows == b.GalleryRows && a.GalleryCols == b.GalleryCols &&
         a.OpenBigImg == b.OpenBigImg && a.CloseBigImg == b.CloseBigImg &&
         a.OpenThumb == b.OpenThumb && a.CloseThumb == b.CloseThumb &&
         a.OpenThumbRow == b.OpenThumbRow && a.CloseThumbRow == b.CloseThumbRow &&
         a.OpenGalleryHeader == b.OpenGalleryHeader &&
         a.CloseGalleryHeader == b.CloseGalleryHeader && a.OpenGalleryText == b.OpenGalleryText &&
         a.CloseGalleryText == b.CloseGalleryText && a.OpenGalleryMenu == b.OpenGalleryMenu &&
         a.CloseGalleryMenu == b.CloseGalleryMenu && a.ThumbAnker == b.ThumbAnker &&
         a.ThumbScript == b.ThumbScript;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool folders = [] {
    std::filesystem::create_directories(fuzz::TempFolder() + "/given");
    std::filesystem::create_directories(fuzz::TempFolder() + "/saved");
    return true;
  }();
  (void)folders;
  const std::string designs = fuzz::TempFolder() + "/";
  fuzz::WriteTempFile("given/html_tags.txt", data, size);

  XTool tool;
  TwkTagEditor read;
  DesignSettings design;
  std::string templateFile;
  gallery::LoadTemplate(designs, "given", read, design, templateFile, tool);

  gallery::SaveTagFile(read, designs + "saved/html_tags.txt");
  TwkTagEditor reread;
  DesignSettings redesign;
  gallery::LoadTemplate(designs, "saved", reread, redesign, templateFile, tool);
  if (!SameItems(read, reread) || !SameSettings(design, redesign)) std::abort();

  GalleryState state;  // no gallery folder: the thumbnail panel writes nothing
  state.PageEnd = 4;
  state.PageCount = 3;
  GalleryImageList images;
  gallery::GalleryRenderer renderer(state, design, images, tool);
  state.Parser.SetCallback(renderer.Callback());
  state.Parser.Source.assign(reinterpret_cast<const char*>(data), size);
  state.Parser.Parse();
  return 0;
}
