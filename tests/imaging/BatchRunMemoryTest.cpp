// A run's end gives back what its workers held: their picture objects,
// their filter set-ups and their decode buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/imaging/BatchRun.h"
#include "app/imaging/ImageResize.h"
#include "common/XTool.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/vcl/graphics/Jpeg.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The per-thread buffers that exist now.
struct ThreadBuffers {
  int workspaces = imaging::BatchRun::WorkspacesInUse();
  int scalers = imaging::ThreadsKeepingResizeBuffers();
  int coefficients = vcl::TJPEGImage::ThreadsKeepingCoefficientBuffers();

  void AtLeast(const ThreadBuffers& now) {
    workspaces = std::max(workspaces, now.workspaces);
    scalers = std::max(scalers, now.scalers);
    coefficients = std::max(coefficients, now.coefficients);
  }
};

TEST(BatchRunMemoryTest, TheRunsEndFreesWhatItsWorkersHeld) {
  // Progressive photos, so that a worker keeps a decode buffer too, and
  // large enough that the first one is still in work when it is taken.
  TempDir dir;
  const std::string source = dir / "source";
  fs::create_directories(source);
  fs::create_directories(dir / "out/images/thumbs");
  std::vector<imaging::PlannedEntry> plan;
  imaging::RunSettings settings;
  settings.outputDir = dir / "out/";
  settings.targetWidth = 400;
  settings.targetHeight = 300;
  settings.thumbSize = 120;
  {
    vcl::TBitmap bitmap;
    fixtures::PaintQuarters(bitmap, 2400, 1800);
    vcl::TJPEGImage writer;
    writer.SetProgressiveEncoding(true);
    for (int i = 0; i < 6; ++i) {
      const std::string name = "photo_" + std::to_string(i) + ".jpg";
      writer.SaveBitmapToFile(bitmap, source + "/" + name);
      plan.push_back({source, name, true, settings});
    }
  }

  // This thread keeps buffers of its own once it has made a picture (Take
  // makes one itself when no worker has begun it yet); made here first, so
  // that the counts below are the workers'.
  {
    vcl::TBitmap decoded, resized;
    vcl::TJPEGImage reader;
    reader.LoadFromFile(source + "/photo_0.jpg");
    reader.DecodeInto(decoded, 4);
    imaging::ResizeInto(decoded, resized, 40, 30);
  }
  const ThreadBuffers before;
  ThreadBuffers during = before;
  vcl::TBitmap sourceBitmap, output, turn;
  vcl::TJPEGImage jpeg;
  imaging::SharedImages images{sourceBitmap, output, jpeg, turn};
  images.WhileDecoding = [&] { during.AtLeast(ThreadBuffers()); };
  XTool tool;
  imaging::WebNames names;
  {
    imaging::BatchRun run(plan, images, 3);
    for (int i = 0; i < static_cast<int>(plan.size()); ++i) {
      const imaging::ImageOutcome outcome = run.Take(i, settings, tool, names);
      EXPECT_EQ(outcome.status, imaging::ImageStatus::kDone) << i;
      during.AtLeast(ThreadBuffers());
    }
    run.Finish();
    // Finish alone gives it all back, before the run object goes.
    const ThreadBuffers after;
    EXPECT_EQ(after.workspaces, before.workspaces);
    EXPECT_EQ(after.scalers, before.scalers);
    EXPECT_EQ(after.coefficients, before.coefficients);
  }
  // The workers were seen holding their objects while the run went on.
  EXPECT_GT(during.workspaces, before.workspaces);

  // A run left without Finish (an exception in the window's loop) gives
  // it back when it goes.
  {
    imaging::BatchRun run(plan, images, 3);
    run.Take(0, settings, tool, names);
  }
  const ThreadBuffers after;
  EXPECT_EQ(after.workspaces, before.workspaces);
  EXPECT_EQ(after.scalers, before.scalers);
  EXPECT_EQ(after.coefficients, before.coefficients);
}

}  // namespace
