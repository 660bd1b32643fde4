// The main window's commands that lead out of the program: help, the about
// box, the maker's home page, web pages behind the internet notice, opening
// the previewed file with its program; and the two commands that only show
// another window (the rotate and mirror window, the tag editor).
#include <unistd.h>

#include "app/MessageWin.h"
#include "app/Unit1.h"
#include "app/Unit4.h"
#include "gallery/forms/WinTagEditor.h"
#include "platform/vcl/WindowThread.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinShell.h"

namespace {
// The maker's home page; the query selects the language.
constexpr const char* kHomePageUrl = "https://www.tarnwick-software.de/?Language=de";

// What a failed opening of a file says, by the shell's answer.
std::string OpenFailureText(int result) {
  switch (result) {
    case win::SE_ERR_FNF:
      return "Die angegebene Datei wurde nicht gefunden !";
    case win::SE_ERR_PNF:
      return "Der Pfad zur Datei wurde nicht gefunden !";
    case win::SE_ERR_BADFORMAT:
      return "Die .EXE Datei ist ungültig oder beschädigt !";
    case win::SE_ERR_ACCESSDENIED:
    case win::SE_ERR_SHARE:
      return "Dateizugriff wird vom Betriebssystem verweigert !";
    case win::SE_ERR_ASSOCINCOMPLETE:
    case win::SE_ERR_NOASSOC:
      return std::string("Der angegebene Dateityp ist auf Ihrem Computer keiner ") +
             "Anwendung zugeordnet !";
    default:
      return "Datei konnte nicht geöffnet werden !";
  }
}
}  // namespace

void TForm1::OpenUrlWithNotice(const std::string& url) {
  if (FMsg && FMsg->IsMsgShown(0) && FMsg->ShowMsg(0) != vcl::mrOk) return;
  win::ShellOpen(url);  // a failure is not reported
}

void TForm1::AHelpExecute(vcl::TObject*) {
  if (::chdir(AppDir.c_str()) != 0) {
    // The program folder has gone; the help file is looked for all the same.
  }
  if (win::FileExists(LocalHelpFile))
    win::ShellOpen(LocalHelpFile);
  else
    OpenUrlWithNotice(WebHelpUrl);
}

void TForm1::AShowAboutExecute(vcl::TObject*) {
  const std::string text =
      "Pellumbra Standard-Edition, Version 1.1\n"
      "Copyright © 2003-2026 Tarnwick Software. Alle Rechte vorbehalten.\n"
      "\n" +
      FreeImageText;
  vcl::MessageBox(text, MenuAbout, vcl::MB_OK);
}

void TForm1::Image2Click(vcl::TObject*) { win::ShellOpen(kHomePageUrl); }

void TForm1::ADefineTagsExecute(vcl::TObject*) {
  if (FTagEditor) FTagEditor->Show();
}

void TForm1::AShowRotateMirrorExecute(vcl::TObject*) {
  if (!Form4) return;
  Form4->MoveTo(FrameLeft() + 8, FrameTop() + 45);
  Form4->Show();
  Form4->BringToFront();
}

// The opener's answer may come long after the double click (xdg-open can
// wait for the program it started); it is shown when it comes, on the
// window thread, and the window goes on meanwhile.
void TForm1::ShellOpenFile(const std::string& path) {
  const std::string caption = Attention;
  win::ShellOpenAsync(path, [caption](int result) {
    if (result > 32) return;
    vcl::PostToWindowThread([caption, result] {
      vcl::MessageBox(OpenFailureText(result), caption, vcl::MB_OK | vcl::MB_ICONWARNING);
    });
  });
}
