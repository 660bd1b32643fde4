/*
 * Runs the open and save dialogs on a non-native QFileDialog, or through a responder a test
 * installs; both classes share RunDialog, which copies the result into FileName only when a file
 * was chosen. QtNameFilters turns the class library's "|"-separated filter into Qt's ";;"-joined
 * list, which RunDialog splits again.
 */
#include "platform/vcl/FileDialogs.h"

#include <QFileDialog>
#include <QStringList>

#include "platform/vcl/QtBridge.h"

namespace vcl {

namespace {
FileDialogResponder g_fileDialogResponder;

// Empty parts are kept: "a||b" split at '|' gives "a", "" and "b", and "" gives one empty part.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(sep, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}
}  // namespace

void SetFileDialogResponder(FileDialogResponder responder) {
  g_fileDialogResponder = std::move(responder);
}

std::string QtNameFilters(const std::string& filter) {
  if (filter.empty()) return {};
  std::vector<std::string> parts = Split(filter, '|');
  std::string out;
  // Parts are taken in pairs; a trailing description without patterns is dropped: "Text|*.txt|Odd"
  // yields only the first pair.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns;
    for (const std::string& p : Split(parts[i + 1], ';')) {
      if (p.empty()) continue;
      if (!patterns.empty()) patterns += ' ';
      patterns += p;
    }
    if (!out.empty()) out += ";;";
    // "Text(*.txt)|*.TXT;*.TX" becomes "Text(*.txt) (*.TXT *.TX)".
    out += parts[i] + " (" + patterns + ")";
  }
  return out;
}

bool TOpenDialog::Execute() { return RunDialog(false); }
bool TSaveDialog::Execute() { return RunDialog(true); }

bool TOpenDialog::RunDialog(bool save) {
  FileDialogCall call{save, Title, Filter, FileName};
  bool chosen = false;
  if (g_fileDialogResponder) {
    chosen = g_fileDialogResponder(call);
  } else {
    QFileDialog dialog(nullptr, ToQ(Title));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // ExistingFile lets the open dialog accept only a file that exists.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The dialog's default filter has no QDir::CaseSensitive: patterns
    // match without regard to case.
    std::string filters = QtNameFilters(Filter);
    if (!filters.empty()) dialog.setNameFilters(ToQ(filters).split(";;"));
    if (!FileName.empty()) dialog.selectFile(ToQ(FileName));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      call.fileName = FromQ(dialog.selectedFiles().front());
      chosen = true;
    }
  }
  // A responder that returns true without touching call.fileName sets FileName to the preset name.
  if (chosen) FileName = call.fileName;
  return chosen;
}

}  // namespace vcl
