/*
 * Builds the gallery settings dialog in code. Whenever the design selection changes, it asks the
 * Host callbacks to apply the chosen design, then shows that design's preview picture and
 * description. The global LastTemplateIndex filters out clicks and showings that leave the
 * selection unchanged.
 */
#include "gallery/forms/WinGalleryOptions.h"

#include "platform/vcl/graphics/Graphics.h"
#include "platform/vcl/graphics/Jpeg.h"
#include "platform/win/WinFiles.h"

TFGalleryOptions* FGalleryOptions = nullptr;
// -2 differs from every ItemIndex, including -1 for no selection, so the first TemplatesClick
// always reaches ShowTemplate.
int32_t LastTemplateIndex = -2;

namespace {
// The preview's top-left corner stays here; ShowTemplate only changes its size.
constexpr int kPreviewLeft = 160;
constexpr int kPreviewTop = 336;
}  // namespace

TFGalleryOptions::TFGalleryOptions(vcl::TComponent* owner) : vcl::TForm(owner) {
  SetCaption("Galerie Einstellungen");
  SetFont(vcl::TFont{});
  SetClientSize(578, 584);

  // The frame first, so that the controls on it stay above it.
  Bevel1 = Create<vcl::TShape>(this);
  Bevel1->SetBounds(8, 80, 561, 425);
  Bevel1->SetFrame();

  // Labels made here keep fixed bounds and wrap long captions within them, as CapDesc and CapNote
  // need.
  auto fixedText = [this](int left, int top, int width, int height, const std::string& caption) {
    vcl::TLabel* l = Create<vcl::TLabel>(this);
    l->SetAutoSize(false);
    l->SetWordWrap(true);
    l->SetBounds(left, top, width, height);
    l->SetCaption(caption);
    return l;
  };

  GalleryText = Create<vcl::TMemo>(this);
  GalleryText->SetBounds(24, 184, 529, 121);
  BtnOk = Create<vcl::TButton>(this);
  BtnOk->SetBounds(480, 464, 75, 25);
  BtnOk->SetCaption("OK");
  BtnOk->OnClick = [this](vcl::TObject*) { EndModal(vcl::mrOk); };
  GalleryHeader = Create<vcl::TMemo>(this);
  GalleryHeader->SetBounds(24, 112, 529, 41);
  BtnCancel = Create<vcl::TButton>(this);
  BtnCancel->SetBounds(376, 464, 75, 25);
  BtnCancel->SetCaption("Abbrechen");
  BtnCancel->OnClick = [this](vcl::TObject*) { EndModal(vcl::mrCancel); };
  Templates = Create<vcl::TListBox>(this);
  Templates->SetBounds(24, 336, 121, 153);
  Templates->SetItemHeight(13);
  Templates->OnClick = [this](vcl::TObject* s) { TemplatesClick(s); };
  CapHeader = fixedText(24, 88, 93, 17, "Gallerie Überschrift");
  CapGalText = fixedText(24, 160, 95, 17, "Text für die Gallerie");
  CapTemplates = fixedText(24, 312, 82, 17, "Design-Vorlagen");
  // Static texts fit their caption (the system font is wider than the
  // layout's).
  for (vcl::TLabel* l : {CapHeader, CapGalText, CapTemplates}) {
    l->SetWordWrap(false);
    l->SetAutoSize(true);
  }
  CapWinHeader = Create<vcl::TLabel>(this);
  CapWinHeader->SetBounds(24, 8, 155, 13);
  CapWinHeader->SetCaption("Einstellungen für die Html-Galerie");
  CapDesc = fixedText(24, 24, 545, 49, "");
  ImgPreview = Create<vcl::TImage>(this);
  ImgPreview->SetBounds(kPreviewLeft, kPreviewTop, 201, 153);
  CapGalDesc = fixedText(376, 336, 177, 113, "Keine Beschreibung");
  CapNote = fixedText(24, 512, 545, 49, "");

  // Made once, at program start.
  CentreOnScreen();
  CapDesc->SetCaption(
      "Geben Sie hier eine Überschrift und einen Text für die Galerie ein\n"
      "und wählen Sie eine Design-Vorlage aus.\n");
  CapNote->SetCaption(
      "Hinweis: Einige Elemente der Galerien werden mit der Animations-Software eines "
      "Fremdherstellers erstellt. Die Namen dieses Herstellers und seiner Produkte sind "
      "Warenzeichen ihrer jeweiligen Inhaber.");

  OnShow = [this](vcl::TObject* s) { FormShow(s); };
}

TFGalleryOptions::~TFGalleryOptions() = default;

// Showing the dialog therefore applies the selected design only when it differs from the one shown
// last.
void TFGalleryOptions::FormShow(vcl::TObject* sender) { TemplatesClick(sender); }

void TFGalleryOptions::TemplatesClick(vcl::TObject*) {
  const int32_t index = Templates->ItemIndex();
  if (index == LastTemplateIndex) return;
  // This is set before ShowTemplate runs, so an index counts as shown even when ShowTemplate
  // throws for an unreadable preview.
  LastTemplateIndex = index;
  ShowTemplate(index);
}

void TFGalleryOptions::ShowTemplate(int32_t i) {
  if (i < 0 || i >= Templates->Count()) return;
  const std::string name = Templates->Item(i);
  // Without a DesignsDir callback the folder is empty and the paths below are relative. Without
  // LoadTemplate nothing is applied, but the preview and description are still updated.
  const std::string designsDir = Host.DesignsDir ? Host.DesignsDir() : std::string();
  if (Host.LoadTemplate) Host.LoadTemplate(designsDir, name);

  // The preview lies in the design's own subfolder, named like the list entry.
  const std::string preview = win::PathJoin(win::PathJoin(designsDir, name), "preview.jpg");
  if (win::FileExists(preview)) {
    // A picture object of its own: the program's shared JPEG object keeps
    // the progressive flag of the batch's last read.
    vcl::TJPEGImage jpeg;
    vcl::TBitmap picture;
    jpeg.LoadFromFile(preview);
    jpeg.DecodeInto(picture);
    ImgPreview->AssignBitmap(picture);
    ImgPreview->SetBounds(kPreviewLeft, kPreviewTop, picture.Width(), picture.Height());
  } else {
    // Zero width hides the previous design's picture while the control keeps its place and height.
    ImgPreview->SetBounds(kPreviewLeft, kPreviewTop, 0, ImgPreview->Height());
  }
  // This is read after LoadTemplate, because DesignDescription returns the description of the
  // design applied last.
  CapGalDesc->SetCaption(Host.DesignDescription ? Host.DesignDescription() : std::string());
}
