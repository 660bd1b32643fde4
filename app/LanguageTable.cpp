/*
 * Maps every key of the language file to a member of LanguageTexts through one table of section,
 * key, member pointer and German default. ReadLanguageTexts walks the table in order and stores
 * each string through its member pointer. A row read later therefore overwrites an earlier row
 * that shares its member. LanguageKeys hands out the same table with its row count, for callers
 * that walk it themselves. The table is the only link between the file layout and the struct, so a
 * new text needs both a member there and a row here.
 */
#include "app/LanguageTable.h"

#include <iterator>

#include "platform/vcl/IniFiles.h"

namespace {
using L = LanguageTexts;

// The row order is the reading order. The MainWin and TextWin rows both target Title, so the
// TextWin value, read later, is the one that stays. A row's default is stored when the file, its
// section or its key is absent.
const LanguageKey kKeys[] = {
    {"LangOptions", "LanguageName", &L::LanguageName, "Deutsch"},
    {"LangOptions", "LanguageID", &L::LanguageID, "$0407"},
    {"LangOptions", "LanguageCodePage", &L::LanguageCodePage, "1252"},
    {"Application", "AppName", &L::AppName, "Pellumbra"},
    {"Messages", "FreeImageText", &L::FreeImageText, "Dieses Programm verwendet FreeImage.lib."},
    {"Messages", "StartProcMsg", &L::StartProcMsg, "Bildverarbeitung starten?"},
    {"Messages", "Attention", &L::Attention, "Achtung!"},
    {"Messages", "ErrorWinTitle", &L::ErrorWinTitle, "Fehler!"},
    {"Messages", "ErrorMsgCreateDestDir", &L::ErrorMsgCreateDestDir,
     "Zielverzeichnis kann im gewählten Verzeichnis nicht angelegt werden"},
    {"Messages", "ErrorMsgInvalidFile", &L::ErrorMsgInvalidFile, "Keine gültige Bild-Datei"},
    {"Messages", "ErrorMsgLoadFile", &L::ErrorMsgLoadFile, "Fehler beim Laden der Datei"},
    {"Messages", "ErrorMsgSaveFile", &L::ErrorMsgSaveFile, "Datei kann nicht geschrieben werden"},
    {"Messages", "ErrorMsgNoDisc", &L::ErrorMsgNoDisc, "Kein Datenträger im Laufwerk"},
    {"Messages", "ErrorMsgCantRename", &L::ErrorMsgCantRename,
     "Datei kann nicht umbenannt werden! Name existiert bereits oder Datei schreibgeschützt!"},
    {"Messages", "ErrorMsgFileNotFound", &L::ErrorMsgFileNotFound,
     "Die angegebene Datei wurde nicht gefunden!"},
    {"Controls", "BtnClose", &L::BtnClose, "Schliessen"},
    {"Controls", "BtnYes", &L::BtnYes, "Ja"},
    {"Controls", "BtnNo", &L::BtnNo, "Nein"},
    {"Controls", "BtnOk", &L::BtnOk, "OK"},
    {"Controls", "BtnCancel", &L::BtnCancel, "Abbrechen"},
    {"Controls", "BtnBack", &L::BtnBack, "Zurück"},
    {"Controls", "BtnNext", &L::BtnNext, "Weiter"},
    {"Controls", "BtnHelp", &L::BtnHelp, "Hilfe"},
    {"MainWin", "Title", &L::Title, "Pellumbra 1"},
    {"MainWin", "MenuEdit", &L::MenuEdit, "Bearbeiten"},
    {"MainWin", "MenuRotate", &L::MenuRotate, "Drehen / Spiegeln"},
    {"MainWin", "MenuHelp", &L::MenuHelp, "Hilfe"},
    {"MainWin", "MenuAppHelp", &L::MenuAppHelp, "Pellumbra Hilfe"},
    {"MainWin", "MenuAbout", &L::MenuAbout, "Über Pellumbra"},
    {"MainWin", "CbPreview", &L::CbPreview, "Vorschau"},
    {"MainWin", "CbPreviewHint", &L::CbPreviewHint,
     "Vorschau während der Bearbeitung anzeigen verlangsamt den Vorgang"},
    {"MainWin", "ImgSize", &L::ImgSize, "Bildgröße"},
    {"MainWin", "CbWidth", &L::CbWidth, "Breite"},
    {"MainWin", "CbHeight", &L::CbHeight, "Höhe"},
    {"MainWin", "CbEditSize", &L::CbEditSize, "Größe ändern"},
    {"MainWin", "CbWidthHint", &L::CbWidthHint, "Breite der Bildkopien"},
    {"MainWin", "CbHeightHint", &L::CbHeightHint, "Höhe der Bildkopien"},
    {"MainWin", "CbEditSizeHint", &L::CbEditSizeHint, "Größe der Bildkopien ändern"},
    {"MainWin", "EditSizeCalcHeight", &L::EditSizeCalcHeight,
     "Höhe wird proportional zur Breite berechnet"},
    {"MainWin", "EditSizeCalcWidth", &L::EditSizeCalcWidth,
     "Breite wird proportional zur Höhe berechnet"},
    {"MainWin", "EditSizeCalcWidthHeight", &L::EditSizeCalcWidthHeight,
     "Angaben für Breite und Höhe werden verwendet"},
    {"MainWin", "EditSizeUseValues", &L::EditSizeUseValues,
     "Bei Querformat wird Breite verwendet und Höhe proportional berechnet - Bei Hochformat "
     "umgekehrt"},
    {"MainWin", "EditSizeCalcNot", &L::EditSizeCalcNot, "Originalgröße bleibt erhalten"},
    {"MainWin", "EditSizeWrong", &L::EditSizeWrong, "Breite und Höhe müssen grösser als 0 sein!"},
    {"MainWin", "BtnStart", &L::BtnStart, "Start"},
    {"MainWin", "BtnTextFont", &L::BtnTextFont, "Text Font"},
    {"MainWin", "BtnTextColor", &L::BtnTextColor, "Text Farbe"},
    {"MainWin", "BtnText", &L::BtnText, "Text"},
    {"MainWin", "HomepageHint", &L::HomepageHint, "Zur Pellumbra Homepage gehen"},
    {"MainWin", "JpegQuality", &L::JpegQuality, "JPEG Qualität"},
    {"MainWin", "JpegQualityHint", &L::JpegQualityHint, "Qualität / Komprimierung der Bildkopien"},
    {"MainWin", "PreFix", &L::PreFix, "PreFix"},
    {"MainWin", "PreFixHint", &L::PreFixHint, "Vorsilbe vor Dateinamen"},
    {"MainWin", "PostFix", &L::PostFix, "PostFix"},
    {"MainWin", "PostFixHint", &L::PostFixHint, "Nachsilbe hinter Dateinamen"},
    {"MainWin", "EditNameOnly", &L::EditNameOnly, "Nur Namen ändern"},
    {"MainWin", "EditNameOnlyHint", &L::EditNameOnlyHint, "Bilder werden nicht verändert"},
    {"EditWin", "RbRotateNot", &L::RbRotateNot, "Nicht drehen"},
    {"EditWin", "RbRotate90Cw", &L::RbRotate90Cw, "90° nach Rechts"},
    {"EditWin", "RbRotate90Ccw", &L::RbRotate90Ccw, "90° nach Links"},
    {"EditWin", "RbRotate180", &L::RbRotate180, "180°"},
    {"EditWin", "RbMirrorNot", &L::RbMirrorNot, "Nicht spiegeln"},
    {"EditWin", "RbMirrorHorz", &L::RbMirrorHorz, "Horizontal spiegeln"},
    {"EditWin", "RbMirrorVert", &L::RbMirrorVert, "Vertikal spiegeln"},
    {"TextWin", "Title", &L::Title, "Text Eingabe"},
    {"TextWin", "CbUseText", &L::CbUseText, "Diesen Text verwenden"},
    {"AboutWin", "AboutTitle", &L::AboutTitle, "About Pellumbra"},
};
}  // namespace

// Writes the row count to *count, which must not be null, and returns the first row. The array has
// static storage, so the pointer stays valid for the whole run.
const LanguageKey* LanguageKeys(size_t* count) {
  *count = std::size(kKeys);
  return kKeys;
}

void ReadLanguageTexts(const vcl::TIniFile& ini, LanguageTexts& texts) {
  // One reading of the file; every key is then looked up in memory.
  const vcl::TMemIniFile file(ini.FileName());
  // texts.*k.member selects the member named by the row's pointer-to-member. For example, the
  // Controls/BtnOk row assigns texts.BtnOk, either the file's value or "OK".
  for (const LanguageKey& k : kKeys) texts.*k.member = file.ReadString(k.section, k.key, k.def);
}
