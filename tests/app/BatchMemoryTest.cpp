// After a run through the window, nothing of its workers stays behind: the
// window holds the same per-thread buffers as before the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/Unit1.h"
#include "app/imaging/BatchRun.h"
#include "app/imaging/ImageResize.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/vcl/graphics/Jpeg.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/support/AppEnvironment.h"

namespace {

[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

using BatchMemoryTest = MainWindowFixture;

TEST_F(BatchMemoryTest, ARunLeavesNoWorkerBuffersBehind) {
  // Progressive photos: each worker that makes one keeps a decode buffer
  // and filter set-ups while it lives.
  vcl::TBitmap bitmap;
  bitmap.SetSize(1600, 1200);
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width() * 3; ++x) row[x] = static_cast<std::uint8_t>(x ^ y);
  }
  vcl::TJPEGImage writer;
  writer.SetProgressiveEncoding(true);
  for (int i = 0; i < 6; ++i)
    writer.SaveBitmapToFile(bitmap, photos_ / ("Bild " + std::to_string(i) + ".jpg"));
  form_->SelectFileByPath(photos_.path());
  ASSERT_EQ(form_->FileListBox1->Count(), 6);

  // The window's own thread keeps buffers of its own for the previews;
  // they are made here first, so that the counts below are the workers'.
  vcl::TBitmap preview;
  imaging::ResizeInto(bitmap, preview, 80, 60);
  vcl::TJPEGImage reader;
  reader.LoadFromFile(photos_ / "Bild 0.jpg");
  reader.DecodeInto(preview);

  const int workspaces = imaging::BatchRun::WorkspacesInUse();
  const int scalers = imaging::ThreadsKeepingResizeBuffers();
  const int coefficients = vcl::TJPEGImage::ThreadsKeepingCoefficientBuffers();
  MessageBoxRecorder boxes;
  form_->AStartBatch->Execute();
  ASSERT_EQ(form_->GalleryImages->size(), 6u);

  EXPECT_EQ(imaging::BatchRun::WorkspacesInUse(), workspaces);
  EXPECT_EQ(imaging::ThreadsKeepingResizeBuffers(), scalers);
  EXPECT_EQ(vcl::TJPEGImage::ThreadsKeepingCoefficientBuffers(), coefficients);
}

}  // namespace
