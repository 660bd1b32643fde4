// Packing the gallery through the main window: a run with "Galerie in
// Zip-Datei speichern" ticked leaves _Pellumbra.zip beside _Pellumbra with
// the whole gallery in it; unticked, no archive is written or touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/gallery/forms/GalleryWindowFixture.h"
#include "tests/zip/ZipFixtures.h"

namespace {

[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

namespace fs = std::filesystem;

class BatchZipTest : public GalleryWindowTest {
 protected:
  void SetUp() override {
    GalleryWindowTest::SetUp();
    ListAndLoadFirstDesign();
    WriteJpeg(photos_ / "Strand 1.jpg", 400, 300);
    WriteJpeg(photos_ / "Berg.jpg", 300, 400);
    WriteJpeg(photos_ / "See.JPG", 320, 240);
  }

  void Run(bool zip) {
    form_->SelectFileByPath(photos_.path());
    form_->Edit1->SetText("200");
    form_->Edit2->SetText("200");
    form_->CBZip->SetChecked(zip);
    MessageBoxRecorder boxes;  // Yes to the start question
    form_->AStartBatch->Execute();
    ASSERT_EQ(form_->GalleryImages->size(), 3u);
  }

  TempDir photos_;
};

TEST_F(BatchZipTest, TickedRunPacksTheWholeGalleryBesideTheOutputFolder) {
  Run(true);
  const std::string out = photos_ / "_Pellumbra";
  ASSERT_TRUE(fs::exists(out + "/index.html"));

  // Every file and folder of the output folder, named relative to it.
  std::map<std::string, bool> expected;  // name -> is a folder
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    const std::string name = fs::relative(e.path(), out);
    expected[e.is_directory() ? name + "/" : name] = e.is_directory();
  }
  std::map<std::string, bool> packed;
  for (const ZipItem& item : ReadZip(photos_ / "_Pellumbra.zip")) {
    packed[item.name] = item.name.back() == '/';
    if (item.name.back() == '/') continue;
    EXPECT_EQ(item.data, ReadFileBytes(out + "/" + item.name)) << item.name;
    EXPECT_EQ(item.method, item.name.ends_with(".jpg") ? 0 : 8) << item.name;
  }
  EXPECT_EQ(packed, expected);
  for (const char* name : {"index.html", "galerie_1.html", "gallery.xml", "images/Berg.jpg",
                           "images/thumbs/See.jpg", "styles/a.css"}) {
    EXPECT_EQ(packed.count(name), 1u) << name;
  }
  EXPECT_EQ(RunCommand("unzip -tq " + Quoted(photos_ / "_Pellumbra.zip")), 0);
}

TEST_F(BatchZipTest, UntickedRunWritesNoArchiveAndTouchesNone) {
  for (const bool existing : {false, true}) {
    if (existing) WriteFileBytes(photos_ / "_Pellumbra.zip", "an archive of an earlier run");
    Run(false);
    EXPECT_TRUE(fs::exists(photos_ / "_Pellumbra/index.html"));
    EXPECT_EQ(fs::exists(photos_ / "_Pellumbra.zip"), existing);
    if (existing) {
      EXPECT_EQ(ReadFileBytes(photos_ / "_Pellumbra.zip"), "an archive of an earlier run");
    }
  }
}

}  // namespace
