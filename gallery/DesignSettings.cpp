/*
 * LoadTemplate reads a design's html_tags.txt into the tag list, then ApplyTemplateSettings
 * lower-cases each item's name and routes it through ApplyOne onto DesignSettings;
 * FillTemplateList only lists the design folders.
 */
#include "gallery/DesignSettings.h"

#include "common/CFileWizard.h"
#include "common/XTool.h"
#include "gallery/TagFile.h"
#include "platform/win/WinFiles.h"

namespace gallery {

namespace {
// Sets the member the key names; false for an unknown key.
bool ApplyOne(const std::string& key, const std::string& value, DesignSettings& s,
              const XTool& tool) {
  // The second argument to tool.ToInt differs from the struct's own default for imgsize,
  // galleryrows and gallerycols, which are 0 there.
  if (key == "thumbsize") {
    s.ThumbSize = tool.ToInt(value, 180);
  } else if (key == "imgsize") {
    s.DesignImageSize = tool.ToInt(value, 450);
  } else if (key == "fixsize") {
    // Nothing here sets the flag back to false, so once a loaded design set it, it stays set in
    // that struct.
    if (value == "1") s.DesignSizeFixed = true;
  } else if (key == "description") {
    s.DesignDescription = value;
  } else if (key == "galleryrows") {
    s.GalleryRows = tool.ToInt(value, 2);
  } else if (key == "gallerycols") {
    s.GalleryCols = tool.ToInt(value, 4);
  } else {
    struct TextKey {
      const char* key;
      std::string DesignSettings::*member;
    };
    // Pointers to members map each remaining key onto its string; for example, "thumbscript"
    // writes s.ThumbScript.
    static const TextKey kTextKeys[] = {
        {"openbigimg", &DesignSettings::OpenBigImg},
        {"closebigimg", &DesignSettings::CloseBigImg},
        {"openthumb", &DesignSettings::OpenThumb},
        {"closethumb", &DesignSettings::CloseThumb},
        {"openthumbrow", &DesignSettings::OpenThumbRow},
        {"closethumbrow", &DesignSettings::CloseThumbRow},
        {"opengalleryheader", &DesignSettings::OpenGalleryHeader},
        {"closegalleryheader", &DesignSettings::CloseGalleryHeader},
        {"opengallerytext", &DesignSettings::OpenGalleryText},
        {"closegallerytext", &DesignSettings::CloseGalleryText},
        {"opengallerymenu", &DesignSettings::OpenGalleryMenu},
        {"closegallerymenu", &DesignSettings::CloseGalleryMenu},
        {"thumbanker", &DesignSettings::ThumbAnker},
        {"thumbscript", &DesignSettings::ThumbScript},
    };
    for (const auto& k : kTextKeys) {
      if (key == k.key) {
        s.*k.member = value;
        return true;
      }
    }
    // ApplyTemplateSettings ignores this result, so an unknown key is simply skipped.
    return false;
  }
  return true;
}
}  // namespace

bool FillTemplateList(const std::string& designsDir, std::vector<std::string>& designNames,
                      CFileWizard& fileWizard) {
  if (!win::DirectoryExists(designsDir)) return false;
  fileWizard.ListSubDirs(designNames, designsDir);
  return true;
}

void LoadTemplate(const std::string& folder, const std::string& name, TwkTagEditor& tagList,
                  DesignSettings& settings, std::string& templateFile, const XTool& tool) {
  const std::string designDir = win::PathJoin(folder, name);
  const std::string settingsPath = win::PathJoin(designDir, "html_tags.txt");
  // Returning before Clear() leaves tagList, settings and templateFile exactly as they were.
  if (!win::FileExists(settingsPath)) return;
  tagList.Clear();
  LoadTagFile(tagList, settingsPath);
  ApplyTemplateSettings(*tagList.GetList(nullptr), settings, tool);
  const std::string templatePath = win::PathJoin(designDir, "template.html");
  // Without template.html, templateFile keeps its earlier value.
  if (win::FileExists(templatePath)) templateFile = templatePath;
}

void ApplyTemplateSettings(const TwkTagEditor::ItemList& items, DesignSettings& settings,
                           const XTool& tool) {
  // Only these three are reset. For example, if design A sets thumbsize 200 and design B has no
  // thumbsize, B keeps 200.
  settings.ThumbAnker.clear();
  settings.ThumbScript.clear();
  settings.DesignDescription.clear();
  for (const auto& item : items) {
    if (item->Name.empty()) continue;
    // Lower-casing makes "ThumbSize" and "THUMBSIZE" both match, and a later item overwrites an
    // earlier one.
    ApplyOne(win::AsciiLower(item->Name), item->Value, settings, tool);
  }
}

}  // namespace gallery
