// The main window's gallery commands: the design list and loading a design,
// the export and its menu command, the gallery options dialog and the
// choice of a template file by hand. The work is the gallery engine's; these
// handlers hand it what the window holds. The settings list lives in the tag
// editor window (FTagEditor), the design list in the options dialog
// (FGalleryOptions); both are made after the main window, before its first
// show.
#include "app/Unit1.h"
#include "common/CFileWizard.h"
#include "common/XTool.h"
#include "gallery/GalleryExport.h"
#include "gallery/forms/WinGalleryOptions.h"
#include "gallery/forms/WinTagEditor.h"
#include "platform/win/WinFiles.h"

namespace {

// The options dialog reaches the main window through its host hooks.
void ConnectOptionsDialog(TForm1& form) {
  if (!FGalleryOptions) return;
  GalleryOptionsHost& host = FGalleryOptions->Host;
  host.DesignsDir = [&form] { return form.DesignsDir; };
  host.LoadTemplate = [&form](const std::string& folder, const std::string& name) {
    form.LoadTemplate(folder, name);
  };
  host.DesignDescription = [&form] { return form.DesignDescription; };
}

}  // namespace

void TForm1::BindGalleryActions() {
  if (!OpenDialog1) OpenDialog1 = Create<vcl::TOpenDialog>(this);
  if (!SaveDialog1) SaveDialog1 = Create<vcl::TSaveDialog>(this);
  AExportHtml->OnExecute = [this](vcl::TObject* s) { AExportHtmlExecute(s); };
  AStartExportHtml->OnExecute = [this](vcl::TObject* s) { AStartExportHtmlExecute(s); };
  AShowGalleryOptions->OnExecute = [this](vcl::TObject* s) { AShowGalleryOptionsExecute(s); };
  ASetHtmlTemplate->OnExecute = [this](vcl::TObject* s) { ASetHtmlTemplateExecute(s); };
}

bool TForm1::FillTemplateList() {
  if (Released()) return false;
  ConnectOptionsDialog(*this);
  if (FGalleryOptions) FGalleryOptions->Templates->Clear();
  if (!gallery::FillTemplateList(DesignsDir, *DesignNames, *FileWizard)) return false;
  if (FGalleryOptions)
    for (const std::string& name : *DesignNames) FGalleryOptions->Templates->Add(name);
  return true;
}

void TForm1::LoadTemplate(const std::string& folder, const std::string& name) {
  // Without the tag editor window there is no settings list to load into.
  if (Released() || !FTagEditor) return;
  gallery::LoadTemplate(folder, name, *FTagEditor->TagList, Design, TemplateFile, *Tool);
}

void TForm1::ApplyTemplateSettings(const TwkTagEditor::ItemList& items) {
  if (Released()) return;
  gallery::ApplyTemplateSettings(items, Design, *Tool);
}

void TForm1::AExportHtmlExecute(vcl::TObject*) {
  // Also called by the batch while its run is in progress, so not held off.
  if (Released() || !FTagEditor) return;
  SaveDialog1->FileName = win::PathJoin(OutputDir, "index.html");
  SaveDialog1->Filter = HtmlFileFilter;
  SaveDialog1->Title = "Html-Galerie speichern";
  gallery::ExportHtml(Gallery, Design, *FTagEditor->TagList, *GalleryImages,
                      gallery::GalleryPaths{OutputDir, DesignsDir, DesignName}, *Tool, *FileWizard);
}

void TForm1::WriteGalleryXml(const std::string& path) {
  if (Released()) return;
  gallery::WriteGalleryXml(path, *GalleryImages, PageEnd);
}

void TForm1::AStartExportHtmlExecute(vcl::TObject* sender) {
  if (CommandsHeldOff()) return;
  if (!GalleryImages->empty()) {
    AExportHtmlExecute(sender);
    return;
  }
  if (vcl::MessageBox(
          "Es wurden noch keine Bilder für die Galerie erzeugt.\n"
          "Sollen die ausgewählten Bild-Dateien mit den aktuellen Einstellungen bearbeitet werden?",
          "Achtung!", vcl::MB_YESNO) == vcl::IDYES)
    AStartBatchExecute(sender);
}

void TForm1::AShowGalleryOptionsExecute(vcl::TObject*) {
  if (CommandsHeldOff() || !FGalleryOptions) return;
  ConnectOptionsDialog(*this);
  TFGalleryOptions& dialog = *FGalleryOptions;
  dialog.GalleryHeader->SetText(GalleryTitle);
  dialog.GalleryText->SetText(GalleryBodyText);
  for (int i = 0; i < dialog.Templates->Count(); ++i) {
    if (win::SameTextAZ(dialog.Templates->Item(i), DesignName)) {
      dialog.Templates->SetItemIndex(i);
      break;
    }
  }

  if (dialog.ShowModal() == vcl::mrOk) {
    GalleryTitle = dialog.GalleryHeader->Text();
    GalleryBodyText = dialog.GalleryText->Text();
  }

  const int selected = dialog.Templates->ItemIndex();
  if (selected < 0) {
    vcl::MessageBox("Es steht keine Vorlage zur Verfügung oder es wurde keine ausgewählt.",
                    "Hinweis", vcl::MB_OK);
    return;
  }
  ThumbSize = 180;
  DesignImageSize = 0;
  DesignSizeFixed = false;
  DesignName = dialog.Templates->Item(selected);
  LoadTemplate(DesignsDir, DesignName);
  if (DesignImageSize > 0 && DesignSizeFixed) {
    Edit1->SetText(std::to_string(DesignImageSize));
    Edit2->SetText(std::to_string(DesignImageSize));
  }
}

void TForm1::ASetHtmlTemplateExecute(vcl::TObject*) {
  if (CommandsHeldOff()) return;
  OpenDialog1->Filter = HtmlFileFilter;
  if (OpenDialog1->Execute()) TemplateFile = OpenDialog1->FileName;
}
