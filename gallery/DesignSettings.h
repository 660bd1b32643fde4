// Designs: one folder per design in the designs folder, holding
// html_tags.txt (its settings), template.html, preview.jpg, styles/ and
// optionally movies/. This module lists the designs, loads one into the
// settings list and applies the list to DesignSettings, the twenty values
// the batch, the page rendering, the export and the options dialog read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gallery/TwkTagEditor.h"

class CFileWizard;
class XTool;

struct DesignSettings {
  int32_t ThumbSize = 180;       // thumbsize: longer thumbnail edge in pixels
  int32_t DesignImageSize = 0;   // imgsize: 0 means no size check
  bool DesignSizeFixed = false;  // fixsize "1": the options dialog fixes both sizes
  std::string DesignDescription;
  int32_t GalleryRows = 0;
  int32_t GalleryCols = 0;
  std::string OpenBigImg;
  std::string CloseBigImg;
  std::string OpenThumb;
  std::string CloseThumb;
  std::string OpenThumbRow;
  std::string CloseThumbRow;
  std::string OpenGalleryHeader;
  std::string CloseGalleryHeader;
  std::string OpenGalleryText;
  std::string CloseGalleryText;
  std::string OpenGalleryMenu;
  std::string CloseGalleryMenu;
  std::string ThumbAnker;   // start of the link around each thumbnail, up to its href
  std::string ThumbScript;  // event attribute on each thumbnail that swaps the big image
};

namespace gallery {

// Appends the sub-folder names of designsDir to designNames (not emptied
// first), in the sorted order of the folder listing. False, and the list
// unchanged, when designsDir is not an existing folder.
bool FillTemplateList(const std::string& designsDir, std::vector<std::string>& designNames,
                      CFileWizard& fileWizard);

// Loads design `name` from `folder`: when folder/name/html_tags.txt exists,
// empties tagList, reads the file into it and applies it to settings; then,
// when folder/name/template.html exists, templateFile becomes its path.
// Without html_tags.txt nothing at all changes. A settings file that exists
// but cannot be opened raises vcl::EFOpenError after the list was emptied.
void LoadTemplate(const std::string& folder, const std::string& name, TwkTagEditor& tagList,
                  DesignSettings& settings, std::string& templateFile, const XTool& tool);

// Empties ThumbAnker, ThumbScript and DesignDescription, then sets each
// member whose key (the item's name, lower-cased) an item names, in list
// order, so the last of duplicated keys wins; unknown names are ignored.
// fixsize only ever sets DesignSizeFixed, and only for the value "1".
void ApplyTemplateSettings(const TwkTagEditor::ItemList& items, DesignSettings& settings,
                           const XTool& tool);

}  // namespace gallery
