// TForm1: the main window and the holder of all run state. Its methods are
// split by concern over Unit1*.cpp; handlers gather what the window holds
// and call plain functions that take their inputs explicitly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/LanguageTable.h"
#include "app/imaging/ImgDescriptor.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/FileCtrl.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/IniFiles.h"

class XTool;
class CFileWizard;
class TwkParser;
namespace vcl {
class TBitmap;
class TJPEGImage;
}  // namespace vcl
namespace imaging {
struct RunSettings;
}

// The image list: the records of the last batch run, owned by the list.
using ImageList = std::vector<std::unique_ptr<TwkImg::ImgDescriptor>>;

// A dropped file list arrives as this sent message (the user base plus one).
constexpr unsigned WM_DROPPEDFILE = vcl::WM_USER + 1;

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
  vcl::TButton* Button3;
  vcl::TLabel* Label2;
  vcl::TLabel* Label8;
  vcl::TTrackBar* TrackBar1;
  vcl::TButton* Button4;
  vcl::TLabel* LabelFX1;
  vcl::TEdit* Edit3;
  vcl::TButton* Button5;
  vcl::TCheckBox* CheckBox5;
  vcl::TButton* BtnGallery;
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
  vcl::TButton* BCancelProc;
  vcl::TButton* Button2;

  // ---- menu and actions ----
  vcl::TMainMenu* MainMenu1;
  vcl::TMenuItem *MFile, *MEdit, *MGallery, *MHelp;
  vcl::TMenuItem *MQuit, *MShowRotateMirror, *MStartBatch, *MExportHtml, *MDefineTags,
      *MSetHtmlTemplate, *MGalleryOptions, *MShowHelp, *MShowAbout;
  vcl::TAction *AQuit, *AShowRotateMirror, *AStartBatch, *AStartExportHtml, *ADefineTags,
      *ASetHtmlTemplate, *AShowGalleryOptions, *AHelp, *AShowAbout, *AExportHtml;

  // ---- own members, in declaration order ----
  std::unique_ptr<XTool> Tool;
  std::unique_ptr<TwkParser> Parser;
  std::unique_ptr<ImageList> GalleryImages;
  std::unique_ptr<CFileWizard> FileWizard;
  std::string DesignName;
  std::string DesignsDir;
  std::unique_ptr<std::vector<std::string>> DesignNames;
  bool CancelRequested = false;
  bool DesignSizeFixed = false;
  int DesignImageSize = 0;
  int ThumbSize = 0;
  int PageStart = 0, PageEnd = 0, ImagesPerPage = 0, PageCount = 0;
  int GalleryRows = 0, GalleryCols = 0;
  std::string DesignDescription;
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
  std::string GalleryTitle;
  std::string GalleryBodyText;
  // (the language texts are the LanguageTexts base)
  std::string PageTitleHtml, HeaderHtml, OpenGalleryHeader, CloseGalleryHeader, GalleryTextHtml,
      OpenGalleryText, CloseGalleryText, BigImageHtml, OpenBigImg, CloseBigImg, OpenThumbRow,
      CloseThumbRow, OpenThumb, CloseThumb, ThumbPanelHtml, PageMenuHtml, OpenGalleryMenu,
      CloseGalleryMenu, ThumbAnker, ThumbScript;
  std::string ImagesDir;
  std::string GalleryDir;
  std::string TemplateFile;
  std::string HtmlFileFilter;
  int PreviewBoxSize = 0;
  void* DropTarget = nullptr;  // the drop target comes with drag and drop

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
  // Size labels, fit and centre, picture of SourceBitmap.
  void ShowPreview();
  void ShowInPreview(const vcl::TBitmap& bitmap);

  // ---- batch ----
  void AStartBatchExecute(vcl::TObject* sender);
  int ProcessImages();
  void BCancelProcClick(vcl::TObject* sender);
  // The text of a language key the batch reports.
  const std::string& LanguageText(const std::string& key) const;
  unsigned RotateFlags() const;
  void ReadStampPlacement(imaging::RunSettings& settings) const;

  // True once the close has released the run state.
  bool Released() const { return released_; }
  // True while a batch run is in progress (or after the close): commands
  // that would change the run's state are held off.
  bool CommandsHeldOff() const;

 private:
  void BuildLayout();
  void BuildMenu();
  int showCount_ = 0;
  bool batchRunning_ = false;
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
