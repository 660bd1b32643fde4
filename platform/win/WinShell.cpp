#include "platform/win/WinShell.h"

#include <gio/gdesktopappinfo.h>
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
#include <vector>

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

// Starts a command line (its program looked up on the PATH) in a session
// of its own and gives its process id; errno-style error number on failure.
int SpawnInSession(std::vector<std::string> words, pid_t& pid) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) return rc;
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  const int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc;
}

// Starts xdg-open with the one argument, in a session of its own, and
// gives its process id; errno-style error number on failure.
int StartOpener(const std::string& fileOrUrl, pid_t& pid) {
  if (fileOrUrl.empty()) return EINVAL;
  // The opener would take a leading "-" as one of its options.
  std::string argument = fileOrUrl[0] == '-' ? "./" + fileOrUrl : fileOrUrl;
  return SpawnInSession({"xdg-open", std::move(argument)}, pid);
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

// The command line of a program whose Exec line takes addresses (%u or
// %U), with the file's file:// address in their place. GIO would hand such
// a program the path instead, and a path that is not UTF-8 is one some of
// them (Chromium among them) cannot read from their command line; the
// address carries the name's bytes escaped. Empty for any other program.
std::vector<std::string> AddressCommand(GAppInfo* app, const std::string& path,
                                        const std::string& uri) {
  if (!G_IS_DESKTOP_APP_INFO(app)) return {};
  GDesktopAppInfo* desktop = G_DESKTOP_APP_INFO(app);
  if (g_desktop_app_info_get_boolean(desktop, "Terminal")) return {};
  char* exec = g_desktop_app_info_get_string(desktop, "Exec");
  if (!exec) return {};
  gint argc = 0;
  gchar** parsed = nullptr;
  const bool parsedOk = g_shell_parse_argv(exec, &argc, &parsed, nullptr);
  g_free(exec);
  if (!parsedOk) return {};
  std::vector<std::string> argv;
  bool takesAddress = false;
  for (gint i = 0; i < argc; ++i) {
    const std::string word = parsed[i];
    if (word == "%u" || word == "%U") {
      argv.push_back(uri);
      takesAddress = true;
    } else if (word == "%f" || word == "%F") {
      argv.push_back(path);
    } else if (word == "%i" || word == "%d" || word == "%D" || word == "%n" || word == "%N" ||
               word == "%v" || word == "%m") {
      // the icon and the deprecated codes stand for nothing here
    } else {
      std::string expanded;
      for (std::size_t k = 0; k < word.size(); ++k) {
        if (word[k] != '%' || k + 1 == word.size()) {
          expanded += word[k];
          continue;
        }
        const char code = word[++k];
        if (code == '%') expanded += '%';
        if (code == 'c') expanded += g_app_info_get_name(app);
        if (code == 'k' && g_desktop_app_info_get_filename(desktop))
          expanded += g_desktop_app_info_get_filename(desktop);
      }
      argv.push_back(expanded);
    }
  }
  g_strfreev(parsed);
  if (!takesAddress || argv.empty()) return {};
  return argv;
}

// Starts a command line as its own session; true when it started. It is
// reaped on a thread of its own.
bool StartCommand(std::vector<std::string> words) {
  pid_t pid = 0;
  if (SpawnInSession(std::move(words), pid) != 0) return false;
  ReapLater(pid, nullptr);
  return true;
}

// Hands path to the program associated with its type, through GIO; the
// shell's answer. Returns once the program has been started.
int OpenThroughGio(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  bool opened = false;
  if (GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                          G_FILE_QUERY_INFO_NONE, nullptr, &error)) {
    const char* type = g_file_info_get_content_type(info);
    if (GAppInfo* app = type ? g_app_info_get_default_for_type(type, FALSE) : nullptr) {
      char* uri = g_file_get_uri(file);
      std::vector<std::string> command = AddressCommand(app, path, uri);
      g_free(uri);
      if (!command.empty()) {
        opened = StartCommand(std::move(command));
      } else {
        GList files{file, nullptr, nullptr};
        opened = g_app_info_launch(app, &files, nullptr, &error);
      }
      g_object_unref(app);
    } else {
      g_set_error_literal(&error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "no program");
    }
    g_object_unref(info);
  }
  g_object_unref(file);
  if (opened) {
    if (error) g_error_free(error);
    return SE_OPENED;
  }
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
