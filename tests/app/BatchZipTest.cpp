// Packing the gallery through the main window: a run with "Galerie in
// Zip-Datei speichern" ticked leaves _Pellumbra.zip beside _Pellumbra with
// the whole gallery in it; unticked, no archive is written or touched. An
// archive that cannot be written is reported.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

  // The boxes the run showed after the start question.
  std::vector<vcl::MessageBoxCall> Run(bool zip) {
    form_->SelectFileByPath(photos_.path());
    form_->Edit1->SetText("200");
    form_->Edit2->SetText("200");
    form_->CBZip->SetChecked(zip);
    MessageBoxRecorder boxes;  // Yes to the start question
    form_->AStartBatch->Execute();
    EXPECT_EQ(form_->GalleryImages->size(), 3u);
    EXPECT_FALSE(boxes.calls.empty());
    if (boxes.calls.empty()) return {};
    return {boxes.calls.begin() + 1, boxes.calls.end()};
  }

  // The names in photos_.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(photos_.path())) {
      names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir photos_;
};

TEST_F(BatchZipTest, TickedRunPacksTheWholeGalleryBesideTheOutputFolder) {
  EXPECT_TRUE(Run(true).empty()) << "no box after the start question";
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

// Keeps every file this process writes below a size while it lives, as a
// disk would that has room for the gallery but not for its archive: a write
// beyond it fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

// An archive that cannot be written is reported with its path and the
// cause; the gallery is written all the same, and what lay at the
// archive's place stays as it was.
TEST_F(BatchZipTest, ArchiveThatCannotBeWrittenIsReported) {
  const std::string archive = photos_ / "_Pellumbra.zip";
  struct Case {
    const char* name;
    const char* cause;
    bool earlierArchive;
  } cases[] = {
      {"a folder of that name", "An ihrer Stelle liegt ein Ordner gleichen Namens", false},
      {"no room for the archive", "Die Datei wäre größer, als das System erlaubt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(archive);
    fs::remove_all(photos_ / "_Pellumbra");
    std::string earlier;
    std::unique_ptr<FileSizeLimit> limit;
    if (c.earlierArchive) {
      ASSERT_TRUE(Run(true).empty());
      earlier = ReadFileBytes(archive);
      // Room for every file of the gallery, not for all of them in one.
      std::uintmax_t largest = 0;
      for (const auto& e : fs::recursive_directory_iterator(photos_ / "_Pellumbra")) {
        if (e.is_regular_file()) largest = std::max(largest, e.file_size());
      }
      ASSERT_LT(largest * 2, earlier.size());
      limit = std::make_unique<FileSizeLimit>(largest + (earlier.size() - largest) / 2);
    } else {
      fs::create_directory(archive);
      WriteFileBytes(archive + "/inside.txt", "kept");
    }
    const std::vector<vcl::MessageBoxCall> boxes = Run(true);
    limit.reset();
    ASSERT_EQ(boxes.size(), 1u);
    std::string expected = "Die Zip-Datei " + fs::canonical(photos_.path()).string() +
                           "/_Pellumbra.zip konnte nicht geschrieben werden.\n" + c.cause + ".";
    if (c.earlierArchive) {
      expected +=
          "\nDie Zip-Datei einer früheren Bearbeitung an dieser Stelle wurde nicht ersetzt.";
    }
    EXPECT_EQ(boxes[0].text, expected);
    EXPECT_EQ(boxes[0].caption, "Fehler");
    EXPECT_TRUE(form_->Label3->Visible()) << "the run ends as it does";
    // The gallery is there; no temporary file is left beside it.
    EXPECT_TRUE(fs::exists(photos_ / "_Pellumbra/index.html"));
    EXPECT_TRUE(fs::exists(photos_ / "_Pellumbra/images/thumbs/Berg.jpg"));
    EXPECT_EQ(Listing(), (std::vector<std::string>{"Berg.jpg", "See.JPG", "Strand 1.jpg",
                                                   "_Pellumbra", "_Pellumbra.zip"}));
    if (c.earlierArchive) {
      EXPECT_EQ(ReadFileBytes(archive), earlier);
    } else {
      EXPECT_EQ(ReadFileBytes(archive + "/inside.txt"), "kept");
    }
  }
}

TEST_F(BatchZipTest, UntickedRunWritesNoArchiveAndTouchesNone) {
  for (const bool existing : {false, true}) {
    if (existing) WriteFileBytes(photos_ / "_Pellumbra.zip", "an archive of an earlier run");
    EXPECT_TRUE(Run(false).empty());
    EXPECT_TRUE(fs::exists(photos_ / "_Pellumbra/index.html"));
    EXPECT_EQ(fs::exists(photos_ / "_Pellumbra.zip"), existing);
    if (existing) {
      EXPECT_EQ(ReadFileBytes(photos_ / "_Pellumbra.zip"), "an archive of an earlier run");
    }
  }
}

}  // namespace
