// The window's loading path against a decoder that a file has taken over
// (HostileDecoder.cpp, which the loader starts from this program's folder):
// each attack changes nothing the window uses.
#include <FreeImage.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/imaging/BatchRun.h"
#include "app/imaging/ImageLoader.h"
#include "app/imaging/ImagePipeline.h"
#include "common/XTool.h"
#include "platform/vcl/graphics/Graphics.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TempDir.h"

namespace {

using imaging::LoadResult;

// The quarters picture as a PNG file whose bytes (after its end) make the
// decoder carry out attack.
std::string HostilePng(const std::string& attack) {
  return fixtures::DataBytes("quarters.png") + "HOSTILE:" + attack + ";";
}

struct Loaded {
  LoadResult result;
  std::vector<std::pair<std::int64_t, std::int64_t>> sizesTold;
};

Loaded Load(vcl::TBitmap& target, const TempDir& dir, const std::string& name,
            const std::string& bytes) {
  EXPECT_TRUE(WriteFileBytes(dir / name, bytes));
  Loaded loaded;
  const std::string extension = name.substr(name.rfind('.'));
  loaded.result = LoadImageFile(target, dir / name, extension, nullptr, {}, nullptr,
                                [&](std::int64_t width, std::int64_t height) {
                                  loaded.sizesTold.emplace_back(width, height);
                                });
  return loaded;
}

// The errno the decoder painted for its attempt i.
int Reported(const vcl::TBitmap& bitmap, int i) {
  const fixtures::Rgb pixel = fixtures::PixelAt(bitmap, i, 0);
  EXPECT_EQ(pixel.g, 0x11) << "attempt " << i << " reported";
  return pixel.b;
}

}  // namespace

// A decoder that keeps (or takes again) a writable mapping of the pixels
// after its answer and paints them: the picture it answered for fails, and
// the clean PNG and TIFF files after it come out right and stay so.
TEST(HostileDecoderTest, PixelsHandedOverAreOutOfItsReach) {
  TempDir dir;
  for (const char* attack : {"keep-writing", "remap"}) {
    SCOPED_TRACE(attack);
    vcl::TBitmap hostile;
    const Loaded loaded = Load(hostile, dir, "hostile.png", HostilePng(attack));
    std::vector<std::unique_ptr<vcl::TBitmap>> clean;
    for (int i = 0; i < 6; ++i) {
      clean.push_back(std::make_unique<vcl::TBitmap>());
      const bool png = i % 2 == 0;
      ASSERT_EQ(Load(*clean.back(), dir, png ? "clean.png" : "clean.tif",
                     fixtures::DataBytes(png ? "quarters.png" : "quarters.tif"))
                    .result,
                LoadResult::kLoaded);
    }
    // Time for a decoder that is still around to paint.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (std::string(attack) == "keep-writing") {
      EXPECT_EQ(loaded.result, LoadResult::kFailed) << "it held the pixels after its answer";
      EXPECT_TRUE(hostile.Empty());
    } else if (loaded.result == LoadResult::kLoaded) {
      // It asked to map them again too late: they are as it answered.
      EXPECT_EQ(fixtures::CheckQuarters(hostile, 0), "");
    }
    for (const auto& bitmap : clean) EXPECT_EQ(fixtures::CheckQuarters(*bitmap, 0), "");
  }
}

// Writes past the end of the memory objects it holds, to grow this
// process's memory: refused, and the picture keeps the memory it was given.
TEST(HostileDecoderTest, CannotGrowTheWindowsMemory) {
  TempDir dir;
  vcl::TBitmap bitmap;
  ASSERT_EQ(Load(bitmap, dir, "grow.png", HostilePng("grow")).result, LoadResult::kLoaded);
  EXPECT_EQ(bitmap.Capacity(), vcl::TBitmap::MemoryFor(32, 24));
  for (int i = 0; i < 3; ++i) {
    const int error = Reported(bitmap, i);
    EXPECT_TRUE(error == EFBIG || error == EPERM) << "attempt " << i << ": " << error;
  }
}

// Raises its own address-space limit to map 2 GB: refused, and the limit
// the window set holds.
TEST(HostileDecoderTest, CannotRaiseItsLimits) {
  TempDir dir;
  vcl::TBitmap bitmap;
  ASSERT_EQ(Load(bitmap, dir, "limits.png", HostilePng("limits")).result, LoadResult::kLoaded);
  EXPECT_EQ(Reported(bitmap, 0), EPERM) << "setrlimit";
  EXPECT_EQ(Reported(bitmap, 1), EPERM) << "prlimit64";
  EXPECT_EQ(Reported(bitmap, 2), ENOMEM) << "2 GB beyond the limit for a 32 x 24 picture";
}

// Looks whether paths exist: every look fails alike, so the picture (which
// the gallery would publish) tells nothing about the file system.
TEST(HostileDecoderTest, LearnsNothingAboutTheFileSystem) {
  TempDir dir;
  vcl::TBitmap bitmap;
  ASSERT_EQ(Load(bitmap, dir, "stat.png", HostilePng("stat")).result, LoadResult::kLoaded);
  const char* looks[] = {
      "stat /",           "stat / (AT_EMPTY_PATH)",           "access /",
      "stat /etc/passwd", "stat /etc/passwd (AT_EMPTY_PATH)", "access /etc/passwd",
      "stat missing",     "stat missing (AT_EMPTY_PATH)",     "access missing"};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Reported(bitmap, i), EPERM) << looks[i];
}

// Sizes the window did not accept, reserve memory for and size a target
// by: the size without the header answer, or a larger one after it. The
// file fails, nothing is reserved beyond the header's size, and the next
// file loads on a fresh decoder.
TEST(HostileDecoderTest, SizesOutOfTheProtocolsOrderFailTheFile) {
  TempDir dir;
  struct Case {
    const char* attack;
    std::vector<std::pair<std::int64_t, std::int64_t>> told;
  } cases[] = {
      {"size-first", {}},
      {"more-pixels", {{32, 24}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attack);
    vcl::TBitmap bitmap;
    const Loaded loaded = Load(bitmap, dir, "size.png", HostilePng(c.attack));
    EXPECT_EQ(loaded.result, LoadResult::kFailed);
    EXPECT_EQ(loaded.sizesTold, c.told);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.Capacity(), 0u);
    ASSERT_EQ(Load(bitmap, dir, "clean.png", fixtures::DataBytes("quarters.png")).result,
              LoadResult::kLoaded);
    EXPECT_EQ(fixtures::CheckQuarters(bitmap, 0), "");
  }
}

namespace {

// Every process below this one: the launchers and their decoders.
std::vector<pid_t> Descendants() {
  std::vector<pid_t> found{getpid()};
  for (std::size_t i = 0; i < found.size(); ++i) {
    const std::string tasks = "/proc/" + std::to_string(found[i]) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      std::ifstream in(task.path() / "children");
      pid_t child;
      while (in >> child) found.push_back(child);
    }
  }
  found.erase(found.begin());
  return found;
}

// The processes below this one that are decoders (children of a launcher),
// and those that hold a memory object.
std::string DecodersAndMemory() {
  std::string seen;
  for (const pid_t pid : Descendants()) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string comm, state;
    pid_t pid_, parent = 0;
    stat >> pid_ >> comm >> state >> parent;
    if (parent != getpid()) seen += "decoder " + std::to_string(pid) + " (" + state + ") ";
    std::error_code error;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
      const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
      if (target.rfind("/memfd:", 0) == 0) seen += std::to_string(pid) + " holds " + target + " ";
    }
  }
  return seen;
}

struct Picture {
  LoadResult result = LoadResult::kFailed;
  int width = 0;
  int height = 0;
  std::vector<fixtures::Rgb> pixels;
  std::vector<unsigned char> profile;
};

Picture LoadPicture(const TempDir& dir, const std::string& name, const std::string& bytes) {
  EXPECT_TRUE(WriteFileBytes(dir / name, bytes));
  vcl::TBitmap bitmap;
  Picture picture;
  picture.result = LoadImageFile(bitmap, dir / name, name.substr(name.rfind('.')), nullptr, {},
                                 &picture.profile);
  picture.width = bitmap.Width();
  picture.height = bitmap.Height();
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x)
      picture.pixels.push_back(fixtures::PixelAt(bitmap, x, y));
  }
  return picture;
}

bool Same(const Picture& a, const Picture& b) {
  if (a.result != b.result || a.width != b.width || a.height != b.height ||
      a.profile != b.profile || a.pixels.size() != b.pixels.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    if (!fixtures::Near(a.pixels[i], b.pixels[i], 0)) return false;
  }
  return true;
}

}  // namespace

// Whatever a file makes of its decoder, the clean files after it come out
// exactly as they do from a fresh decoder (pixels and colour profile), no
// decoder is left holding memory, and a slow decoder costs its own file's
// time only.
TEST(HostileDecoderTest, AFileThatTakesOverItsDecoderReachesNoOtherFile) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> clean = {
      {"clean.png", fixtures::QuartersWithProfile(FIF_PNG, fixtures::MakeProfile(700, 0x21))},
      {"clean.tif", fixtures::DataBytes("quarters.tif")},
      {"plain.png", fixtures::DataBytes("quarters.png")},
  };
  std::vector<Picture> fresh;
  for (const auto& [name, bytes] : clean) {
    fresh.push_back(LoadPicture(dir, name, bytes));
    ASSERT_EQ(fresh.back().result, LoadResult::kLoaded) << name;
  }
  ASSERT_FALSE(fresh[0].profile.empty());

  using std::chrono::milliseconds;
  enum class Outcome { kLoaded, kFailed, kEither };
  struct Case {
    const char* attack;
    Outcome outcome;
    milliseconds atLeast;  // the hostile file's own time
  } cases[] = {
      {"paint-next", Outcome::kLoaded, milliseconds(0)},
      {"keep-writing", Outcome::kFailed, milliseconds(0)},
      {"remap", Outcome::kEither, milliseconds(0)},
      {"keep-fds", Outcome::kLoaded, milliseconds(0)},
      {"largest", Outcome::kFailed, milliseconds(0)},  // not the size the file gives
      {"profile", Outcome::kLoaded, milliseconds(0)},  // with the file's own (none)
      {"sleep-1500", Outcome::kLoaded, milliseconds(1500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attack);
    const auto start = std::chrono::steady_clock::now();
    const Picture hostile = LoadPicture(dir, "hostile.png", HostilePng(c.attack));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, c.atLeast + std::chrono::seconds(5)) << "ended with its answer";
    if (c.outcome != Outcome::kEither) {
      EXPECT_EQ(hostile.result,
                c.outcome == Outcome::kLoaded ? LoadResult::kLoaded : LoadResult::kFailed);
    }
    if (hostile.result == LoadResult::kLoaded) {
      EXPECT_TRUE(Same(hostile, fresh[2])) << "as the file is, its profile (none) included";
    }
    EXPECT_EQ(DecodersAndMemory(), "") << "after the hostile file";
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < clean.size(); ++i) {
        const auto before = std::chrono::steady_clock::now();
        EXPECT_TRUE(Same(LoadPicture(dir, clean[i].first, clean[i].second), fresh[i]))
            << clean[i].first << " round " << round;
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
      }
    }
    EXPECT_EQ(DecodersAndMemory(), "");
  }
}

// A run whose window is closed while it waits for a slow picture (its
// decoder sleeps before it answers) breaks off the wait at once; taken
// again, the entry comes out as it would have, and a run that ends then
// does not wait for the slow pictures its workers are on.
TEST(HostileDecoderTest, AWaitBrokenOffForACloseLeavesTheRunWhole) {
  TempDir dir;
  const std::string source = dir / "source";
  std::filesystem::create_directories(source);
  std::filesystem::create_directories(dir / "out/images/thumbs");
  std::vector<std::string> names = {"a_slow.png"};
  ASSERT_TRUE(WriteFileBytes(source + "/" + names[0], HostilePng("sleep-1500")));
  for (int i = 0; i < 5; ++i) {
    names.push_back("b_slower" + std::to_string(i) + ".png");
    ASSERT_TRUE(WriteFileBytes(source + "/" + names.back(), HostilePng("sleep-8000")));
  }
  vcl::TBitmap sourceBitmap, output, turn;
  vcl::TJPEGImage jpeg;
  imaging::SharedImages images{sourceBitmap, output, jpeg, turn};
  struct Closed {};
  int waits = 0;
  images.WhileDecoding = [&] {
    if (++waits == 5) throw Closed();  // the window's close, a quarter second in
  };
  imaging::RunSettings settings;
  settings.outputDir = dir / "out/";
  settings.targetWidth = 40;
  settings.targetHeight = 30;
  settings.thumbSize = 20;
  XTool tool;
  for (const int workers : {0, 2}) {
    SCOPED_TRACE(workers);
    waits = 0;
    imaging::WebNames webNames;
    std::vector<imaging::PlannedEntry> plan;
    for (const std::string& name : names) plan.push_back({source, name, true, settings});
    const auto start = std::chrono::steady_clock::now();
    {
      imaging::BatchRun run(std::move(plan), images, workers);
      EXPECT_THROW(run.Take(0, settings, tool, webNames), Closed);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
      const imaging::ImageOutcome outcome = run.Take(0, settings, tool, webNames);
      EXPECT_EQ(outcome.status, imaging::ImageStatus::kDone);
      EXPECT_EQ(outcome.output.width, 40);
      EXPECT_TRUE(outcome.copySaved);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500 + 2500))
        << "the run ended without the slower pictures";
    EXPECT_EQ(DecodersAndMemory(), "");
  }
}
