// pellumbra_workers_bench FOLDER [WIDTH HEIGHT [THUMB]]
//
// The whole batch as the window runs it (BatchRun over every picture of
// FOLDER in name order: load, size rule 0 to WIDTH x HEIGHT, default
// 1600 x 1600, filter, copy and THUMB-pixel thumbnail, default 180, written
// into images/ and images/thumbs/) with 1, 2, 4 and all workers, one pass
// each, every run in a process of its own so that each has its own peak
// memory; first without workers (every picture made on the run's own
// thread in its turn, as before). Every run must write the same bytes as
// that one. Then, in the same run and when they are installed, the peers
// making the same outputs (the copies from the sources fitted into
// WIDTH x HEIGHT, the thumbnails from the copies into THUMB x THUMB,
// quality 90 and 4:2:0 as the program writes): vipsthumbnail as one
// process on its own threads (one call for the copies, one for the
// thumbnails); and, the fair match for a run on every processor,
// vipsthumbnail and `gm batch` as one process per processor on one thread
// each, every process over its share of the files.
//
// Prints wall-clock time, processor time, the speed-up over one worker,
// peak resident memory and the most memory the pictures in work reserved
// at once, against the run's memory budget, and the peers' times against
// the run on all workers. Targets: peak memory within the budget; the same
// files from every run (the speed-up over one worker is printed, not held
// to a target). Exits 1 when one is missed.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/imaging/BatchRun.h"
#include "app/imaging/ImageLoader.h"
#include "app/imaging/ImagePipeline.h"
#include "benchmarks/BenchSupport.h"
#include "common/XTool.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/vcl/graphics/Jpeg.h"

namespace fs = std::filesystem;

namespace {

using bench::Clock;
using bench::MsSince;
using bench::OnPath;
using bench::PeakRssMb;
using bench::Spawn;

double CpuMs(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::vector<std::string> Pictures(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() &&
        imaging::FormatForExtension(imaging::SplitName(name).extension) >= 0)
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The run of one configuration, in this process: prints
// "<ms> <cpu ms> <peak RSS MB> <peak reserved MB> <pictures>".
int Child(const std::string& folder, int workers, const std::string& out, int width, int height,
          int thumb) {
  fs::create_directories(fs::path(out) / "images/thumbs");
  XTool tool;
  vcl::TBitmap source, output, turn;
  vcl::TJPEGImage jpeg;
  imaging::SharedImages images{source, output, jpeg, turn};
  imaging::RunSettings settings;
  settings.outputDir = out + "/";
  settings.targetWidth = width;
  settings.targetHeight = height;
  settings.thumbSize = thumb;
  const std::vector<std::string> names = Pictures(folder);
  std::vector<imaging::PlannedEntry> plan;
  for (const std::string& name : names) plan.push_back({folder, name, true, settings});

  const double cpuBefore = CpuMs(RUSAGE_SELF);
  const Clock::time_point start = Clock::now();
  imaging::WebNames webNames;
  int done = 0;
  std::int64_t reserved = 0;
  {
    imaging::BatchRun run(std::move(plan), images, workers);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const imaging::ImageOutcome outcome = run.Take(static_cast<int>(i), settings, tool, webNames);
      if (outcome.status == imaging::ImageStatus::kDone && outcome.errorKeys.empty()) ++done;
    }
    run.Finish();
    reserved = run.PeakReserved();
  }
  const double ms = MsSince(start);
  std::printf("%.1f %.1f %.1f %.1f %d\n", ms, CpuMs(RUSAGE_SELF) - cpuBefore, PeakRssMb(),
              static_cast<double>(reserved) / (1024.0 * 1024.0), done);
  return 0;
}

// The regular files directly in folder, in name order.
std::vector<std::string> RegularFiles(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Runs work(share, k) for k = 0 .. processes - 1 at once, each on a thread
// of its own, share every processes-th name from the k-th on; their
// wall-clock milliseconds until the last has ended.
double PerProcessor(const std::vector<std::string>& names, int processes,
                    const std::function<void(const std::vector<std::string>&, int)>& work) {
  std::vector<std::vector<std::string>> shares(static_cast<std::size_t>(processes));
  for (std::size_t i = 0; i < names.size(); ++i) shares[i % shares.size()].push_back(names[i]);
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (int k = 0; k < processes; ++k) {
    if (!shares[static_cast<std::size_t>(k)].empty())
      threads.emplace_back([&, k] { work(shares[static_cast<std::size_t>(k)], k); });
  }
  for (std::thread& t : threads) t.join();
  return MsSince(start);
}

std::map<std::string, std::string> Files(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).string()] = ReadAll(entry.path());
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 7 && args[0] == "--child") {
    QGuiApplication app(argc, argv);
    return Child(args[1], std::atoi(args[2].c_str()), args[3], std::atoi(args[4].c_str()),
                 std::atoi(args[5].c_str()), std::atoi(args[6].c_str()));
  }
  if (args.size() != 1 && args.size() != 3 && args.size() != 4) {
    std::cerr << "usage: pellumbra_workers_bench FOLDER [WIDTH HEIGHT [THUMB]]\n";
    return 2;
  }
  const std::string folder = fs::absolute(args[0]).string();
  const std::string width = args.size() >= 3 ? args[1] : "1600";
  const std::string height = args.size() >= 3 ? args[2] : "1600";
  const std::string thumb = args.size() == 4 ? args[3] : "180";
  const std::vector<std::string> names = Pictures(folder);
  if (names.empty()) {
    std::cerr << "no pictures in " << folder << "\n";
    return 2;
  }
  for (const std::string& name : names) ReadAll(fs::path(folder) / name);  // page cache

  const fs::path out =
      fs::temp_directory_path() / ("pellumbra_workers_" + std::to_string(getpid()));
  const std::string self = fs::canonical("/proc/self/exe").string();
  const int all = imaging::AvailableProcessors();
  // 0: no workers, every picture made on the run's own thread in its turn.
  std::vector<int> counts = {0, 1, 2, 4};
  if (all > 4) counts.push_back(all);
  counts.erase(std::remove_if(counts.begin(), counts.end(), [&](int c) { return c > all; }),
               counts.end());

  const double budgetMb = static_cast<double>(imaging::DefaultMemoryBudget()) / (1024.0 * 1024.0);
  std::printf("%zu pictures; copies %sx%s rule 0, thumbnails %s; %d processors; one pass each\n",
              names.size(), width.c_str(), height.c_str(), thumb.c_str(), all);
  std::printf("%-16s %10s %10s %8s %10s %12s\n", "run", "ms", "cpu ms", "speed-up", "peak RSS",
              "reserved MB");
  double oneWorker = 0, allWorkers = 0, peakRss = 0;
  bool same = true;
  std::map<std::string, std::string> reference;
  for (const int workers : counts) {
    const fs::path runOut = out / ("w" + std::to_string(workers));
    std::string line;
    if (!Spawn({self, "--child", folder, std::to_string(workers), runOut.string(), width, height,
                thumb},
               &line, nullptr)) {
      std::cerr << "the run with " << workers << " workers failed\n";
      return 2;
    }
    double ms = 0, cpu = 0, rss = 0, reserved = 0;
    int done = 0;
    std::sscanf(line.c_str(), "%lf %lf %lf %lf %d", &ms, &cpu, &rss, &reserved, &done);
    if (workers == 1) oneWorker = ms;
    allWorkers = ms;
    peakRss = std::max(peakRss, rss);
    const std::string label = workers == 0   ? std::string("one thread")
                              : workers == 1 ? std::string("1 worker")
                                             : std::to_string(workers) + " workers";
    if (workers == 0) {
      std::printf("%-16s %10.0f %10.0f %8s %8.0f MB %12s\n", label.c_str(), ms, cpu, "", rss, "");
    } else {
      std::printf("%-16s %10.0f %10.0f %8.2f %8.0f MB %12.0f\n", label.c_str(), ms, cpu,
                  oneWorker / ms, rss, reserved);
    }
    const std::map<std::string, std::string> files = Files(runOut);
    if (workers == 0) {
      reference = files;
      if (done != static_cast<int>(names.size()))
        std::printf("  (%d of %zu pictures made)\n", done, names.size());
    } else if (files != reference) {
      std::printf("  DIFFERENT FILES from the one-thread run\n");
      same = false;
    }
  }

  // The peers making the same outputs: vipsthumbnail as one process on its
  // own threads; then vipsthumbnail and GraphicsMagick as one process per
  // processor, each on one thread over its share of the files (every
  // all-th file), its copies first and then their thumbnails: the fair
  // match for a run on every processor.
  const std::string box = width + "x" + height;
  const std::string thumbBox = thumb + "x" + thumb;
  const std::string vipsOptions = "[Q=90,subsample-mode=on,strip]";
  double vipsMs = -1, vipsCoresMs = -1, gmCoresMs = -1;
  if (OnPath("vipsthumbnail")) {
    const fs::path dir = out / "vips";
    fs::create_directories(dir / "thumbs");
    std::vector<std::string> copyCall = {"vipsthumbnail", "--size", box, "-o",
                                         (dir / "%s.jpg").string() + vipsOptions};
    for (const std::string& name : names) copyCall.push_back((fs::path(folder) / name).string());
    double a = 0, b = 0;
    const bool copiesOk = Spawn(copyCall, nullptr, &a);
    std::vector<std::string> thumbCall = {"vipsthumbnail", "--size", thumbBox, "-o",
                                          (dir / "thumbs/%s.jpg").string() + vipsOptions};
    const std::vector<std::string> copies = RegularFiles(dir);
    thumbCall.insert(thumbCall.end(), copies.begin(), copies.end());
    const bool thumbsOk = Spawn(thumbCall, nullptr, &b);
    vipsMs = a + b;
    std::printf("%-16s %10.0f %10s %8s %11s (one process, its own threads; %zu of %zu copies%s)\n",
                "vipsthumbnail", vipsMs, "-", "-", "-", copies.size(), names.size(),
                copiesOk && thumbsOk ? "" : ", reported errors");

    setenv("VIPS_CONCURRENCY", "1", 1);
    std::atomic<bool> ok{true};  // set from the processes' threads
    vipsCoresMs = PerProcessor(names, all, [&](const std::vector<std::string>& share, int k) {
      const fs::path own = out / ("vips" + std::to_string(k));
      fs::create_directories(own / "thumbs");
      std::vector<std::string> call = {"vipsthumbnail", "--size", box, "-o",
                                       (own / "%s.jpg").string() + vipsOptions};
      for (const std::string& name : share) call.push_back((fs::path(folder) / name).string());
      bool good = Spawn(call, nullptr, nullptr);
      call = {"vipsthumbnail", "--size", thumbBox, "-o",
              (own / "thumbs/%s.jpg").string() + vipsOptions};
      const std::vector<std::string> made = RegularFiles(own);
      call.insert(call.end(), made.begin(), made.end());
      good = Spawn(call, nullptr, nullptr) && good;
      if (!good) ok = false;
    });
    unsetenv("VIPS_CONCURRENCY");
    std::printf("%-16s %10.0f %10s %8s %11s (one process per processor, one thread each%s)\n",
                "vipsthumbnail", vipsCoresMs, "-", "-", "-", ok ? "" : ", reported errors");
  }
  if (OnPath("gm")) {
    // The copy's box as the JPEG decoder's size hint: a reduced-size decode
    // where the picture allows one, as the batch's.
    setenv("OMP_NUM_THREADS", "1", 1);
    std::atomic<bool> ok{true};
    gmCoresMs = PerProcessor(names, all, [&](const std::vector<std::string>& share, int k) {
      const fs::path own = out / ("gm" + std::to_string(k));
      fs::create_directories(own / "thumbs");
      const fs::path script = own / "batch.txt";
      {
        std::ofstream lines(script);
        const auto quoted = [](const fs::path& path) {
          std::string text(1, '"');
          return text.append(path.string()).append(1, '"');
        };
        for (const std::string& name : share) {
          const fs::path copy = own / (fs::path(name).stem().string() + ".jpg");
          lines << "convert -size " << box << " " << quoted(fs::path(folder) / name)
                << " -auto-orient -resize " << box << " -quality 90 -sampling-factor 2x2 "
                << quoted(copy) << "\n";
        }
        for (const std::string& name : share) {
          const std::string web = fs::path(name).stem().string() + ".jpg";
          lines << "convert " << quoted(own / web) << " -resize " << thumbBox
                << " -quality 90 -sampling-factor 2x2 " << quoted(own / "thumbs" / web) << "\n";
        }
      }
      if (!Spawn({"gm", "batch", "-stop-on-error", "on", script.string()}, nullptr, nullptr))
        ok = false;
    });
    unsetenv("OMP_NUM_THREADS");
    std::printf("%-16s %10.0f %10s %8s %11s (one process per processor, one thread each%s)\n",
                "gm batch", gmCoresMs, "-", "-", "-", ok ? "" : ", reported errors");
  }
  fs::remove_all(out);

  const bool memoryOk = peakRss <= budgetMb;
  std::printf("all workers against one: %.2f x\n", oneWorker / allWorkers);
  const auto against = [&](const char* what, double ms) {
    if (ms >= 0) std::printf("%s against all workers: %.2f x\n", what, ms / allWorkers);
  };
  against("vipsthumbnail, one process per processor,", vipsCoresMs);
  against("gm batch, one process per processor,", gmCoresMs);
  against("vipsthumbnail, one process on its own threads,", vipsMs);
  std::printf("peak RSS %.0f MB, budget %.0f MB %s\n", peakRss, budgetMb,
              memoryOk ? "ok" : "MISSED");
  std::printf("same files with every number of workers: %s\n", same ? "yes" : "NO");
  return memoryOk && same ? 0 : 1;
}
