/*
 * Tests how a batch's output folder is named, made and cleared, on real trees in temporary folders
 * holding read-only, hidden, FIFO and symlinked entries. ClearTest runs ClearOutputFolder alone
 * against links into a second folder. PrepareTest runs EnsureFolder, MakeOutputSubfolders and
 * ClearOutputFolder in that order. It compares TreeSnapshots of everything outside the output
 * folder before and after, so a write, removal or mode change made through a link shows up as a
 * difference.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/tools/OutputFolder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreeSnapshot.h"

namespace {

namespace fs = std::filesystem;

// symlink_status judges a link by itself, so a dangling link still counts as existing, and a
// removed link does not hide behind a surviving target.
bool Exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

TEST(OutputFolderTest, CandidateIsJoinedWithOneSeparator) {
  EXPECT_EQ(OutputCandidate("/photos/2024"), "/photos/2024/_Pellumbra");
  // A trailing separator is not doubled, and the root gives a single slash before the name.
  EXPECT_EQ(OutputCandidate("/photos/2024/"), "/photos/2024/_Pellumbra");
  EXPECT_EQ(OutputCandidate("/"), "/_Pellumbra");
  EXPECT_EQ(OutputCandidate("/photos/v1.2"), "/photos/v1.2/_Pellumbra");
}

TEST(OutputFolderTest, EnsureFolderTakesOrMakesOneLevel) {
  TempDir dir;
  WriteFileBytes(dir / "file", "x");
  fs::create_directory(dir / "there");
  struct Case {
    std::string path;
    bool expected;
  } cases[] = {
      {dir / "there", true}, {dir / "new", true},       {dir / "a/b", false},
      {dir / "file", false}, {dir / "file/sub", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EnsureFolder(c.path), c.expected) << c.path;
    EXPECT_EQ(win::DirectoryExists(c.path), c.expected) << c.path;
  }
}

TEST(OutputFolderTest, SubfoldersAreMadeWhenMissingAndKeptOtherwise) {
  TempDir dir;
  WriteFileBytes(dir / "styles/old.css", "css");
  // The existing styles folder and its file must survive, so existing subfolders are kept rather
  // than recreated.
  MakeOutputSubfolders(dir.path() + "/");
  for (const char* folder : {"images", "images/thumbs", "styles"}) {
    EXPECT_TRUE(win::DirectoryExists(dir / folder)) << folder;
  }
  EXPECT_EQ(ReadFileBytes(dir / "styles/old.css"), "css");
}

TEST(OutputFolderTest, DeleteCallbackSparesProtectedFiles) {
  TempDir dir;
  for (const char* name : {"plain.jpg", "ro.jpg", ".hidden.jpg"}) WriteFileBytes(dir / name, "x");
  chmod((dir / "ro.jpg").c_str(), 0444);
  mkfifo((dir / "fifo").c_str(), 0644);
  fs::create_directory(dir / "folder");
  // Only the writable, visible regular file goes; a read-only bit, a leading dot, a FIFO or a
  // folder each spares its entry.
  struct Case {
    const char* name;
    bool deleted;
  } cases[] = {
      {"plain.jpg", true}, {"ro.jpg", false}, {".hidden.jpg", false},
      {"fifo", false},     {"folder", false},
  };
  for (const auto& c : cases) {
    win::FindData entry;
    ASSERT_TRUE(win::GetFindData(dir / c.name, entry)) << c.name;
    DeleteFileCallback(&entry, dir.path().c_str());
    EXPECT_EQ(Exists(dir / c.name), !c.deleted) << c.name;
  }
  win::FindData gone;
  gone.cFileName = "missing.jpg";
  DeleteFileCallback(&gone, dir.path().c_str());  // ignored
  DeleteFileCallback(nullptr, dir.path().c_str());
  FolderNoOpCallback(&gone, dir.path().c_str());
}

// An output folder left by an earlier run, with links that lead outside.
class ClearTest : public ::testing::Test {
 protected:
  TempDir dir_;
  TempDir outside_;
  // Members start in declaration order, so out_ can be built from dir_ above it.
  const std::string out_ = dir_ / "_Pellumbra";
  CFileWizard wizard_;

  void SetUp() override {
    for (const char* file : {"index.html", "gallery.xml", "page1.html", ".keep.html", "ro.html",
                             "styles/s.css", "movies/m.swf", "images/a.jpg", "images/ro.jpg",
                             "images/.h.jpg", "images/thumbs/a.jpg", "images/extra/deep/x.jpg"}) {
      ASSERT_TRUE(WriteFileBytes(out_ + "/" + file, file));
    }
    chmod((out_ + "/ro.html").c_str(), 0444);
    chmod((out_ + "/images/ro.jpg").c_str(), 0444);
    // The files in outside_ are what a walk through a link would reach; ExpectOutsideIntact checks
    // their bytes.
    WriteFileBytes(outside_ / "victim.jpg", "victim");
    WriteFileBytes(outside_ / "sub/victim2.jpg", "victim2");
  }
  void Link(const std::string& target, const std::string& linkName) {
    ASSERT_EQ(symlink(target.c_str(), (out_ + "/" + linkName).c_str()), 0);
  }
  void ExpectOutsideIntact() {
    EXPECT_EQ(ReadFileBytes(outside_ / "victim.jpg"), "victim");
    EXPECT_EQ(ReadFileBytes(outside_ / "sub/victim2.jpg"), "victim2");
  }
};

TEST_F(ClearTest, DeletesOldFilesButNotProtectedOnesOrOtherFolders) {
  Link(outside_.path(), "images/thumbs/dirlink");
  Link(outside_ / "victim.jpg", "images/filelink.jpg");
  Link(outside_ / "victim.jpg", "toplink.html");
  // Trace: the top-level pages and toplink.html go, and images is walked down through thumbs and
  // extra/deep. Links go as links. styles, movies, hidden and read-only files and every folder
  // stay.
  ClearOutputFolder(wizard_, out_ + "/");

  struct Case {
    const char* path;
    bool kept;
  } cases[] = {
      {"index.html", false},
      {"gallery.xml", false},
      {"page1.html", false},
      {"toplink.html", false},
      {".keep.html", true},
      {"ro.html", true},
      {"styles/s.css", true},
      {"movies/m.swf", true},
      {"images/a.jpg", false},
      {"images/filelink.jpg", false},
      {"images/ro.jpg", true},
      {"images/.h.jpg", true},
      {"images/thumbs/a.jpg", false},
      {"images/thumbs/dirlink", false},
      {"images/extra/deep/x.jpg", false},
      {"images/extra/deep", true},
      {"images/thumbs", true},
      {"styles", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Exists(out_ + "/" + c.path), c.kept) << c.path;
  ExpectOutsideIntact();
}

TEST_F(ClearTest, SymlinkedImagesFolderIsNotWalkedInto) {
  fs::remove_all(out_ + "/images");
  Link(outside_.path(), "images");
  ClearOutputFolder(wizard_, out_);
  ExpectOutsideIntact();
  EXPECT_FALSE(Exists(out_ + "/index.html"));
  EXPECT_TRUE(Exists(out_ + "/styles/s.css"));
}

TEST_F(ClearTest, ALinkIsNotProtectedByItsTargetsReadOnlyBit) {
  WriteFileBytes(outside_ / "locked.jpg", "locked");
  chmod((outside_ / "locked.jpg").c_str(), 0444);
  Link(outside_ / "locked.jpg", "images/locked-link.jpg");
  Link(outside_ / "locked.jpg", ".hidden-link");
  ClearOutputFolder(wizard_, out_ + "/");
  EXPECT_FALSE(Exists(out_ + "/images/locked-link.jpg"));
  EXPECT_TRUE(Exists(out_ + "/.hidden-link")) << "hidden by its own name";
  EXPECT_EQ(ReadFileBytes(outside_ / "locked.jpg"), "locked");
  // stat follows the link, so this reads the target's mode: removing the link must not have made
  // the target writable.
  struct stat st {};
  stat((outside_ / "locked.jpg").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(ClearTest, SymlinkedOutputFolderIsNotWalked) {
  const std::string linked = dir_ / "linked";
  ASSERT_EQ(symlink(outside_.path().c_str(), linked.c_str()), 0);
  // The whole output path is a link to outside_; clearing it must change nothing there.
  ClearOutputFolder(wizard_, linked + "/");
  ExpectOutsideIntact();
}

// The batch's preparation (EnsureFolder, MakeOutputSubfolders,
// ClearOutputFolder) on a read-only source folder whose output folder holds
// links to a home folder and to the source folder itself. Every file
// outside _Pellumbra keeps its bytes, mode and link; the linked names become
// real folders.
class PrepareTest : public ::testing::Test {
 protected:
  TempDir source_;
  TempDir home_;
  const std::string out_ = source_ / "_Pellumbra";
  CFileWizard wizard_;

  void SetUp() override {
    for (const char* file : {"a.jpg", "b.jpg", "index.html", "thumbs/a.jpg"}) {
      ASSERT_TRUE(WriteFileBytes(source_ / file, std::string("source ") + file));
      ASSERT_TRUE(WriteFileBytes(home_ / file, std::string("home ") + file));
    }
    for (const char* file : {".bashrc", "gallery.xml", "locked.txt", "styles/s.css"}) {
      ASSERT_TRUE(WriteFileBytes(home_ / file, std::string("home ") + file));
    }
    chmod((home_ / "locked.txt").c_str(), 0444);
    chmod((source_ / "a.jpg").c_str(), 0444);
    ASSERT_EQ(symlink("a.jpg", (source_ / "link.jpg").c_str()), 0);
    fs::create_directory(out_);
  }
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), (out_ + "/" + name).c_str()), 0) << name;
  }
  // The home folder and the source folder without its output folder.
  TreeSnapshot Outside() {
    TreeSnapshot all = TakeSnapshot(source_.path());
    // Snapshot keys keep the separator after the root, so the output folder and everything below
    // it start with a slash and its name.
    std::erase_if(all, [](const auto& e) { return e.first.starts_with("/_Pellumbra"); });
    // Home entries get a "home" prefix so their keys cannot collide with the source folder's.
    for (auto& [path, entry] : TakeSnapshot(home_.path())) all["home" + path] = entry;
    return all;
  }
  // A link at the output folder's own name can only be replaced in a
  // writable source folder.
  void Prepare(bool readOnlySource = true) {
    struct stat st {};
    // The source folder's mode is saved and restored after the three steps, so later cases and
    // cleanup can write there again.
    stat(source_.path().c_str(), &st);
    // While the source folder is read-only it cannot gain or lose entries, so only work inside the
    // output folder can succeed.
    if (readOnlySource) chmod(source_.path().c_str(), 0555);
    ASSERT_TRUE(EnsureFolder(out_));
    MakeOutputSubfolders(out_ + "/");
    ClearOutputFolder(wizard_, out_ + "/");
    chmod(source_.path().c_str(), st.st_mode & 07777);
  }
  void ExpectRealFolders() {
    // "" stands for the output folder itself; symlink_status makes a link to a folder fail the
    // check.
    for (const char* folder : {"", "/images", "/images/thumbs", "/styles"}) {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(out_ + folder))) << folder;
    }
  }
};

TEST_F(PrepareTest, LinkedNamesBecomeRealFoldersAndNothingOutsideChanges) {
  // A relative target resolves from the link's own folder, so ".." placed in the output folder is
  // the source folder.
  const struct {
    const char* name;
    std::string target;
  } cases[] = {
      {"images", ".."},                       // the source folder itself
      {"images", source_.path()},             // the same, absolute
      {"images", home_.path()},               //
      {"styles", home_ / "styles"},           //
      {"index.html", home_ / "index.html"},   // a file's name
      {"gallery.xml", home_ / "locked.txt"},  // read-only target
      {"images/thumbs", home_ / "thumbs"},    // below a real images folder
      {"images/a.jpg", source_ / "a.jpg"},    // a read-only photo
      {"images/thumbs/a.jpg", home_ / "a.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without an output folder, remakes the parents of the link's name and then
    // places the link.
    fs::remove_all(out_);
    fs::create_directories(fs::path(out_ + "/" + c.name).parent_path());
    Link(c.target, c.name);
    const TreeSnapshot before = Outside();
    Prepare();
    // Nothing in home, or in the source outside the output folder, may differ in kind, mode or
    // content.
    EXPECT_EQ(Outside(), before);
    ExpectRealFolders();
  }
}

TEST_F(PrepareTest, ALinkedOutputFolderIsReplacedNotFollowed) {
  // The targets are the home folder, "." (which from the source folder is the source folder
  // itself), and a name that does not exist.
  for (const std::string& target : {home_.path(), std::string("."), source_ / "missing"}) {
    SCOPED_TRACE(target);
    fs::remove_all(out_);
    ASSERT_EQ(symlink(target.c_str(), out_.c_str()), 0);
    const TreeSnapshot before = Outside();
    // Replacing a link at the output folder's own name means writing in the source folder, so the
    // source folder stays writable here.
    Prepare(false);
    EXPECT_EQ(Outside(), before);
    ExpectRealFolders();
    // An empty thumbs folder shows that nothing from the link's target ended up inside.
    EXPECT_TRUE(fs::is_empty(out_ + "/images/thumbs"));
  }
}

TEST_F(PrepareTest, AFileWhereAFolderBelongsStays) {
  fs::remove_all(out_);
  WriteFileBytes(out_, "a file");
  // A file at the output folder's name makes EnsureFolder fail and keeps its bytes.
  EXPECT_FALSE(EnsureFolder(out_));
  EXPECT_EQ(ReadFileBytes(out_), "a file");
  fs::remove(out_);
  fs::create_directory(out_);
  WriteFileBytes(out_ + "/images", "a file");
  // A file named images blocks only that subfolder; styles is still made.
  MakeOutputSubfolders(out_ + "/");
  EXPECT_EQ(ReadFileBytes(out_ + "/images"), "a file");
  EXPECT_TRUE(fs::is_directory(out_ + "/styles"));
}

}  // namespace
