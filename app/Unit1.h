// TForm1: the main window and the holder of all run state. Its methods are
// split by concern over Unit1*.cpp; handlers gather what the window holds
// and call plain functions that take their inputs explicitly.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/LanguageTable.h"
#include "common/ImgDescriptor.h"
#include "controls/LabelFX.h"
#include "controls/XAquaButton.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/FileCtrl.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/IniFiles.h"
// ---- gallery ----
#include "gallery/DesignSettings.h"
#include "gallery/GalleryState.h"
#include "gallery/TwkTagEditor.h"
#include "platform/vcl/FileDialogs.h"
// ---- end gallery ----

class XTool;
class CFileWizard;
class TDropTarget;
namespace vcl {
class TBitmap;
class TJPEGImage;
class TFontDialog;
class TColorDialog;
}  // namespace vcl
namespace imaging {
struct RunSettings;
}

// The image list: the records of the last batch run, owned by the list.
using ImageList = std::vector<std::unique_ptr<TwkImg::ImgDescriptor>>;

// A dropped file list arrives as this sent message (the user base plus one).
constexpr unsigned WM_DROPPEDFILE = vcl::WM_USER + 1;
// The name-mode label's font height as laid out; it shrinks from there
// only when a longer caption would not fit.
constexpr int kNameModeFontHeight = -16;

class TForm1 : public vcl::TForm, public LanguageTexts {
 public:
  explicit TForm1(vcl::TComponent* owner);
  ~TForm1() override;

  // ---- controls ----
  vcl::TShape* Shape1;
  vcl::TLabel *Label7, *Label5, *Label4, *Label6;
  vcl::TCheckBox* CheckBox3;
  vcl::TCheckBox* CheckBox1;
  vcl::TEdit* Edit1;
  vcl::TCheckBox* CheckBox2;
  vcl::TEdit* Edit2;
  vcl::TCheckBox* CheckBox4;
  vcl::TLabel* Label1;
  vcl::TLabel* Label3;
  TXAquaButton* Button3;
  vcl::TLabel* Label2;
  vcl::TLabel* Label8;
  vcl::TTrackBar* TrackBar1;
  TXAquaButton* Button4;
  TLabelFX* LabelFX1;
  vcl::TEdit* Edit3;
  TXAquaButton* Button5;
  vcl::TCheckBox* CheckBox5;
  TXAquaButton* BtnGallery;
  vcl::TDriveComboBox* DriveComboBox1;
  vcl::TImage* Image2;
  vcl::TDirectoryListBox* DirectoryListBox1;
  vcl::TFileListBox* FileListBox1;
  vcl::TRadioButton* RadioButton1;
  vcl::TRadioButton* RadioButton2;
  vcl::TScrollBox* ScrollBox1;
  vcl::TImage* Image1;
  vcl::TCheckBox* CBZip;
  vcl::TLabel* CapStart;
  TXAquaButton* BCancelProc;
  TXAquaButton* Button2;

  // ---- menu and actions ----
  vcl::TMainMenu* MainMenu1;
  vcl::TMenuItem *MFile, *MEdit, *MGallery, *MHelp;
  vcl::TMenuItem *MQuit, *MShowRotateMirror, *MStartBatch, *MExportHtml, *MDefineTags,
      *MSetHtmlTemplate, *MGalleryOptions, *MShowHelp, *MShowAbout;
  vcl::TAction *AQuit, *AShowRotateMirror, *AStartBatch, *AStartExportHtml, *ADefineTags,
      *ASetHtmlTemplate, *AShowGalleryOptions, *AHelp, *AShowAbout, *AExportHtml;

  // ---- own members, in declaration order ----
  std::unique_ptr<XTool> Tool;
  std::unique_ptr<ImageList> GalleryImages;
  std::unique_ptr<CFileWizard> FileWizard;
  std::string DesignName;
  std::string DesignsDir;
  std::unique_ptr<std::vector<std::string>> DesignNames;
  bool CancelRequested = false;
  std::string LocalHelpFile;
  std::string WebHelpUrl;
  std::string AppDir;
  std::string StartDir;
  std::string LanguageCode;
  std::string OutputDir;
  std::string UserDataDir;
  std::string LangFile;
  std::unique_ptr<vcl::TIniFile> LangIni;
  std::string UserIniFile;
  std::unique_ptr<vcl::TIniFile> UserIni;
  // (the language texts are the LanguageTexts base)
  std::string HtmlFileFilter;
  int PreviewBoxSize = 0;
  TDropTarget* DropTarget = nullptr;  // the window's drop target: one reference

  // ---- gallery ----
  // The design settings and the gallery writer's state are the engine's
  // records; the members below are the window's names for their fields.
  DesignSettings Design;
  GalleryState Gallery;
  TwkParser& Parser = Gallery.Parser;  // the export's template parser
  int32_t& ThumbSize = Design.ThumbSize;
  int32_t& DesignImageSize = Design.DesignImageSize;
  bool& DesignSizeFixed = Design.DesignSizeFixed;
  std::string& DesignDescription = Design.DesignDescription;
  int32_t& GalleryRows = Design.GalleryRows;
  int32_t& GalleryCols = Design.GalleryCols;
  std::string& OpenBigImg = Design.OpenBigImg;
  std::string& CloseBigImg = Design.CloseBigImg;
  std::string& OpenThumb = Design.OpenThumb;
  std::string& CloseThumb = Design.CloseThumb;
  std::string& OpenThumbRow = Design.OpenThumbRow;
  std::string& CloseThumbRow = Design.CloseThumbRow;
  std::string& OpenGalleryHeader = Design.OpenGalleryHeader;
  std::string& CloseGalleryHeader = Design.CloseGalleryHeader;
  std::string& OpenGalleryText = Design.OpenGalleryText;
  std::string& CloseGalleryText = Design.CloseGalleryText;
  std::string& OpenGalleryMenu = Design.OpenGalleryMenu;
  std::string& CloseGalleryMenu = Design.CloseGalleryMenu;
  std::string& ThumbAnker = Design.ThumbAnker;
  std::string& ThumbScript = Design.ThumbScript;
  std::string& GalleryTitle = Gallery.GalleryTitle;
  std::string& GalleryBodyText = Gallery.GalleryBodyText;
  int32_t& PageStart = Gallery.PageStart;
  int32_t& PageEnd = Gallery.PageEnd;
  int32_t& ImagesPerPage = Gallery.ImagesPerPage;
  int32_t& PageCount = Gallery.PageCount;
  std::string& GalleryDir = Gallery.GalleryDir;
  std::string& ImagesDir = Gallery.ImagesDir;
  std::string& TemplateFile = Gallery.TemplateFile;
  std::string& PageTitleHtml = Gallery.PageTitleHtml;
  std::string& HeaderHtml = Gallery.HeaderHtml;
  std::string& GalleryTextHtml = Gallery.GalleryTextHtml;
  std::string& BigImageHtml = Gallery.BigImageHtml;
  std::string& ThumbPanelHtml = Gallery.ThumbPanelHtml;
  std::string& PageMenuHtml = Gallery.PageMenuHtml;
  // The file dialogs of the template command; SaveDialog1 only holds the
  // gallery's file name during an export.
  vcl::TOpenDialog* OpenDialog1 = nullptr;
  vcl::TSaveDialog* SaveDialog1 = nullptr;

  // Binds the gallery actions (export, start export, options, template
  // choice) and makes the file dialogs; the constructor calls it once.
  void BindGalleryActions();
  // Lists the designs into DesignNames and the options dialog's list; false
  // when DesignsDir is not an existing folder.
  bool FillTemplateList();
  // Loads design `name` from `folder` into the tag editor's list and the
  // design settings (nothing happens without its html_tags.txt).
  void LoadTemplate(const std::string& folder, const std::string& name);
  void ApplyTemplateSettings(const TwkTagEditor::ItemList& items);
  // Writes the gallery of GalleryImages into OutputDir and opens index.html.
  // The class library's file errors pass out of it.
  void AExportHtmlExecute(vcl::TObject* sender);
  void WriteGalleryXml(const std::string& path);
  void AStartExportHtmlExecute(vcl::TObject* sender);
  void AShowGalleryOptionsExecute(vcl::TObject* sender);
  void ASetHtmlTemplateExecute(vcl::TObject* sender);
  // ---- end gallery ----

  // ---- lifecycle ----
  void FormCreate(vcl::TObject* sender);
  void FormShow(vcl::TObject* sender);
  void FormCloseQuery(vcl::TObject* sender, bool& canClose);
  void Dispatch(vcl::TMessage& message) override;

  void LoadLanguage();
  void SaveDestSize();
  void ClearGalleryImages();

  // ---- pickers and preview ----
  void SelectFileByPath(const std::string& path);
  void FileListBox1Change(vcl::TObject* sender);
  void CheckBox3Click(vcl::TObject* sender);
  void DriveComboBox1Change(vcl::TObject* sender);
  void DirectoryListBox1Change(vcl::TObject* sender);
  void Image1DblClick(vcl::TObject* sender);
  void OnDroppedFile(vcl::TMessage& message);
  void PreviewFile(const std::string& path);
  // Runs step with the preview held off: the folder and drive changes it
  // makes fill the lists but preview no file (FileListBox1Change returns
  // at once). The start-up uses it so that only its start file is shown.
  void WithoutPreview(const std::function<void()>& step);
  // Size labels, fit and centre, picture of SourceBitmap.
  void ShowPreview();
  void ShowInPreview(const vcl::TBitmap& bitmap);

  // ---- drag and drop ----
  // Makes DropTarget and registers it for the whole window.
  void RegisterDropTarget();
  // Revokes and releases DropTarget (it destroys itself); nothing when it
  // is gone already.
  void RevokeDropTarget();
  // Drags the file list's current file out of the preview as a copy.
  void Image1MouseDown(vcl::TObject* sender, int button, int x, int y);

  // ---- batch ----
  void AStartBatchExecute(vcl::TObject* sender);
  int ProcessImages();
  void BCancelProcClick(vcl::TObject* sender);
  // The text of a language key the batch reports.
  const std::string& LanguageText(const std::string& key) const;
  unsigned RotateFlags() const;
  void ReadStampPlacement(imaging::RunSettings& settings) const;

  // ---- size rule, quality, stamp font and colour, name mode ----
  vcl::TFontDialog* FontDialog1 = nullptr;
  vcl::TColorDialog* ColorDialog1 = nullptr;
  // "Breite" and "Höhe" when resizing was last switched off.
  bool SavedWidthChecked = false;
  bool SavedHeightChecked = false;
  // Binds the handlers of the size, quality, stamp, name, rename and help
  // controls and commands, and makes the font and colour dialogs.
  void BindSizeNameAndHelpHandlers();
  void CheckBox1Click(vcl::TObject* sender);
  void CheckBox2Click(vcl::TObject* sender);
  void CheckBox4Click(vcl::TObject* sender);
  void TrackBar1Change(vcl::TObject* sender);
  void Button3Click(vcl::TObject* sender);
  void Button4Click(vcl::TObject* sender);
  void Button5Click(vcl::TObject* sender);
  void LabelFX1Click(vcl::TObject* sender);
  void LabelFX1MouseEnter(vcl::TObject* sender);
  void LabelFX1MouseLeave(vcl::TObject* sender);

  // ---- renaming in place ----
  // Gives the chosen files the affix; failures are passed over silently.
  void RenameSelectedFiles();
  // Renames the current file to a name typed in the rename dialog; a
  // failure is reported with ErrorMsgCantRename.
  void FileListBox1DblClick(vcl::TObject* sender);

  // ---- help, about, web pages, opening files ----
  void OpenUrlWithNotice(const std::string& url);
  void AHelpExecute(vcl::TObject* sender);
  void AShowAboutExecute(vcl::TObject* sender);
  void Image2Click(vcl::TObject* sender);
  void ADefineTagsExecute(vcl::TObject* sender);
  void AShowRotateMirrorExecute(vcl::TObject* sender);
  // Opens a file with its program without waiting; a failure is reported
  // with a warning box when the opener's answer arrives.
  void ShellOpenFile(const std::string& path);

  // True once the close has released the run state.
  bool Released() const { return released_; }
  // True while a batch run is in progress (or after the close): commands
  // that would change the run's state are held off.
  bool CommandsHeldOff() const;
  // True once if a close was asked for during the run that just ended.
  bool TakeCloseAfterRun() { return std::exchange(closeAfterRun_, false); }

 private:
  void BuildLayout();
  void BuildMenu();
  int showCount_ = 0;
  bool batchRunning_ = false;
  bool previewHeld_ = false;  // see WithoutPreview
  bool closeAfterRun_ = false;
  std::unique_ptr<vcl::TBitmap> turnBitmap_;  // scratch space for turning
  bool released_ = false;
  bool closeWriteReported_ = false;
};

// Program-wide globals of the main window's module.
extern TForm1* Form1;
extern std::string CommandLine;
extern std::unique_ptr<vcl::TJPEGImage> JpegImage;
extern std::unique_ptr<vcl::TBitmap> SourceBitmap;
extern std::unique_ptr<vcl::TBitmap> OutputBitmap;
extern int TargetWidth, TargetHeight;
extern int OutputWidth, OutputHeight;
extern std::string SizeHintCalcHeight, SizeHintCalcWidth, SizeHintCalcWidthHeight,
    SizeHintUseValues, SizeHintWrong, SizeHintCalcNot;
extern std::string SavedSizeHint;
extern std::string StampText;
extern bool DropInProgress;

// The integer at the start of a text (blanks, one sign, digits); 0 when
// there are no digits.
int LeadingInt(const std::string& text);

// The command-line rule: the arguments after the program name joined with
// single blanks; quotes are kept.
std::string CommandLineFromArgs(int argc, char** argv);
