// The main window's construction, first show, message dispatch and close.
#include "app/Unit1.h"

#include <FreeImage.h>

#include "common/CFileWizard.h"
#include "common/XTool.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/vcl/graphics/Jpeg.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinShell.h"

TForm1* Form1 = nullptr;
std::string CommandLine;
// Shared with other units; created in the constructor and reset in FormCloseQuery, so they are
// null after the close.
std::unique_ptr<vcl::TJPEGImage> JpegImage;
std::unique_ptr<vcl::TBitmap> SourceBitmap;
std::unique_ptr<vcl::TBitmap> OutputBitmap;
// The target size parsed from the size fields, with 200 given to ToInt as the fallback.
int TargetWidth = 0, TargetHeight = 0;
int OutputWidth = 0, OutputHeight = 0;
// Copies of the size-rule texts, taken from the language members after LoadLanguage has filled
// them; Label1 shows one of them.
std::string SizeHintCalcHeight, SizeHintCalcWidth, SizeHintCalcWidthHeight, SizeHintUseValues,
    SizeHintWrong, SizeHintCalcNot;
std::string SavedSizeHint;
std::string StampText;
bool DropInProgress = false;

namespace {
// The online help page; the query selects the language.
constexpr const char* kWebHelpUrl =
    "https://www.tarnwick-software.de/pellumbra/hilfe.php?Language=de";
}  // namespace

// Joins the arguments after the program name with single blanks. For example, {"prog", "a",
// "b.jpg"} gives "a b.jpg", so a path split across arguments is rejoined. An argc of 1 or less
// gives an empty string.
std::string CommandLineFromArgs(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

// The order matters here: UserDataDir is settled before UserIniFile is built from it, LangIni
// exists before LoadLanguage reads it, and LoadLanguage runs before the SizeHint copies read the
// EditSize texts.
TForm1::TForm1(vcl::TComponent* owner) : vcl::TForm(owner) {
  BuildLayout();
  BuildMenu();
  SetClientSize(794, 642);
  SetFixedBorder(true);

  Tool = std::make_unique<XTool>();
  GalleryImages = std::make_unique<ImageList>();
  FileWizard = std::make_unique<CFileWizard>();
  DesignNames = std::make_unique<std::vector<std::string>>();
  // Paired with FreeImage_DeInitialise in FormCloseQuery.
  FreeImage_Initialise(FALSE);
  GalleryTitle = "Fotogalerie";
  PreviewBoxSize = 520;
  JpegImage = std::make_unique<vcl::TJPEGImage>();
  JpegImage->SetCompressionQuality(90);
  SourceBitmap = std::make_unique<vcl::TBitmap>();
  OutputBitmap = std::make_unique<vcl::TBitmap>();
  turnBitmap_ = std::make_unique<vcl::TBitmap>();

  // Uses an empty path when there is no Application object.
  AppDir = Tool->ExtractDrivePath(vcl::Application ? vcl::Application->ExeName() : std::string());
  LocalHelpFile = AppDir + "lang/de/help/index.htm";
  WebHelpUrl = kWebHelpUrl;
  DesignsDir = AppDir + "gallery/";
  Image2->SetStretch(true);
  Image2->LoadPictureFromFile(AppDir + "logo.png");
  StartDir = XTool::GetSpecialFolder(win::CSIDL_MYPICTURES);
  // Falls back to the documents folder when no pictures folder is returned.
  if (StartDir.empty()) StartDir = XTool::GetSpecialFolder(win::CSIDL_PERSONAL);
  // Falls back to the program folder when the per-user data folder cannot be made.
  if (!Tool->MakeUserDataFolder(UserDataDir, "Tarnwick Software", "Pellumbra"))
    UserDataDir = AppDir;
  LanguageCode = "de";
  LangFile = "lang/" + LanguageCode + "/app.ini";
  LangIni = std::make_unique<vcl::TIniFile>(LangFile);
  UserIniFile = UserDataDir + "user.ini";
  UserIni = std::make_unique<vcl::TIniFile>(UserIniFile);
  LoadLanguage();

  CentreOnScreen();
  ScrollBox1->SetBounds(ScrollBox1->Left(), ScrollBox1->Top(), 532, 532);
  Image1->SetStretch(true);
  RadioButton1->SetChecked(true);
  Edit1->SetText(UserIni->ReadString("DestImg", "Width", "200"));
  Edit2->SetText(UserIni->ReadString("DestImg", "Height", "200"));
  ThumbSize = 180;
  DesignImageSize = 0;
  DesignSizeFixed = false;
  // Parses the field texts just set: the stored values, or "200" when user.ini holds none.
  TargetWidth = Tool->ToInt(Edit1->Text(), 200);
  TargetHeight = Tool->ToInt(Edit2->Text(), 200);

  SizeHintCalcHeight = EditSizeCalcHeight;
  SizeHintCalcWidth = EditSizeCalcWidth;
  SizeHintCalcWidthHeight = EditSizeCalcWidthHeight;
  SizeHintUseValues = EditSizeUseValues;
  SizeHintWrong = EditSizeWrong;
  SizeHintCalcNot = EditSizeCalcNot;
  SavedSizeHint = SizeHintUseValues;
  Label1->SetCaption(SizeHintUseValues);
  Label3->SetVisible(false);
  RegisterDropTarget();

  CheckBox3->OnClick = [this](vcl::TObject* s) { CheckBox3Click(s); };
  FileListBox1->OnChange = [this](vcl::TObject* s) { FileListBox1Change(s); };
  DirectoryListBox1->OnChange = [this](vcl::TObject* s) { DirectoryListBox1Change(s); };
  DriveComboBox1->OnChange = [this](vcl::TObject* s) { DriveComboBox1Change(s); };
  Image1->OnDblClick = [this](vcl::TObject* s) { Image1DblClick(s); };
  Image1->OnMouseDown = [this](vcl::TObject* s, int button, int x, int y) {
    Image1MouseDown(s, button, x, y);
  };
  CheckBox3->SetChecked(true);
  FileListBox1->SetMask(
      "*.jpg;*.bmp;*.gif;*.psd;*.pcd;*.tif;*.tiff;*.ico;*.koa;*.lbm;*.pcx;*.png;*.tga");
  BCancelProc->SetVisible(false);

  OnCreate = [this](vcl::TObject* s) { FormCreate(s); };
  OnShow = [this](vcl::TObject* s) { FormShow(s); };
  OnCloseQuery = [this](vcl::TObject* s, bool& canClose) { FormCloseQuery(s, canClose); };
  AQuit->OnExecute = [this](vcl::TObject*) { Close(); };
  AStartBatch->OnExecute = [this](vcl::TObject* s) { AStartBatchExecute(s); };
  BCancelProc->OnClick = [this](vcl::TObject* s) { BCancelProcClick(s); };
  BindGalleryActions();
  // Runs the create handler once directly, in addition to binding it to OnCreate above.
  FormCreate(this);
}

// A window destroyed without its close still gives up its drop target.
TForm1::~TForm1() { RevokeDropTarget(); }

void TForm1::FormCreate(vcl::TObject*) {
  // The application's hint texts go nowhere.
  if (vcl::Application) vcl::Application->OnHint = [](vcl::TObject*) {};
}

void TForm1::LoadLanguage() {
  HtmlFileFilter = "Html(*.html)|*.HTML;*.HTM|Text(*.txt)|*.TXT";
  // *this is passed as its LanguageTexts base, so the texts land directly in the window's own
  // members.
  ReadLanguageTexts(*LangIni, *this);
}

void TForm1::FormShow(vcl::TObject*) {
  // Only the first show does the start-up work. showCount_ is incremented on every show, so each
  // later show returns at once.
  if (showCount_++ != 0) return;
  SetCaption("Pellumbra");
  if (!CommandLine.empty()) {
    // A command line that names no existing file is ignored; nothing is previewed, and the lists
    // are not moved to StartDir.
    if (win::FileExists(CommandLine)) SelectFileByPath(CommandLine);
  } else {
    // The start folder's first file is previewed once, below.
    WithoutPreview([&] {
      if (!StartDir.empty()) DirectoryListBox1->SetDirectory(StartDir);
      DriveComboBox1->SetDrive(vcl::DriveOfPath(DirectoryListBox1->Directory()));
    });
    FileListBox1->SetDirectory(DirectoryListBox1->Directory());
    // Selects the first file when the folder has one. FileListBox1Change is called either way,
    // after the held-off steps have ended.
    if (FileListBox1->Count() > 0) FileListBox1->SetItemIndex(0);
    FileListBox1Change(this);
    FileListBox1->SetFocus();
  }
  FillTemplateList();
  if (!DesignNames->empty()) {
    // The first listed design is the one loaded at start.
    DesignName = DesignNames->front();
    LoadTemplate(DesignsDir, DesignName);
    // On a first start (no size stored yet) a design that fixes its size
    // gives it to the size fields, as choosing it in the gallery options
    // does: the first run's copies then suit the design instead of being
    // smaller than its thumbnails. A stored size always wins.
    const bool sizeStored = !UserIni->ReadString("DestImg", "Width", "").empty() ||
                            !UserIni->ReadString("DestImg", "Height", "").empty();
    if (!sizeStored && DesignSizeFixed && DesignImageSize > 0) {
      Edit1->SetText(std::to_string(DesignImageSize));
      Edit2->SetText(std::to_string(DesignImageSize));
    }
  }
}

void TForm1::Dispatch(vcl::TMessage& message) {
  // Dropped files are handled here and never reach the base dispatcher.
  if (message.Msg == WM_DROPPEDFILE) {
    OnDroppedFile(message);
    return;
  }
  vcl::TForm::Dispatch(message);
}

void TForm1::SaveDestSize() {
  // Stores the parsed numbers, not the raw text, so a field without a number is saved as 200.
  UserIni->WriteString("DestImg", "Width", std::to_string(Tool->ToInt(Edit1->Text(), 200)));
  UserIni->WriteString("DestImg", "Height", std::to_string(Tool->ToInt(Edit2->Text(), 200)));
}

void TForm1::ClearGalleryImages() {
  // Null once the close has reset the list.
  if (GalleryImages) GalleryImages->clear();
}

void TForm1::FormCloseQuery(vcl::TObject*, bool& canClose) {
  canClose = true;
  // A close query after the release closes at once, without touching the freed members.
  if (released_) return;
  if (batchRunning_) {  // the run's objects are in use: close when it ends
    canClose = false;
    closeAfterRun_ = true;
    // Asks the running batch to stop; closeAfterRun_ lets the end of the run carry out the close.
    CancelRequested = true;
    return;
  }
  // A settings file that cannot be written is reported once; the window
  // still closes, or the user could never leave the program.
  try {
    SaveDestSize();
  } catch (const std::exception& e) {
    if (!closeWriteReported_) {
      closeWriteReported_ = true;
      vcl::MessageBox(e.what(), vcl::kNoCaption, vcl::MB_OK | vcl::MB_ICONERROR);
    }
  }
  // Releases the drop target first, then the image library, then the run's objects. released_ is
  // set last.
  RevokeDropTarget();
  FreeImage_DeInitialise();
  ClearGalleryImages();
  SourceBitmap.reset();
  JpegImage.reset();
  OutputBitmap.reset();
  turnBitmap_.reset();
  FileWizard.reset();
  DesignNames.reset();
  GalleryImages.reset();
  Tool.reset();
  LangIni.reset();
  UserIni.reset();
  // Later close queries and Released() see the run state as freed from here on.
  released_ = true;
}
