// From photos to a gallery through the main window: the real batch run
// ends with the export, for every shipped design. With PELLUMBRA_GALLERY_OUT
// set, the galleries are made in that folder and kept there, one sub-folder
// per design, for the browser check (tests/gallery/browser).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "tests/gallery/forms/GalleryWindowFixture.h"
#include "tests/support/TreeSnapshot.h"

namespace {

[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

namespace fs = std::filesystem;

constexpr int kPhotos = 25;

// A landscape or portrait photo-like picture: a two-colour gradient with a
// light band, different for every index.
void WritePhoto(const std::string& path, int index) {
  const bool portrait = index % 4 == 3;
  const int w = portrait ? 480 : 720;
  const int h = portrait ? 640 : 480;
  vcl::TBitmap bmp;
  bmp.SetSize(w, h);
  const double hue = index * 0.7;
  const int r0 = static_cast<int>(127 + 110 * std::sin(hue));
  const int g0 = static_cast<int>(127 + 110 * std::sin(hue + 2.1));
  const int b0 = static_cast<int>(127 + 110 * std::sin(hue + 4.2));
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bmp.ScanLine(y);
    const double t = static_cast<double>(y) / h;
    const bool band = std::abs(y - h * 2 / 3 + (index * 13) % (h / 4)) < h / 20;
    for (int x = 0; x < w; ++x) {
      const double s = static_cast<double>(x) / w;
      int r = static_cast<int>(r0 * (1 - t) + 30 * t + 40 * s);
      int g = static_cast<int>(g0 * (1 - t) + 50 * t);
      int b = static_cast<int>(b0 * (1 - t) + 90 * t);
      if (band) r = g = b = 235;
      row[3 * x] = static_cast<uint8_t>(std::clamp(b, 0, 255));
      row[3 * x + 1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
      row[3 * x + 2] = static_cast<uint8_t>(std::clamp(r, 0, 255));
    }
  }
  vcl::TJPEGImage jpeg;
  jpeg.SaveBitmapToFile(bmp, path);
}

class BatchGalleryTest : public GalleryWindowTest {
 protected:
  void SetUp() override {
    GalleryWindowTest::SetUp();
    form_->DesignsDir = PELLUMBRA_DESIGNS_DIR "/";
    ListAndLoadFirstDesign();
    const char* keep = std::getenv("PELLUMBRA_GALLERY_OUT");
    root_ = keep && *keep ? std::string(keep) : work_.path();
  }

  // Chooses design `index` in the options dialog, as the user does.
  void ChooseDesign(int index) {
    vcl::SetModalResponder([index](vcl::TForm& form) {
      auto& dialog = static_cast<TFGalleryOptions&>(form);
      if (dialog.OnShow) dialog.OnShow(&dialog);
      dialog.Templates->Click(index);
      return vcl::mrOk;
    });
    form_->AShowGalleryOptions->Execute();
    vcl::SetModalResponder(nullptr);
  }

  std::string root_;
};

TEST_F(BatchGalleryTest, EveryShippedDesignGetsAGalleryFromTheBatch) {
  ASSERT_EQ(form_->DesignNames->size(), 4u);
  for (int d = 0; d < 4; ++d) {
    const std::string design = (*form_->DesignNames)[d];
    SCOPED_TRACE(design);
    ChooseDesign(d);
    ASSERT_EQ(form_->DesignName, design);

    const std::string photos = root_ + "/" + design;
    fs::remove_all(photos);
    fs::create_directories(photos);
    for (int i = 1; i <= kPhotos; ++i) {
      const std::string name = (i == 2   ? std::string("Schöne Aussicht")
                                : i == 5 ? std::string("Strand mit Düne")
                                         : "Foto " + std::to_string(i)) +
                               (i % 3 == 0 ? ".JPG" : ".jpg");
      WritePhoto(photos + "/" + name, i);
    }
    form_->SelectFileByPath(photos);
    form_->Edit1->SetText("640");
    form_->Edit2->SetText("640");
    MessageBoxRecorder boxes;  // says Yes to the start question
    opened_.clear();
    form_->AStartBatch->Execute();

    ASSERT_EQ(form_->GalleryImages->size(), static_cast<size_t>(kPhotos));
    const std::string out = photos + "/_Pellumbra/";
    ASSERT_EQ(form_->OutputDir, out);
    const int perPage = form_->GalleryRows * form_->GalleryCols;
    ASSERT_GT(perPage, 0);
    EXPECT_EQ(form_->PageCount, (kPhotos + perPage - 1) / perPage);
    for (int n = 1; n <= form_->PageCount; ++n)
      EXPECT_TRUE(fs::exists(out + "galerie_" + std::to_string(n) + ".html")) << n;
    EXPECT_EQ(ReadFileBytes(out + "index.html"), ReadFileBytes(out + "galerie_1.html"));
    EXPECT_TRUE(fs::is_directory(out + "styles"));
    EXPECT_TRUE(fs::exists(out + "gallery.xml"));
    EXPECT_TRUE(fs::exists(out + "images/Schoene_Aussicht.jpg"));
    EXPECT_TRUE(fs::exists(out + "images/thumbs/Strand_mit_Duene.jpg"));
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], out + "index.html");
  }
}

// The output folder's name links to a home folder that holds files of the
// names a gallery has: the run and its export write a real _Pellumbra
// beside the photos and leave the home folder exactly as it was.
TEST_F(BatchGalleryTest, ALinkedOutputFolderLeavesTheLinkedFolderAlone) {
  TempDir home;
  for (const char* file : {".profile", "index.html", "galerie_1.html", "galerie_2.html",
                           "gallery.xml", "images/Foto_1.jpg", "images/thumbs/Foto_1.jpg"}) {
    WriteFileBytes(home / file, std::string("home ") + file);
  }
  chmod((home / "gallery.xml").c_str(), 0444);
  const std::string photos = work_ / "photos";
  fs::create_directories(photos);
  for (int i = 1; i <= 3; ++i) WritePhoto(photos + "/Foto " + std::to_string(i) + ".jpg", i);
  fs::create_directory_symlink(home.path(), photos + "/_Pellumbra");
  const TreeSnapshot before = TakeSnapshot(home.path());

  form_->SelectFileByPath(photos);
  MessageBoxRecorder boxes;
  form_->AStartBatch->Execute();
  EXPECT_EQ(boxes.calls.size(), 1u) << "the start question only";
  EXPECT_EQ(TakeSnapshot(home.path()), before);
  const std::string out = photos + "/_Pellumbra/";
  EXPECT_FALSE(fs::is_symlink(photos + "/_Pellumbra"));
  EXPECT_TRUE(fs::exists(out + "index.html"));
  EXPECT_TRUE(fs::exists(out + "gallery.xml"));
  EXPECT_TRUE(fs::exists(out + "images/thumbs/Foto_3.jpg"));
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], out + "index.html");
}

}  // namespace
