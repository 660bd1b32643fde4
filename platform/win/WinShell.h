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

// Opens a file or URL with the user's program: through xdg-open, or through
// GIO for a file whose name is not UTF-8 (xdg-open cannot find the type of
// such a file). Returns true when the opener was started; through GIO, true
// once the opening has been handed to its thread (a failure there is not
// reported). Never blocks on the opened program.
bool ShellOpen(const std::string& fileOrUrl);

// The shell's answer to opening something, in its numbers: above 32 the
// opener did its work; otherwise one of the error numbers below (any other
// number up to 32 is a failure without a more precise reason).
constexpr int SE_OPENED = 42;
constexpr int SE_ERR_FAILED = 0;
constexpr int SE_ERR_FNF = 2;           // file not found
constexpr int SE_ERR_PNF = 3;           // path not found
constexpr int SE_ERR_ACCESSDENIED = 5;  // no right to read it
constexpr int SE_ERR_BADFORMAT = 11;    // not a valid program file
constexpr int SE_ERR_SHARE = 26;        // sharing violation
constexpr int SE_ERR_ASSOCINCOMPLETE = 27;
constexpr int SE_ERR_NOASSOC = 31;  // no program for this kind of file

// The answer for the opener's wait status (as waitpid gives it), opening
// target: xdg-open's exit codes 0 done, 2 missing (SE_ERR_PNF when the
// folder holding a file path is missing too), 3 no program found, 5 no
// permission to read; 1, 4 (its tool failed) and a signal are failures
// without a reason.
int ShellResultOfExit(int waitStatus, const std::string& target);

// Opens a file or URL with the user's program like ShellOpen and, without
// blocking, hands the answer to done once the opener has ended: on a
// thread of its own, possibly long after the call (xdg-open may wait for
// the program it started). An opener that cannot be started answers at
// once, on the calling thread: SE_ERR_NOASSOC when there is no xdg-open,
// SE_ERR_FAILED otherwise. Through GIO the answer comes once the program
// has been started: SE_ERR_FNF or SE_ERR_PNF for a missing file,
// SE_ERR_NOASSOC when no program is associated with its type,
// SE_ERR_ACCESSDENIED, or SE_ERR_FAILED. With a responder installed (below) the answer
// comes at once: SE_OPENED for true, SE_ERR_FAILED for false.
void ShellOpenAsync(const std::string& fileOrUrl, std::function<void(int result)> done);

// Test seam: when set, ShellOpen and ShellOpenAsync call it instead of
// starting the opener; true stands for an opener that did its work.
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
