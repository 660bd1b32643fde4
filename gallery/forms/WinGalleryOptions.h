// TFGalleryOptions: the dialog for the gallery heading, the gallery text and
// the design. Choosing a design in its list applies that design at once;
// the main window takes the texts and the chosen design when the dialog
// closes. The dialog keeps its controls between showings, and
// LastTemplateIndex remembers the list index last shown, so showing it
// again with the same selection neither reloads the design nor the preview.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

// What the dialog needs of the main window, bound by the main window.
struct GalleryOptionsHost {
  // The designs folder (ending in "/").
  std::function<std::string()> DesignsDir;
  // Loads and applies the design `name` of `folder`.
  std::function<void(const std::string& folder, const std::string& name)> LoadTemplate;
  // The description of the design applied last.
  std::function<std::string()> DesignDescription;
};

class TFGalleryOptions : public vcl::TForm {
 public:
  explicit TFGalleryOptions(vcl::TComponent* owner);
  ~TFGalleryOptions() override;

  vcl::TMemo* GalleryText;
  vcl::TButton* BtnOk;
  vcl::TMemo* GalleryHeader;
  vcl::TButton* BtnCancel;
  vcl::TListBox* Templates;
  vcl::TLabel* CapHeader;
  vcl::TLabel* CapGalText;
  vcl::TLabel* CapTemplates;
  vcl::TLabel* CapWinHeader;
  vcl::TShape* Bevel1;
  vcl::TLabel* CapDesc;
  vcl::TImage* ImgPreview;
  vcl::TLabel* CapGalDesc;
  vcl::TLabel* CapNote;

  GalleryOptionsHost Host;

  // Show event: runs TemplatesClick.
  void FormShow(vcl::TObject* sender);
  // Shows (and applies) the selected design unless its index is the one
  // shown last.
  void TemplatesClick(vcl::TObject* sender);
  // Applies the design at list index i and shows its preview.jpg (at its
  // own size; none when the design has none) and description. An index
  // outside the list does nothing. A preview that cannot be read raises
  // the picture's error (vcl::EFOpenError or vcl::EInvalidGraphic).
  void ShowTemplate(int32_t i);
};

extern TFGalleryOptions* FGalleryOptions;
// The list index for which a design was last shown; -2 at start.
extern int32_t LastTemplateIndex;
