// A run with pictures made ahead on worker threads gives what a run on
// one thread gives: the same files byte for byte, the same names, messages
// and records, and nothing written for the entries after a cancel.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/imaging/BatchRun.h"
#include "common/XTool.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/vcl/graphics/Jpeg.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string RegressBytes(const std::string& name) {
  return ReadFileBytes(std::string(PELLUMBRA_REGRESS_DATA) + "/" + name);
}

// What a run leaves: every file under the output folder with its bytes,
// and per taken entry its outcome written out as text.
struct RunResult {
  std::map<std::string, std::string> files;
  std::vector<std::string> outcomes;
  bool flagAfter = false;
};

std::string Describe(const imaging::ImageOutcome& o) {
  std::string text = std::to_string(static_cast<int>(o.status)) + " " + o.webName + " " +
                     std::to_string(o.output.width) + "x" + std::to_string(o.output.height) + " " +
                     std::to_string(o.thumbnail.width) + "x" + std::to_string(o.thumbnail.height) +
                     " saved " + std::to_string(o.copySaved) + std::to_string(o.thumbSaved);
  for (const std::string& key : o.errorKeys) text += " " + key;
  if (o.record)
    text += " " + o.record->ImageUrl + " " + o.record->ThumbUrl + " " + o.record->ImageName;
  return text;
}

class BatchRunTest : public testing::Test {
 protected:
  BatchRunTest() {
    source_ = dir_ / "source";
    fs::create_directories(source_);
    // Big enough that several workers are busy at once, in a list order
    // where the JPEG progressive flag matters for the files that do not
    // set it (PNG, TIFF, failures), and with names that clash.
    WriteNoiseJpeg("a_large.jpg", 1400, 1000, false);
    WriteFileBytes(source_ + "/b_progressive.jpg", fixtures::DataBytes("quarters_progressive.jpg"));
    WriteFileBytes(source_ + "/c_after_progressive.png", fixtures::DataBytes("quarters.png"));
    WriteFileBytes(source_ + "/d_broken.jpg", "not a picture at all");
    WriteFileBytes(source_ + "/e_after_broken.tif", fixtures::DataBytes("quarters.tif"));
    WriteNoiseJpeg("f_large_progressive.jpg", 1200, 1600, true);
    WriteFileBytes(source_ + "/g_hostile.psd", RegressBytes("psd_header_segfault.psd"));
    WriteFileBytes(source_ + "/h_after_hostile.bmp", fixtures::DataBytes("quarters.bmp"));
    WriteNoiseJpeg("i_baseline.jpg", 900, 700, false);
    WriteFileBytes(source_ + "/j_after_baseline.png", fixtures::DataBytes("quarters.png"));
    WriteFileBytes(source_ + "/k_unknown.xyz", "no format of ours");
    WriteFileBytes(source_ + "/Name.jpg", fixtures::DataBytes("quarters.jpg"));
    WriteFileBytes(source_ + "/name.png", fixtures::DataBytes("quarters.png"));
    WriteNoiseJpeg("z_last_progressive.jpg", 1000, 1000, true);
    for (const auto& entry : fs::directory_iterator(source_))
      names_.push_back(entry.path().filename().string());
    std::sort(names_.begin(), names_.end());

    settings_.targetWidth = 400;
    settings_.targetHeight = 300;
    settings_.thumbSize = 120;
    settings_.stamp = true;
    settings_.stampText = "© Pellumbra Test";
  }

  void WriteNoiseJpeg(const std::string& name, int width, int height, bool progressive) {
    vcl::TBitmap bitmap;
    fixtures::PaintQuarters(bitmap, width, height);
    std::mt19937 random(static_cast<unsigned>(width * 7 + height));
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = bitmap.ScanLine(y);
      for (int x = 0; x < width * 3; ++x)
        row[x] = static_cast<std::uint8_t>(row[x] ^ (random() & 31));
    }
    // The encoder writes progressive when its flag is set; the flag comes
    // from the last file read.
    vcl::TJPEGImage writer;
    if (progressive) {
      writer.LoadFromFile(fixtures::DataPath("quarters_progressive.jpg"));
    }
    writer.SaveBitmapToFile(bitmap, source_ + "/" + name);
  }

  // One run over every entry into out<tag>/, taking entries up to `last`
  // (all when negative); change(i, settings) may alter an entry's settings
  // just before it is taken. workers < 0: ProcessImageFile on one thread.
  RunResult RunAll(const std::string& tag, int workers, std::int64_t budget = -1, int last = -1,
                   const std::function<void(int, imaging::RunSettings&)>& change = {},
                   std::int64_t* peak = nullptr) {
    const fs::path out = dir_ / ("out" + tag);
    fs::create_directories(out / "images/thumbs");
    vcl::TBitmap source, output, turn;
    vcl::TJPEGImage jpeg;
    output.Canvas().Font.Height = -14;
    imaging::SharedImages images{source, output, jpeg, turn};
    imaging::RunSettings settings = settings_;
    settings.outputDir = out.string() + "/";
    const imaging::Size stamp = imaging::MeasureStamp(output.Canvas(), settings.stampText);
    settings.stampWidth = stamp.width;
    settings.stampHeight = stamp.height;
    imaging::WebNames names;
    RunResult result;
    const int count = last < 0 ? static_cast<int>(names_.size()) : last + 1;
    if (workers < 0) {
      for (int i = 0; i < count; ++i) {
        imaging::RunSettings now = settings;
        if (change) change(i, now);
        result.outcomes.push_back(Describe(imaging::ProcessImageFile(
            source_, names_[static_cast<std::size_t>(i)], now, images, tool_, names)));
      }
    } else {
      std::vector<imaging::PlannedEntry> plan;
      for (const std::string& name : names_) plan.push_back({source_, name, true, settings});
      imaging::BatchRun run(std::move(plan), images, workers,
                            budget < 0 ? imaging::DefaultMemoryBudget() : budget);
      for (int i = 0; i < count; ++i) {
        imaging::RunSettings now = settings;
        if (change) change(i, now);
        result.outcomes.push_back(Describe(run.Take(i, now, tool_, names)));
      }
      run.Finish();
      if (peak) *peak = run.PeakReserved();
    }
    result.flagAfter = jpeg.ProgressiveEncoding();
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      if (entry.is_regular_file()) {
        result.files[fs::relative(entry.path(), out).string()] = ReadFileBytes(entry.path());
      }
    }
    return result;
  }

  static void ExpectSame(const RunResult& expected, const RunResult& actual) {
    EXPECT_EQ(expected.outcomes, actual.outcomes);
    EXPECT_EQ(expected.flagAfter, actual.flagAfter);
    ASSERT_EQ(expected.files.size(), actual.files.size());
    for (const auto& [path, bytes] : expected.files) {
      const auto found = actual.files.find(path);
      ASSERT_NE(found, actual.files.end()) << path;
      EXPECT_TRUE(found->second == bytes) << path << " differs";
    }
  }

  TempDir dir_;
  std::string source_;
  std::vector<std::string> names_;
  XTool tool_;
  imaging::RunSettings settings_;
};

}  // namespace

TEST_F(BatchRunTest, WorkersGiveTheSameFilesNamesAndRecordsAsOneThread) {
  const RunResult reference = RunAll("_reference", -1);
  // The fixture shows what it is meant to: copies of both kinds, messages
  // for the broken and hostile files, a clash resolved.
  EXPECT_TRUE(reference.files.count("images/b_progressive.jpg"));
  EXPECT_TRUE(reference.files.count("images/name_2.jpg"));
  EXPECT_FALSE(reference.files.count("images/d_broken.jpg"));
  EXPECT_FALSE(reference.files.count("images/g_hostile.jpg"));
  EXPECT_TRUE(reference.flagAfter);
  struct Case {
    const char* tag;
    int workers;
    std::int64_t budget;
  } cases[] = {
      {"_inline", 0, -1}, {"_one", 1, -1},         {"_four", 4, -1},
      {"_eight", 8, -1},  {"_tight_memory", 4, 1},  // only the picture being waited for may go
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    ExpectSame(reference, RunAll(c.tag, c.workers, c.budget));
  }
}

TEST_F(BatchRunTest, ProgressiveOutputsFollowTheLastJpegReadInListOrder) {
  const RunResult run = RunAll("", 4);
  struct Expect {
    const char* copy;
    bool progressive;
  } expected[] = {
      {"a_large.jpg", false},
      {"b_progressive.jpg", true},
      {"c_after_progressive.jpg", true},
      {"e_after_broken.jpg", true},
      {"f_large_progressive.jpg", true},
      {"h_after_hostile.jpg", true},
      {"i_baseline.jpg", false},
      {"j_after_baseline.jpg", false},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.copy);
    for (const std::string& path :
         {std::string("images/") + e.copy, std::string("images/thumbs/") + e.copy}) {
      const auto found = run.files.find(path);
      ASSERT_NE(found, run.files.end()) << path;
      // A progressive JPEG starts its first frame with SOF2.
      const bool sof2 = found->second.find("\xFF\xC2") != std::string::npos;
      EXPECT_EQ(sof2, e.progressive) << path;
    }
  }
}

TEST_F(BatchRunTest, NothingIsWrittenForTheEntriesAfterACancel) {
  const int lastTaken = 5;
  const RunResult reference = RunAll("_reference", -1, -1, lastTaken);
  const RunResult run = RunAll("_cancelled", 8, -1, lastTaken);
  ExpectSame(reference, run);
  for (const auto& [path, bytes] : run.files) {
    EXPECT_EQ(path.find("f_large"), std::string::npos) << "made ahead but never taken";
    EXPECT_EQ(path.find(".jpg."), std::string::npos) << "a temporary was left: " << path;
  }
}

TEST_F(BatchRunTest, SettingsChangedDuringTheRunAreUsedFromThatEntryOn) {
  // The user switches resizing off, moves the stamp, the quality and
  // changes the name mode while the run is going; pictures made ahead with
  // the old settings are made again.
  const auto change = [](int i, imaging::RunSettings& s) {
    if (i >= 2) s.quality = 50;
    if (i >= 4) s.resize = false;
    if (i >= 7) s.stampVertical = imaging::VerticalPlace::kTop;
    if (i >= 9) {
      s.postfix = false;
      s.affix = "web_";
    }
  };
  const RunResult reference = RunAll("_reference", -1, -1, -1, change);
  ExpectSame(reference, RunAll("_changed", 4, -1, -1, change));
}

TEST_F(BatchRunTest, MemoryHeldAtOnceStaysWithinTheBudget) {
  // The largest picture: 1200 x 1600, decoded at full size into a copy of
  // 225 x 300 (16 bytes a pixel, 6 more of the full size while a
  // progressive file decodes).
  const std::int64_t largest = 22LL * 1200 * 1600;
  const std::int64_t budget = 2 * largest;
  std::int64_t peak = 0;
  RunAll("", 8, budget, -1, {}, &peak);
  EXPECT_GT(peak, 0);
  // Only the picture being waited for may go beyond the budget.
  EXPECT_LE(peak, budget + largest);
}
