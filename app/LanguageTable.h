// The language text table: every text of the language file, one member
// per key, each with its built-in German default. The main window holds
// the table (it derives from LanguageTexts) and loads it once at start.
#pragma once

#include <string>

namespace vcl {
class TIniFile;
}

struct LanguageTexts {
  // LangOptions, Application
  std::string LanguageName, LanguageID, LanguageCodePage, AppName;
  // Messages
  std::string FreeImageText, StartProcMsg, Attention, ErrorWinTitle, ErrorMsgCreateDestDir,
      ErrorMsgInvalidFile, ErrorMsgLoadFile, ErrorMsgSaveFile, ErrorMsgNoDisc, ErrorMsgCantRename,
      ErrorMsgFileNotFound;
  // Controls
  std::string BtnClose, BtnYes, BtnNo, BtnOk, BtnCancel, BtnBack, BtnNext, BtnHelp;
  // MainWin (Title is read again from TextWin, which wins)
  std::string Title, MenuEdit, MenuRotate, MenuHelp, MenuAppHelp, MenuAbout, CbPreview,
      CbPreviewHint, ImgSize, CbWidth, CbHeight, CbEditSize, CbWidthHint, CbHeightHint,
      CbEditSizeHint, EditSizeCalcHeight, EditSizeCalcWidth, EditSizeCalcWidthHeight,
      EditSizeUseValues, EditSizeWrong, EditSizeCalcNot, BtnStart, BtnTextFont, BtnTextColor,
      BtnText, HomepageHint, JpegQuality, JpegQualityHint, PreFix, PreFixHint, PostFix, PostFixHint,
      EditNameOnly, EditNameOnlyHint;
  // EditWin
  std::string RbRotateNot, RbRotate90Cw, RbRotate90Ccw, RbRotate180, RbMirrorNot, RbMirrorHorz,
      RbMirrorVert;
  // TextWin
  std::string CbUseText;
  // AboutWin
  std::string AboutTitle;
};

// One entry of the table: where it is read from and where it goes.
struct LanguageKey {
  const char* section;
  const char* key;
  std::string LanguageTexts::*member;
  const char* def;
};

// Every key in reading order (sections and keys as the file lays them out).
const LanguageKey* LanguageKeys(size_t* count);

// Reads every key from ini's file, which is read once (missing file, section
// or key: the default).
void ReadLanguageTexts(const vcl::TIniFile& ini, LanguageTexts& texts);
