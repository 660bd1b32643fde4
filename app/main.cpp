// The program's entry: creates the windows in their order and runs the
// message loop. An exception while the windows are created is shown and
// the program ends normally.
#include "app/MessageWin.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit3.h"
#include "app/Unit4.h"
#include "app/Unit5.h"
#include "app/imaging/BatchRun.h"
#include "gallery/forms/WinGalleryOptions.h"
#include "gallery/forms/WinTagEditor.h"
#include "platform/vcl/Forms.h"

int main(int argc, char** argv) {
  imaging::UseOneHeap();  // before the first thread
  CommandLine = CommandLineFromArgs(argc, argv);
  vcl::TApplication application(argc, argv);
  return application.Execute([&application] {
    application.CreateForm(Form1);
    application.CreateForm(Form2);
    application.CreateForm(OKBottomDlg);
    application.CreateForm(Form4);
    application.CreateForm(OKBottomDlg1);
    application.CreateForm(FMsg);
    application.CreateForm(FTagEditor);
    application.CreateForm(FGalleryOptions);
  });
}
