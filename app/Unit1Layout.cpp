// The main window's controls, menu and actions as the layout places them.
#include "app/Unit1.h"

namespace {
// One panel colour shared by the Shape1 panel, the Label1 and Label3 backgrounds and each gradient
// button's fade-out colour, so one change here recolours them together.
constexpr int kPanelColor = 12367004;
constexpr int kBackground = 15461355;

// Only height and colour are set; every other font field keeps its TFont default. Heights are
// passed negative throughout, which under the VCL font convention means the character height in
// pixels.
vcl::TFont FontOf(int height, int color = vcl::clBlack) {
  vcl::TFont f;
  f.Height = height;
  f.Color = color;
  return f;
}
}  // namespace

// Must run before BuildMenu, which hands actions to Button2 and BtnGallery and then binds handlers
// to controls created here.
void TForm1::BuildLayout() {
  SetCaption("Quorastel");
  SetColor(kBackground);
  SetFont(FontOf(-11));

  Shape1 = Create<vcl::TShape>(this);
  Shape1->SetBounds(8, 32, 233, 157);
  Shape1->SetBrushColor(kPanelColor);

  // A label is given a 1x1 size and grows to its caption, so only left and top matter.
  auto label = [this](int left, int top, const std::string& caption, int height) {
    vcl::TLabel* l = Create<vcl::TLabel>(this);
    l->SetBounds(left, top, 1, 1);
    l->SetFont(FontOf(height));
    l->SetCaption(caption);
    return l;
  };
  Label7 = label(568, 8, "Bildgröße", -13);
  Label5 = label(648, 8, "Breite", -13);
  Label4 = label(708, 8, "x", -13);
  // Built by hand so the height figure that ShowPreview writes here stays right-aligned within a
  // fixed width of 30, ending at x = 779 whatever its length.
  Label6 = Create<vcl::TLabel>(this);
  Label6->SetBounds(749, 8, 30, 16);
  Label6->SetAlignment(vcl::TAlignment::RightJustify);
  Label6->SetFont(FontOf(-13));
  Label6->SetCaption("Höhe");

  // The box keeps the width and height it has once font and caption are set; SetBounds only moves
  // it.
  auto check = [this](int left, int top, const std::string& caption, int height, int color) {
    vcl::TCheckBox* c = Create<vcl::TCheckBox>(this);
    c->SetFont(FontOf(height, color));
    c->SetCaption(caption);
    c->SetBounds(left, top, c->Width(), c->Height());
    return c;
  };
  CheckBox3 = check(252, 8, "Vorschau", -13, vcl::clBlack);
  CheckBox1 = check(16, 40, "Breite", -11, vcl::clWhite);
  Edit1 = Create<vcl::TEdit>(this);
  Edit1->SetBounds(120, 40, 109, 21);
  // Edit1 and Edit2 both start at 200.
  Edit1->SetText("200");
  CheckBox2 = check(16, 72, "Höhe", -11, vcl::clWhite);
  Edit2 = Create<vcl::TEdit>(this);
  Edit2->SetBounds(120, 72, 109, 21);
  Edit2->SetText("200");
  CheckBox4 = check(16, 104, "Grösse ändern", -11, vcl::clWhite);
  // This runs before BindSizeNameAndHelpHandlers attaches CheckBox4Click, so the starting state
  // triggers no handler and saves no width or height state.
  CheckBox4->SetChecked(true);

  Label1 = Create<vcl::TLabel>(this);
  // ApplySizeRule and CheckBox4Click write the size hints here; with autosize off, a long hint
  // wraps inside 217x49 instead of widening past the panel.
  Label1->SetAutoSize(false);
  Label1->SetWordWrap(true);
  Label1->SetTransparent(true);
  Label1->SetColor(kPanelColor);
  Label1->SetTransparent(true);
  Label1->SetBounds(16, 128, 217, 49);

  Label3 = label(172, 100, "Fertig !", -19);
  Label3->SetColor(kPanelColor);

  // The six gradient buttons share their look and differ in their colours
  // under the mouse. Their properties are set in the layout's order: Font
  // comes after the last setting that rebuilds, so the text's shadow takes
  // it from the first change of look on.
  struct OverLook {
    // Maps to the button as follows: brush to SetBrush, overBrush to SetMOverBrush, overText to
    // SetTopTextClOver and overFont to the colour of SetMOverFont.
    int brush, overBrush, overText, overFont;
  };
  // Red is for Start, blue for Abbrechen, and plain for the four buttons down the left side.
  const OverLook red{vcl::clRed, 1770972, 4473924, 1770972};
  const OverLook blue{14193797, 1770972, 4473924, 1770972};
  const OverLook plain{14193797, vcl::clWhite, 14193797, vcl::clWhite};
  auto button = [this](int left, int top, const std::string& text, const OverLook& look) {
    TXAquaButton* b = Create<TXAquaButton>(this);
    // Every gradient button is 80x24.
    b->SetBounds(left, top, 80, 24);
    b->SetBrush(vcl::TBrush{vcl::TBrushStyle::bsSolid, look.brush});
    b->SetPen(vcl::TPen{vcl::TPenStyle::psClear, 1427707});
    b->SetMOverBrush(vcl::TBrush{vcl::TBrushStyle::bsSolid, look.overBrush});
    b->SetMDownPen(vcl::TPen{vcl::TPenStyle::psSolid, 4473924});
    b->SetFadeOutColor(kPanelColor);
    b->SetTopTextColor(vcl::clWhite);
    b->SetTopTextClOver(look.overText);
    b->SetTopTextClDown(1770972);
    b->SetTShadeDimension(1);
    b->SetFont(FontOf(-11, 4227200));
    b->SetMOverFont(FontOf(-11, look.overFont));
    b->SetMDownFont(FontOf(-11, 4473924));
    b->SetText(text);
    b->SetTextBorderWidth(4);
    b->SetTextBorderHeight(4);
    b->SetTextAlign(1);
    return b;
  };
  Button3 = button(8, 200, "Text Font", plain);
  Label2 = label(96, 196, "JPEG-Qualität:", -11);
  // The trackbar's handlers are not bound yet, so TrackBar1Change does not fill this caption; the
  // literal must match the position of 90 set below.
  Label8 = label(224, 196, "90", -11);
  TrackBar1 = Create<vcl::TTrackBar>(this);
  TrackBar1->SetBounds(90, 216, 158, 45);
  // The range is 10 to 100 in steps of 10. TrackBar1Change copies the position into Label8 and the
  // JPEG compression quality.
  TrackBar1->SetRange(10, 100);
  TrackBar1->SetPosition(90);
  TrackBar1->SetSteps(10, 10);
  TrackBar1->SetTickFrequency(10);
  Button4 = button(8, 236, "Text Farbe", plain);

  // Sized to its caption, as labels are unless told otherwise: at 16 pixels
  // the system's sans-serif is wider than the layout's 52 pixels.
  LabelFX1 = Create<TLabelFX>(this);
  LabelFX1->SetBounds(96, 264, 52, 20);
  // FitNameModeLabel starts from this same height and shrinks the font when the caption outgrows
  // the room up to Edit3. For example, 164 - 96 - 2 leaves 66 pixels.
  LabelFX1->SetFont(FontOf(kNameModeFontHeight));
  LabelFX1->SetTransparent(true);
  LabelFX1->SetCursor(vcl::TCursor::HandPoint);
  LabelFX1->SetCaption("PostFix");

  Edit3 = Create<vcl::TEdit>(this);
  // Edit3 holds the affix that RenameSelectedFiles puts before or after each name, following
  // LabelFX1's mode.
  Edit3->SetBounds(164, 264, 77, 21);
  Button5 = button(8, 272, "Text", plain);
  CheckBox5 = check(96, 288, "nur Name ändern", -11, vcl::clBlack);
  BtnGallery = button(8, 304, "Galerie", plain);

  DriveComboBox1 = Create<vcl::TDriveComboBox>(this);
  DriveComboBox1->SetBounds(96, 312, 145, 19);

  Image2 = Create<vcl::TImage>(this);
  Image2->SetBounds(8, 340, 80, 225);
  // Image2Click opens the home page.
  Image2->SetCursor(vcl::TCursor::HandPoint);

  DirectoryListBox1 = Create<vcl::TDirectoryListBox>(this);
  DirectoryListBox1->SetBounds(96, 344, 145, 97);
  DirectoryListBox1->SetItemHeight(16);

  FileListBox1 = Create<vcl::TFileListBox>(this);
  FileListBox1->SetBounds(96, 448, 145, 97);
  FileListBox1->SetItemHeight(13);
  // RenameSelectedFiles renames only the selected entries unless RadioButton1 ("Alle") is checked.
  FileListBox1->SetMultiSelect(true);
  FileListBox1->SetMask("*.jpg;*.bmp;*.gif;*.pcd;*.tif;*.tiff;*.ico;*.koa;*.lbm;*.pcx;*.png;*.tga");

  RadioButton1 = Create<vcl::TRadioButton>(this);
  RadioButton1->SetCaption("Alle");
  RadioButton1->SetBounds(96, 552, RadioButton1->Width(), RadioButton1->Height());
  RadioButton2 = Create<vcl::TRadioButton>(this);
  RadioButton2->SetCaption("Auswahl");
  RadioButton2->SetBounds(168, 552, RadioButton2->Width(), RadioButton2->Height());

  ScrollBox1 = Create<vcl::TScrollBox>(this);
  // ShowInPreview fits each picture to this box's width and height. Image1's bounds below are
  // replaced at the first preview.
  ScrollBox1->SetBounds(252, 32, 533, 533);
  ScrollBox1->SetBorderless();
  ScrollBox1->SetColor(vcl::clGray);
  Image1 = Create<vcl::TImage>(ScrollBox1);
  Image1->SetBounds(0, -16, 237, 253);

  CBZip = check(8, 576, "Galerie in Zip-Datei speichern", -11, vcl::clBlack);
  // The bounds are replaced with a fixed 233x17 after check() has sized the box to its caption.
  CBZip->SetBounds(8, 576, 233, 17);
  CapStart = label(256, 576, "Zum Starten der Bearbeitung auf 'Start' klicken ->", -13);
  BCancelProc = button(600, 572, "Abbrechen", blue);
  // Start gets its caption and click from AStartBatch in BuildMenu.
  Button2 = button(704, 572, "Start", red);

  // Keyboard tab order.
  vcl::TControl* order[] = {Edit1,      Edit2,     FileListBox1,   DirectoryListBox1,
                            CheckBox1,  CheckBox2, RadioButton1,   RadioButton2,
                            ScrollBox1, CheckBox3, DriveComboBox1, Edit3,
                            CheckBox4,  TrackBar1, CheckBox5,      CBZip};
  // Each control is chained to the next one. With 16 entries this makes 15 calls (i = 0..14), and
  // CBZip gets no successor.
  for (size_t i = 0; i + 1 < std::size(order); ++i) SetTabSequence(order[i], order[i + 1]);
}

// Actions come first because menu items and buttons take them. Binding the handlers comes last
// because it reaches both the actions and the controls from BuildLayout.
void TForm1::BuildMenu() {
  auto action = [this](const std::string& caption) {
    vcl::TAction* a = Create<vcl::TAction>(this);
    a->Caption = caption;
    return a;
  };
  AQuit = action("Beenden");
  AShowRotateMirror = action("Drehen / Spiegeln");
  AStartBatch = action("Bearbeitung starten");
  AStartExportHtml = action("Html Seiten erzeugen");
  ADefineTags = action("Tags laden");
  ASetHtmlTemplate = action("HtmlTemplate wählen");
  AShowGalleryOptions = action("Galerie Einstellungen");
  AHelp = action("Pellumbra Hilfe");
  AShowAbout = action("Über Pellumbra");
  AExportHtml = action("Export Html");

  MainMenu1 = Create<vcl::TMainMenu>(this);
  MFile = MainMenu1->AddMenu("Datei");
  MQuit = MFile->AddItem(AQuit);
  MEdit = MainMenu1->AddMenu("Bearbeiten");
  MShowRotateMirror = MEdit->AddItem(AShowRotateMirror);
  MStartBatch = MEdit->AddItem(AStartBatch);
  MExportHtml = MEdit->AddItem(AStartExportHtml);
  MDefineTags = MEdit->AddItem(ADefineTags);
  // These items are hidden in the menu, but ADefineTags still gets its OnExecute below.
  MDefineTags->SetVisible(false);
  MSetHtmlTemplate = MEdit->AddItem(ASetHtmlTemplate);
  MSetHtmlTemplate->SetVisible(false);
  MGallery = MainMenu1->AddMenu("Galerie");
  MGalleryOptions = MGallery->AddItem(AShowGalleryOptions);
  MHelp = MainMenu1->AddMenu("Hilfe");
  MShowHelp = MHelp->AddItem(AHelp);
  MShowAbout = MHelp->AddItem(AShowAbout);

  Button2->SetAction(AStartBatch);
  BtnGallery->SetAction(AShowGalleryOptions);
  BindSizeNameAndHelpHandlers();
}
