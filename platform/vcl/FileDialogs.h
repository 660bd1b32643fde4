// The class library's file open and save dialogs. A filter is written as
// the class library writes it: pairs of "description|patterns", patterns
// separated by ";" ("Html(*.html)|*.HTML;*.HTM|Text(*.txt)|*.TXT");
// patterns match without regard to A-Z case. The save dialog replaces an
// existing file without asking.
#pragma once

#include <functional>
#include <string>

#include "platform/vcl/Controls.h"

namespace vcl {

struct FileDialogCall {
  bool save = false;  // a save dialog, else an open dialog
  std::string title;
  std::string filter;
  std::string fileName;  // in: the preset name; out: the chosen path
};
// Answers a dialog instead of showing it: returns true when a file was
// chosen and leaves its path in call.fileName.
using FileDialogResponder = std::function<bool(FileDialogCall& call)>;
// Test seam: answers every file dialog instead of showing it.
void SetFileDialogResponder(FileDialogResponder responder);

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* owner) : TComponent(owner) {}
  // Shows the dialog; true when the user chose a file, whose full path is
  // then FileName. Cancelled: false, FileName unchanged.
  virtual bool Execute();

  std::string FileName;
  std::string Filter;
  std::string Title;

 protected:
  bool RunDialog(bool save);
};

class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}
  bool Execute() override;
};

// The class library's filter as Qt's name filter list ("Html(*.html)
// (*.HTML *.HTM);;Text(*.txt) (*.TXT)"); empty for an empty filter.
std::string QtNameFilters(const std::string& filter);

}  // namespace vcl
