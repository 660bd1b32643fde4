/*
 * Tests the win shell layer in two parts. The first is special-folder lookup from HOME,
 * XDG_CONFIG_HOME and user-dirs.dirs. The second is opening a target through three routes: a
 * responder hook, an opener program found on PATH, or, for names that are not UTF-8, the desktop's
 * type associations. Environment variables are changed through ScopedEnv objects, whose scopes
 * bound each change. The opener tests put shell scripts in a temporary bin folder and point PATH
 * at it. Each script writes its output to a .tmp file and then renames it, so polling never reads
 * a half-written file. While a responder is set its answer decides the result, so each test clears
 * it with nullptr.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/WinShell.h"
#include "tests/support/TempDir.h"
#include "tests/win/ScopedEnv.h"

namespace {

// Members initialise in declaration order: dir_ first, then the paths derived from it, then the
// environment entries that use those paths. Moving homeEnv_ or configEnv_ above home_ or config_
// would read strings not yet constructed.
class SpecialFolderTest : public ::testing::Test {
 protected:
  TempDir dir_;
  const std::string home_ = dir_ / "home";
  const std::string config_ = dir_ / "config";
  ScopedEnv homeEnv_{"HOME", home_};
  ScopedEnv configEnv_{"XDG_CONFIG_HOME", config_};

  void SetUp() override {
    mkdir(home_.c_str(), 0755);
    mkdir(config_.c_str(), 0755);
  }
  void WriteUserDirs(const std::string& text) {
    ASSERT_TRUE(WriteFileBytes(config_ + "/user-dirs.dirs", text));
  }
  void MakeFolder(const std::string& path) { std::filesystem::create_directories(path); }
};

// An existing Pictures folder under HOME is returned. Documents was never created, so it yields
// "". An id the lookup does not handle also yields "".
TEST_F(SpecialFolderTest, DefaultsToHomeFoldersOnlyWhenTheyExist) {
  MakeFolder(home_ + "/Pictures");
  EXPECT_EQ(win::GetSpecialFolder(win::CSIDL_MYPICTURES), home_ + "/Pictures");
  EXPECT_EQ(win::GetSpecialFolder(win::CSIDL_PERSONAL), "");
  EXPECT_EQ(win::GetSpecialFolder(0x7777), "");
}

// "$HOME" is expanded and a trailing slash dropped, so "$HOME/Bilder/" gives home_/Bilder. This
// wins over the existing home_/Pictures. Spaces at the start of a line and around '=' are
// accepted, and an absolute value is used as written.
TEST_F(SpecialFolderTest, ReadsUserDirsFile) {
  const std::string documents = dir_ / "abs/Dokumente";
  MakeFolder(home_ + "/Bilder");
  MakeFolder(documents);
  MakeFolder(home_ + "/Pictures");
  WriteUserDirs(
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_PICTURES_DIR=\"$HOME/Bilder/\"\n"
      "  XDG_DOCUMENTS_DIR = \"" +
      documents + "\"\n");
  EXPECT_EQ(win::GetSpecialFolder(win::CSIDL_MYPICTURES), home_ + "/Bilder");
  EXPECT_EQ(win::GetSpecialFolder(win::CSIDL_PERSONAL), documents);
}

// Each case wipes HOME and recreates only the case's folder, so falling back to Pictures can be
// seen. Escaped quotes in the value are unescaped. A relative value, a commented line and a key
// with extra letters are ignored and the default is used. A configured folder that is missing
// yields "" even though Pictures exists.
TEST_F(SpecialFolderTest, UserDirsEdgeCases) {
  struct Case {
    const char* line;
    const char* folder;    // under home, created before the lookup
    const char* expected;  // under home; "" for the empty text
  } cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"", "My \"Pics\"", "My \"Pics\""},
      {"XDG_PICTURES_DIR=\"Bilder\"", "Pictures", "Pictures"},  // relative: ignored
      {"#XDG_PICTURES_DIR=\"$HOME/Bilder\"", "Pictures", "Pictures"},
      {"XDG_PICTURES_DIRX=\"$HOME/Bilder\"", "Pictures", "Pictures"},
      {"XDG_PICTURES_DIR=\"$HOME/Gone\"", "Pictures", ""},  // configured but missing
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(home_);
    MakeFolder(home_ + "/" + c.folder);
    WriteUserDirs(std::string(c.line) + "\n");
    // An empty expected value means the empty string, not home_ + "/".
    const std::string expected = *c.expected ? home_ + "/" + c.expected : "";
    EXPECT_EQ(win::GetSpecialFolder(win::CSIDL_MYPICTURES), expected) << c.line;
  }
}

// APPDATA is XDG_CONFIG_HOME only when that is set and absolute. When it is unset or relative, it
// is HOME/.config.
TEST_F(SpecialFolderTest, AppDataIsConfigHome) {
  EXPECT_EQ(win::GetSpecialFolder(win::CSIDL_APPDATA), config_);
  {
    ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(win::GetSpecialFolder(win::CSIDL_APPDATA), home_ + "/.config");
  }
  ScopedEnv relative("XDG_CONFIG_HOME", std::string("relative/config"));
  EXPECT_EQ(win::GetSpecialFolder(win::CSIDL_APPDATA), home_ + "/.config");
}

TEST(ShellOpenTest, ResponderReceivesTheArgument) {
  std::vector<std::string> calls;
  // The responder gets the argument exactly as passed, and its return value becomes ShellOpen's
  // result.
  win::SetShellOpenResponder([&](const std::string& arg) {
    calls.push_back(arg);
    return arg != "fail";
  });
  EXPECT_TRUE(win::ShellOpen("https://example.invalid/help"));
  EXPECT_FALSE(win::ShellOpen("fail"));
  win::SetShellOpenResponder(nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"https://example.invalid/help", "fail"}));
}

// A stand-in opener found through PATH records the argument vector it got.
TEST(ShellOpenTest, StartsOpenerWithOneArgumentAndNoShell) {
  TempDir dir;
  const std::string out = dir / "args.txt";
  const std::string script = dir / "bin/xdg-open";
  // The script prints each argument in its own brackets on its own line, so the output shows how
  // many arguments arrived and where each one ends. It writes to a .tmp file and then moves it, so
  // args.txt appears only when complete.
  ASSERT_TRUE(WriteFileBytes(script, "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > '" + out +
                                         ".tmp'\n/bin/mv '" + out + ".tmp' '" + out + "'\n"));
  chmod(script.c_str(), 0755);
  // PATH holds only the script's folder, so xdg-open resolves to the script.
  ScopedEnv path("PATH", dir / "bin");

  struct Case {
    std::string argument;
    std::string expected;
  } cases[] = {
      {dir / "a b;touch pwned", "[" + (dir / "a b;touch pwned") + "]\n"},
      {"$(touch pwned)", "[$(touch pwned)]\n"},
      {"-v", "[./-v]\n"},  // never taken as an option of the opener
  };
  for (const auto& c : cases) {
    std::filesystem::remove(out);
    ASSERT_TRUE(win::ShellOpen(c.argument)) << c.argument;
    // ShellOpen returns before the opener finishes, so this polls up to 500 × 10 ms.
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ReadFileBytes(out), c.expected) << c.argument;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(ShellOpenTest, MissingOpenerOrEmptyArgumentFails) {
  TempDir dir;
  ScopedEnv path("PATH", dir.path());
  // With no opener on PATH the call fails. An empty argument fails too.
  EXPECT_FALSE(win::ShellOpen("/some/file.html"));
  EXPECT_FALSE(win::ShellOpen(""));
}

// xdg-open's exit codes as the shell's answers.
TEST(ShellOpenTest, ExitCodesBecomeTheShellsAnswers) {
  TempDir dir;
  WriteFileBytes(dir / "there.jpg", "x");
  const std::string file = dir / "there.jpg";
  const std::string gone = dir / "weg/nicht.jpg";
  const struct {
    // A normal exit code sits in bits 8–15 of a waitpid status, so exit code n is written n << 8.
    // The value 9, not shifted, is a status for termination by a signal.
    int status;  // as waitpid gives it
    std::string target;
    int result;
  } cases[] = {
      {0 << 8, file, win::SE_OPENED},
      {1 << 8, file, win::SE_ERR_FAILED},
      {2 << 8, file, win::SE_ERR_FNF},
      {2 << 8, gone, win::SE_ERR_PNF},  // the folder is missing too
      {2 << 8, "https://example.invalid/x", win::SE_ERR_FNF},
      {3 << 8, file, win::SE_ERR_NOASSOC},
      {4 << 8, file, win::SE_ERR_FAILED},
      {5 << 8, file, win::SE_ERR_ACCESSDENIED},
      {9, file, win::SE_ERR_FAILED},  // killed by a signal
  };
  for (const auto& c : cases)
    EXPECT_EQ(win::ShellResultOfExit(c.status, c.target), c.result) << c.status << " " << c.target;
}

// The answer comes once the opener has ended, on another thread; the call
// itself returns while the opener still runs.
TEST(ShellOpenTest, AsyncAnswerArrivesWhenTheOpenerEnds) {
  TempDir dir;
  const std::string gate = dir / "gate";
  const std::string script = dir / "bin/xdg-open";
  // The script loops until the gate file exists, then exits with the number the gate file
  // contains. The test checks that no answer has arrived after 100 ms, then publishes the gate
  // with a rename so the script never reads a partial number.
  ASSERT_TRUE(WriteFileBytes(script, "#!/bin/sh\nwhile [ ! -e '" + gate +
                                         "' ]; do sleep 0.01; done\nexit $(cat '" + gate + "')\n"));
  chmod(script.c_str(), 0755);
  // /usr/bin and /bin stay on PATH so the script can find sleep and cat.
  ScopedEnv path("PATH", dir / "bin:/usr/bin:/bin");
  for (const auto& [code, expected] :
       {std::pair{0, win::SE_OPENED}, std::pair{3, win::SE_ERR_NOASSOC}}) {
    std::filesystem::remove(gate);
    std::promise<int> answer;
    auto future = answer.get_future();
    const auto caller = std::this_thread::get_id();
    std::thread::id answeredOn;
    win::ShellOpenAsync(dir / "a.jpg", [&](int result) {
      answeredOn = std::this_thread::get_id();
      answer.set_value(result);
    });
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    ASSERT_TRUE(WriteFileBytes(gate + ".tmp", std::to_string(code)));
    std::filesystem::rename(gate + ".tmp", gate);
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get(), expected);
    // The callback must run on a thread other than the caller's.
    EXPECT_NE(answeredOn, caller);
  }
}

// A file whose name is not UTF-8 reaches the program associated with its
// type by its exact bytes (GIO, not xdg-open, which cannot type such a
// name): a program that takes paths gets the path, one that takes
// addresses (as web browsers do) the file:// address with the byte
// escaped. The desktop here knows one of each, for JPEG and GIF files only.
TEST(ShellOpenTest, ANameThatIsNotUtf8ReachesItsProgramByItsBytes) {
  TempDir dir;
  const std::string got = dir / "got";
  const std::string viewer = dir / "bin/viewer";
  ASSERT_TRUE(WriteFileBytes(viewer, "#!/bin/sh\nprintf '%s' \"$1\" > '" + got + ".tmp'\nmv '" +
                                         got + ".tmp' '" + got + "'\n"));
  chmod(viewer.c_str(), 0755);
  // The viewer's Exec line uses %f, a local path. The browser's uses %U, addresses, and its script
  // records $2 because $1 is "--new-window". mimeapps.list maps JPEG to the viewer and GIF to the
  // browser.
  ASSERT_TRUE(WriteFileBytes(dir / "data/applications/viewer.desktop",
                             "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + viewer +
                                 " %f\nMimeType=image/jpeg;\n"));
  const std::string gotAddress = dir / "gotAddress";
  const std::string browser = dir / "bin/browser";
  ASSERT_TRUE(WriteFileBytes(browser, "#!/bin/sh\nprintf '%s' \"$2\" > '" + gotAddress +
                                          ".tmp'\nmv '" + gotAddress + ".tmp' '" + gotAddress +
                                          "'\n"));
  chmod(browser.c_str(), 0755);
  ASSERT_TRUE(WriteFileBytes(dir / "data/applications/browser.desktop",
                             "[Desktop Entry]\nType=Application\nName=Browser\nExec=" + browser +
                                 " --new-window %U\nMimeType=image/gif;\n"));
  ASSERT_TRUE(WriteFileBytes(
      dir / "config/mimeapps.list",
      "[Default Applications]\nimage/jpeg=viewer.desktop\nimage/gif=browser.desktop\n"));
  // The type database of the system, and no program but the viewer.
  std::filesystem::create_directories(dir / "system");
  // XDG_DATA_DIRS and XDG_CONFIG_DIRS point at a folder that holds only a link to the system MIME
  // database. File types are still detected, but no system-installed program is found.
  std::filesystem::create_directory_symlink("/usr/share/mime", dir / "system/mime");
  ScopedEnv data("XDG_DATA_HOME", dir / "data");
  ScopedEnv dataDirs("XDG_DATA_DIRS", dir / "system");
  ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
  ScopedEnv configDirs("XDG_CONFIG_DIRS", dir / "system");
  ScopedEnv path("PATH", dir / "bin:/usr/bin:/bin");  // no xdg-open is asked

  // The name is split into adjacent literals so the hex escape ends before the "e". Written
  // together, "\xDFe" would parse as one longer escape.
  const std::string photo = dir /
                            "Stra\xDF"
                            "e.jpg";
  ASSERT_TRUE(WriteFileBytes(photo, "\xFF\xD8\xFF\xE0"));
  ASSERT_TRUE(WriteFileBytes(dir / "Stra\xDF"
                                   "e.png",
                             "\x89PNG\r\n\x1a\n"));
  const std::string gif = dir /
                          "Stra\xDF"
                          "e.gif";
  ASSERT_TRUE(WriteFileBytes(gif, "GIF89a"));
  const struct {
    std::string target;
    int result;
  } cases[] = {
      {photo, win::SE_OPENED},
      {gif, win::SE_OPENED},
      {dir / "Stra\xDF"
             "e.png",
       win::SE_ERR_NOASSOC},  // no program for PNG
      {dir / "fehlt\xDF.jpg", win::SE_ERR_FNF},
      {dir / "fehlt\xDF/a.jpg", win::SE_ERR_PNF},
  };
  // Each answer is awaited for up to 10 s. PNG has no program, so it gives no association. A
  // missing file gives file-not-found, and a missing folder gives path-not-found.
  for (const auto& c : cases) {
    std::promise<int> answer;
    auto future = answer.get_future();
    win::ShellOpenAsync(c.target, [&](int result) { answer.set_value(result); });
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.target;
    EXPECT_EQ(future.get(), c.result) << c.target;
  }
  for (int i = 0; i < 500 && !std::filesystem::exists(got); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadFileBytes(got), photo);
  for (int i = 0; i < 500 && !std::filesystem::exists(gotAddress); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadFileBytes(gotAddress), "file://" + dir.path() + "/Stra%DFe.gif");
}

// No waiting happens before the check, so every callback must already have run before
// ShellOpenAsync returned. The results come in call order: no opener on PATH gives no association,
// and an empty target gives failed. A responder returning true gives opened, and false gives
// failed.
TEST(ShellOpenTest, AsyncAnswersAtOnceWithoutAnOpenerOrWithAResponder) {
  TempDir dir;
  std::vector<int> results;
  {
    ScopedEnv path("PATH", dir.path());
    win::ShellOpenAsync("/some/file.html", [&](int r) { results.push_back(r); });
    win::ShellOpenAsync("", [&](int r) { results.push_back(r); });
  }
  win::SetShellOpenResponder([](const std::string& target) { return target == "ok"; });
  win::ShellOpenAsync("ok", [&](int r) { results.push_back(r); });
  win::ShellOpenAsync("nein", [&](int r) { results.push_back(r); });
  win::SetShellOpenResponder(nullptr);
  EXPECT_EQ(results, (std::vector<int>{win::SE_ERR_NOASSOC, win::SE_ERR_FAILED, win::SE_OPENED,
                                       win::SE_ERR_FAILED}));
}

}  // namespace
