// The gallery export: writes the web gallery of the last batch run into the
// output folder. For each page of GalleryRows x GalleryCols thumbnails the
// design's template is read anew and parsed with the page tags, and written
// as "galerie_<n>.html" (page 1 also as index.html) in the template's own
// encoding (UTF-8 or code page 1252). Then the design's styles/ folder is
// copied to <output>/styles, the entries of its movies/ folder (when it has
// one) into the output folder itself, and gallery.xml is written in
// ISO-8859-1. Characters an encoding lacks become "&#N;".
//
// Failures are the class library's file errors and end the export where
// they happen, keeping what was written before: vcl::EFOpenError for a
// template that cannot be read, vcl::EFCreateError for a page or gallery.xml
// that cannot be written. Failed copies are not reported.
//
// Every file is written relative to an opened handle of the output folder
// and renamed over its name: a symlink at the output folder's own name or at
// "styles" is not followed (nothing is written through it), and a symlink at
// a page's, gallery.xml's or a copy's name is replaced by the file, its
// target left as it is. A read-only file at such a name stays and fails.
#pragma once

#include <string>

#include "gallery/DesignSettings.h"
#include "gallery/GalleryState.h"
#include "gallery/TwkTagEditor.h"

class CFileWizard;
class XTool;

namespace gallery {

// Where the export reads and writes; folders end in "/" or are joined.
struct GalleryPaths {
  std::string OutputDir;   // the batch's output folder
  std::string DesignsDir;  // the program's designs folder
  std::string DesignName;  // the current design's folder name
};

// Writes pages, index.html, styles, movies and gallery.xml and returns the
// path of index.html (which exists only when there was at least one image).
// When tagList is empty or state.TemplateFile is empty, the current design is
// loaded first (LoadTemplate). With fewer than one image per page (rows or
// columns 0 or negative) all images go on one page. Throws as described
// above.
std::string WriteGallery(GalleryState& state, DesignSettings& design, TwkTagEditor& tagList,
                         const GalleryImageList& images, const GalleryPaths& paths,
                         const XTool& tool, CFileWizard& fileWizard);

// WriteGallery, then opens index.html with the user's program (the result
// of the opening is not looked at). This is the whole "Export Html" action.
void ExportHtml(GalleryState& state, DesignSettings& design, TwkTagEditor& tagList,
                const GalleryImageList& images, const GalleryPaths& paths, const XTool& tool,
                CFileWizard& fileWizard);

// Writes gallery.xml listing the first `count` images (fewer when the list is
// shorter); replaces an existing file. The folder part of path is reached
// like the output folder above. Throws vcl::EFCreateError.
void WriteGalleryXml(const std::string& path, const GalleryImageList& images, int64_t count);

}  // namespace gallery
