#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/WinShell.h"
#include "tests/support/TempDir.h"
#include "tests/win/ScopedEnv.h"

namespace {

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

TEST_F(SpecialFolderTest, DefaultsToHomeFoldersOnlyWhenTheyExist) {
  MakeFolder(home_ + "/Pictures");
  EXPECT_EQ(win::GetSpecialFolder(win::CSIDL_MYPICTURES), home_ + "/Pictures");
  EXPECT_EQ(win::GetSpecialFolder(win::CSIDL_PERSONAL), "");
  EXPECT_EQ(win::GetSpecialFolder(0x7777), "");
}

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
    const std::string expected = *c.expected ? home_ + "/" + c.expected : "";
    EXPECT_EQ(win::GetSpecialFolder(win::CSIDL_MYPICTURES), expected) << c.line;
  }
}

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
  ASSERT_TRUE(WriteFileBytes(script, "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > '" + out +
                                         ".tmp'\n/bin/mv '" + out + ".tmp' '" + out + "'\n"));
  chmod(script.c_str(), 0755);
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
  EXPECT_FALSE(win::ShellOpen("/some/file.html"));
  EXPECT_FALSE(win::ShellOpen(""));
}

}  // namespace
