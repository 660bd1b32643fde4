// The user's shell: special folders and opening files or web pages with
// the user's preferred program (xdg-open with an argument list, never a
// shell string). Tests install a responder so nothing is really opened.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace win {

constexpr int CSIDL_PERSONAL = 0x05;
constexpr int CSIDL_APPDATA = 0x1A;
constexpr int CSIDL_MYPICTURES = 0x27;

// The folder for a CSIDL value: pictures and documents are the XDG user
// folders (only when the folder exists); application data is
// $XDG_CONFIG_HOME or ~/.config. Empty text when unknown or missing.
// No closing separator.
std::string GetSpecialFolder(int csidl);

// Opens a file or URL with the user's program. Returns true when the opener
// was started. Never blocks on the opened program.
bool ShellOpen(const std::string& fileOrUrl);

// Test seam: when set, ShellOpen calls it instead and returns its result.
void SetShellOpenResponder(std::function<bool(const std::string&)> responder);

// A dropped-file list as the drop target hands it over: the paths of the
// dropped files in order. Its handle is the list's address.
struct DroppedFileList {
  std::vector<std::string> files;
};

// The number of files (index 0xFFFFFFFF), or the length of the path at
// index (0 when there is none); with out given, the path is copied there.
unsigned DragQueryFile(const DroppedFileList* list, unsigned index, std::string* out);

}  // namespace win
