#include "platform/win/WinShell.h"

#include <gio/gio.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/win/CodePage.h"
#include "platform/win/WinFiles.h"

extern char** environ;

namespace win {
namespace {

std::mutex g_responderMutex;
std::function<bool(const std::string&)> g_responder;

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

std::string StripClosingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::string ConfigHome() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return StripClosingSeparators(config);
  const std::string home = HomeFolder();
  return home.empty() ? "" : PathJoin(home, ".config");
}

// Reads one entry of user-dirs.dirs. Its lines have the form
//   XDG_PICTURES_DIR="$HOME/Pictures"
// with a value that is either "$HOME" followed by a relative path or an
// absolute path; backslashes escape the next character. Empty when the
// key is missing or its value has neither form.
std::string ReadUserDir(const std::string& key) {
  const std::string configHome = ConfigHome();
  if (configHome.empty()) return "";
  std::string text;
  ReadWholeFile(PathJoin(configHome, "user-dirs.dirs"), text, 1 << 20);
  std::istringstream in(text);
  std::string line, found;
  while (std::getline(in, line)) {
    size_t pos = line.find_first_not_of(" \t");
    if (pos == std::string::npos || line[pos] == '#') continue;
    if (line.compare(pos, key.size(), key) != 0) continue;
    pos += key.size();
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos || line[pos] != '=') continue;
    pos = line.find_first_not_of(" \t", pos + 1);
    if (pos == std::string::npos || line[pos] != '"') continue;
    std::string value;
    bool closed = false;
    for (++pos; pos < line.size(); ++pos) {
      if (line[pos] == '\\' && pos + 1 < line.size()) {
        value += line[++pos];
      } else if (line[pos] == '"') {
        closed = true;
        break;
      } else {
        value += line[pos];
      }
    }
    if (!closed) continue;
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
      found = HomeFolder() + value.substr(5);  // the last valid line wins
    } else if (!value.empty() && value[0] == '/') {
      found = value;
    }
  }
  return found;
}

std::string UserFolder(const std::string& key, const std::string& fallbackName) {
  std::string folder = ReadUserDir(key);
  if (folder.empty()) {
    const std::string home = HomeFolder();
    if (home.empty()) return "";
    folder = PathJoin(home, fallbackName);
  }
  folder = StripClosingSeparators(folder);
  return DirectoryExists(folder) ? folder : "";
}

}  // namespace

std::string GetSpecialFolder(int csidl) {
  switch (csidl) {
    case CSIDL_MYPICTURES:
      return UserFolder("XDG_PICTURES_DIR", "Pictures");
    case CSIDL_PERSONAL:
      return UserFolder("XDG_DOCUMENTS_DIR", "Documents");
    case CSIDL_APPDATA:
      return ConfigHome();
    default:
      return "";
  }
}

namespace {

std::function<bool(const std::string&)> Responder() {
  std::lock_guard<std::mutex> lock(g_responderMutex);
  return g_responder;
}

// Starts xdg-open with the one argument, in a session of its own, and
// gives its process id; errno-style error number on failure.
int StartOpener(const std::string& fileOrUrl, pid_t& pid) {
  if (fileOrUrl.empty()) return EINVAL;
  // The opener would take a leading "-" as one of its options.
  std::string argument = fileOrUrl[0] == '-' ? "./" + fileOrUrl : fileOrUrl;
  std::string program = "xdg-open";
  char* argv[] = {program.data(), argument.data(), nullptr};

  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) return rc;
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  const int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  return rc;
}

// Waits for the opener on a thread of its own (it must be reaped, and the
// window must not wait for it), then hands on its wait status.
void ReapLater(pid_t pid, std::function<void(int status)> ended) {
  std::thread([pid, ended = std::move(ended)] {
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r < 0) status = W_EXITCODE(1, 0);
    if (ended) ended(status);
  }).detach();
}

bool IsFilePath(const std::string& target) { return target.find("://") == std::string::npos; }

// The answer for a missing file: SE_ERR_PNF when its folder is missing too.
int NotFoundResult(const std::string& target) {
  if (!IsFilePath(target)) return SE_ERR_FNF;
  const std::size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  return DirectoryExists(folder) ? SE_ERR_FNF : SE_ERR_PNF;
}

// xdg-open finds a file's type by its name as text, which fails for a name
// that is not UTF-8; GIO reads such a name by its bytes. These files go to
// their program through GIO, every other target through xdg-open.
bool OpensThroughGio(const std::string& target) {
  return IsFilePath(target) && !IsValidUtf8(target);
}

// Hands path to the program associated with its type, through GIO; the
// shell's answer. Returns once the program has been started.
int OpenThroughGio(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (opened) return SE_OPENED;
  int result = SE_ERR_FAILED;
  if (error && error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_NOT_FOUND:
        result = NotFoundResult(path);
        break;
      case G_IO_ERROR_NOT_SUPPORTED:  // no program for the type
        result = SE_ERR_NOASSOC;
        break;
      case G_IO_ERROR_PERMISSION_DENIED:
        result = SE_ERR_ACCESSDENIED;
        break;
      default:
        break;
    }
  }
  if (error) g_error_free(error);
  return result;
}

// Opens path through GIO on a thread of its own (the lookup reads the file
// and the desktop's association files) and hands on the answer.
void OpenThroughGioLater(const std::string& path, std::function<void(int result)> done) {
  std::thread([path, done = std::move(done)] {
    const int result = OpenThroughGio(path);
    if (done) done(result);
  }).detach();
}

}  // namespace

bool ShellOpen(const std::string& fileOrUrl) {
  if (auto responder = Responder()) return responder(fileOrUrl);
  if (OpensThroughGio(fileOrUrl)) {
    OpenThroughGioLater(fileOrUrl, nullptr);
    return true;
  }
  pid_t pid = 0;
  if (StartOpener(fileOrUrl, pid) != 0) return false;
  ReapLater(pid, nullptr);
  return true;
}

int ShellResultOfExit(int waitStatus, const std::string& target) {
  if (!WIFEXITED(waitStatus)) return SE_ERR_FAILED;
  switch (WEXITSTATUS(waitStatus)) {
    case 0:
      return SE_OPENED;
    case 2:
      return NotFoundResult(target);
    case 3:
      return SE_ERR_NOASSOC;
    case 5:
      return SE_ERR_ACCESSDENIED;
    default:
      return SE_ERR_FAILED;
  }
}

void ShellOpenAsync(const std::string& fileOrUrl, std::function<void(int result)> done) {
  if (auto responder = Responder()) {
    const int result = responder(fileOrUrl) ? SE_OPENED : SE_ERR_FAILED;
    if (done) done(result);
    return;
  }
  if (OpensThroughGio(fileOrUrl)) {
    OpenThroughGioLater(fileOrUrl, std::move(done));
    return;
  }
  pid_t pid = 0;
  if (const int rc = StartOpener(fileOrUrl, pid); rc != 0) {
    if (done) done(rc == ENOENT ? SE_ERR_NOASSOC : SE_ERR_FAILED);
    return;
  }
  ReapLater(pid, [fileOrUrl, done = std::move(done)](int status) {
    if (done) done(ShellResultOfExit(status, fileOrUrl));
  });
}

void SetShellOpenResponder(std::function<bool(const std::string&)> responder) {
  std::lock_guard<std::mutex> lock(g_responderMutex);
  g_responder = std::move(responder);
}

unsigned DragQueryFile(const DroppedFileList* list, unsigned index, std::string* out) {
  if (!list) return 0;
  if (index == 0xFFFFFFFFu) return static_cast<unsigned>(list->files.size());
  if (index >= list->files.size()) return 0;
  if (out) *out = list->files[index];
  return static_cast<unsigned>(list->files[index].size());
}

}  // namespace win
