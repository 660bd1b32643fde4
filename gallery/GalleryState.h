// What the gallery writer keeps between pages and exports: the heading and
// text the user edits, the paging of the current export, the HTML last made
// for each page tag, and the long-lived template parser. The main window owns
// one of these.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ImgDescriptor.h"
#include "gallery/TwkParser.h"

// The images of the last batch run in file-list order: the main window's
// GalleryImages. Their texts are raw (the web-safe file name and the URLs
// "images/thumbs/" + name and "images/" + name); the writer escapes them.
using GalleryImageList = std::vector<std::unique_ptr<TwkImg::ImgDescriptor>>;

struct GalleryState {
  std::string GalleryTitle = "Fotogalerie";
  std::string GalleryBodyText;

  // The page being written shows images PageStart <= i < PageEnd.
  int32_t PageStart = 0;
  int32_t PageEnd = 0;
  int32_t ImagesPerPage = 0;  // GalleryRows x GalleryCols
  int32_t PageCount = 0;

  std::string GalleryDir;    // the output folder, with its closing "/"
  std::string ImagesDir;     // GalleryDir + "images/"
  std::string TemplateFile;  // the template read for every page

  // The HTML last generated for each page tag.
  std::string PageTitleHtml;
  std::string HeaderHtml;
  std::string GalleryTextHtml;
  std::string BigImageHtml;
  std::string ThumbPanelHtml;
  std::string PageMenuHtml;

  TwkParser Parser;  // holds the last page's text and tags after an export
};
