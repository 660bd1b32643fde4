// pellumbra_window_bench FOLDER [WIDTH HEIGHT] [--runs N]
//
// The batch as a user starts it: the main window, shown on the offscreen
// platform, opens a folder that holds FOLDER's pictures, the copies' size
// is set to WIDTH x HEIGHT (default 1600 x 1600, size rule 0, thumbnails of
// 180), and its start action runs with every question answered Yes (so the
// run writes copies, thumbnails and the gallery pages into the folder's
// _Pellumbra, filters a preview of every output and keeps the window
// answering). N runs (default 2), one after the other in the same window.
//
// The folder the window opens is a temporary one with hard links to
// FOLDER's files (copies where links cannot be made), removed at the end;
// FOLDER itself is not written. The window keeps its settings in a
// temporary home. The run uses as many workers as this process has
// processors: under `taskset -c 2` one.
//
// Prints per run its wall-clock milliseconds, the pictures written, the
// error messages shown, and the resident memory of the process before the
// run and after it has ended (and the peak).

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/imaging/BatchRun.h"
#include "benchmarks/BenchSupport.h"
#include "platform/vcl/Forms.h"

namespace fs = std::filesystem;

namespace {

using bench::Clock;
using bench::MsSince;
using bench::PeakRssMb;
using bench::RssMb;

int CountFiles(const fs::path& folder) {
  if (!fs::is_directory(folder)) return 0;
  int n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) n += entry.is_regular_file();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  imaging::UseOneHeap();  // as the program does, before the first thread
  std::vector<std::string> args(argv + 1, argv + argc);
  int runs = 2;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--runs") {
      runs = std::max(1, std::atoi(args[i + 1].c_str()));
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      break;
    }
  }
  if (args.size() != 1 && args.size() != 3) {
    std::cerr << "usage: pellumbra_window_bench FOLDER [WIDTH HEIGHT] [--runs N]\n";
    return 2;
  }
  const fs::path source = fs::absolute(args[0]);
  const std::string width = args.size() == 3 ? args[1] : "1600";
  const std::string height = args.size() == 3 ? args[2] : "1600";

  const fs::path temp =
      fs::temp_directory_path() / ("pellumbra_window_" + std::to_string(getpid()));
  const fs::path photos = temp / "photos";
  const fs::path home = temp / "home";
  fs::create_directories(photos);
  fs::create_directories(home / ".config");
  int pictures = 0;
  for (const auto& entry : fs::directory_iterator(source)) {
    if (!entry.is_regular_file()) continue;
    std::error_code error;
    fs::create_hard_link(entry.path(), photos / entry.path().filename(), error);
    if (error) fs::copy_file(entry.path(), photos / entry.path().filename());
    ++pictures;
  }
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The window reads its language file from the current folder, as when it
  // is started from its program folder.
  const fs::path programDir = fs::canonical("/proc/self/exe").parent_path();
  if (chdir(programDir.c_str()) != 0) {
    std::cerr << "cannot enter " << programDir << "\n";
    return 2;
  }

  int messages = 0;
  std::string firstMessage;
  int status = 0;
  {
    vcl::TApplication application(argc, argv);
    vcl::SetMessageBoxResponder([&](const vcl::MessageBoxCall& call) {
      if ((call.flags & 0x0F) == vcl::MB_YESNO) return vcl::IDYES;
      if (messages++ == 0) firstMessage = call.text;
      return vcl::IDOK;
    });
    auto form = std::make_unique<TForm1>(nullptr);
    form->Show();
    form->SelectFileByPath(photos.string());
    form->CheckBox4->SetChecked(true);
    form->Edit1->SetText(width);
    form->Edit2->SetText(height);
    application.ProcessMessages();

    std::printf("%d files (%d in the file list); copies %sx%s rule 0, thumbnails 180\n", pictures,
                form->FileListBox1->Count(), width.c_str(), height.c_str());
    std::printf("%-6s %10s %8s %9s %12s %11s %9s\n", "run", "ms", "copies", "messages",
                "RSS before", "RSS after", "peak");
    for (int run = 1; run <= runs; ++run) {
      const double before = RssMb();
      const int messagesBefore = messages;
      const Clock::time_point start = Clock::now();
      form->AStartBatch->Execute();
      const double ms = MsSince(start);
      application.ProcessMessages();
      const double after = RssMb();
      const int copies = CountFiles(photos / "_Pellumbra/images");
      std::printf("%-6d %10.0f %8d %9d %9.0f MB %8.0f MB %6.0f MB\n", run, ms, copies,
                  messages - messagesBefore, before, after, PeakRssMb());
      if (copies == 0) status = 1;
    }
    if (!firstMessage.empty()) std::printf("first message: %s\n", firstMessage.c_str());
    form->Close();
    form.reset();
    vcl::SetMessageBoxResponder(nullptr);
  }
  fs::remove_all(temp);
  return status;
}
