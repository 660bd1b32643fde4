/*
 * Tests CFileWizard's walks, its sub-folder listing and its tree copy on temporary folders.
 * WalkTest builds a fixed tree with a hidden file, a link to a folder outside the tree and a link
 * to a file. Recorder turns each callback into "kind name @folder", with the root shortened to R,
 * so whole call lists can be compared. CopyDirTest builds a source with media folders and a link,
 * then checks the copied paths, the counters and the status texts that RecordingStatus keeps in
 * order. Tests set StopRequested from inside callbacks to see where a walk or copy ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/CFileWizard.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreeSnapshot.h"

namespace {

using Strings = std::vector<std::string>;

// Keeps every status text in arrival order. onText lets a test react while the copy runs, as the
// stop test does to set StopRequested mid-copy.
class RecordingStatus : public CopyStatus {
 public:
  void SetText(const std::string& text) override {
    texts.push_back(text);
    if (onText) onText(text);
  }
  Strings texts;
  std::function<void(const std::string&)> onText;
};

// root/ .hidden A.txt b.txt dirlink->outside filelink->A.txt
//       sub/ c.txt deeper/ d.txt
//       Zed/ e.txt
class WalkTest : public ::testing::Test {
 protected:
  TempDir dir_;
  TempDir outside_;
  // Members are initialised in declaration order, so dir_ must stay declared before root_, which
  // is built from it.
  const std::string root_ = dir_ / "root";
  CFileWizard wizard_;
  Strings calls_;

  void SetUp() override {
    for (const char* file :
         {".hidden", "A.txt", "b.txt", "sub/c.txt", "sub/deeper/d.txt", "Zed/e.txt"}) {
      // No folder is made beforehand, so sub, sub/deeper and Zed come into being only through
      // these writes, which must succeed.
      ASSERT_TRUE(WriteFileBytes(root_ + "/" + file, file));
    }
    WriteFileBytes(outside_ / "secret.txt", "s");
    // The expected lists show that walks report dirlink as a file and never enter it: secret.txt
    // never appears.
    symlink(outside_.path().c_str(), (root_ + "/dirlink").c_str());
    symlink((root_ + "/A.txt").c_str(), (root_ + "/filelink").c_str());
  }
  WalkCallback Recorder(const std::string& kind) {
    return [this, kind](const win::FindData* entry, const char* folder) {
      std::string where = folder;
      // A prefix compare, so a trailing separator survives as "R/" (see the next test).
      if (where.compare(0, root_.size(), root_) == 0) where = "R" + where.substr(root_.size());
      calls_.push_back(kind + " " + entry->cFileName + " @" + where);
    };
  }
};

TEST_F(WalkTest, WalkDirVisitsOneLevelInSortedOrder) {
  ASSERT_TRUE(wizard_.WalkDir(root_, Recorder("F"), Recorder("D")));
  // Files come before folders, and hidden names are included. The folders run sub then Zed, which
  // is case-insensitive order; plain byte order would put Zed first.
  EXPECT_EQ(calls_, (Strings{"F .hidden @R", "F A.txt @R", "F b.txt @R", "F dirlink @R",
                             "F filelink @R", "D sub @R", "D Zed @R"}));
}

TEST_F(WalkTest, WalkDirPassesTheFolderTextUnchanged) {
  // An empty folder callback is accepted; the five calls are the five files.
  ASSERT_TRUE(wizard_.WalkDir(root_ + "/", Recorder("F"), WalkCallback()));
  ASSERT_EQ(calls_.size(), 5u);
  EXPECT_EQ(calls_[0], "F .hidden @R/");
}

TEST_F(WalkTest, WalkDirRecursiveCallsFolderBeforeItsContents) {
  // Depth first: each folder's callback comes right before its own contents, and Zed is visited
  // only after all of sub.
  ASSERT_TRUE(wizard_.WalkDirRecursive(root_, Recorder("F"), Recorder("D")));
  EXPECT_EQ(calls_, (Strings{"F .hidden @R", "F A.txt @R", "F b.txt @R", "F dirlink @R",
                             "F filelink @R", "D sub @R", "F c.txt @R/sub", "D deeper @R/sub",
                             "F d.txt @R/sub/deeper", "D Zed @R", "F e.txt @R/Zed"}));
}

TEST_F(WalkTest, MissingFolderGivesFalseWithoutCallbacks) {
  EXPECT_FALSE(wizard_.WalkDir(dir_ / "missing", Recorder("F"), Recorder("D")));
  EXPECT_FALSE(wizard_.WalkDirRecursive(dir_ / "missing", Recorder("F"), Recorder("D")));
  // A path that names a file is refused like a missing folder, and no callback runs in any of the
  // three calls.
  EXPECT_FALSE(wizard_.WalkDir(root_ + "/A.txt", Recorder("F"), Recorder("D")));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(WalkTest, StopIsHonouredAtTheNextFolderEntry) {
  auto stopAtSub = [this](const win::FindData* entry, const char* folder) {
    Recorder("D")(entry, folder);
    // The stop is set in the first folder callback, so Zed is never reported and the walk returns
    // false.
    wizard_.StopRequested = true;
  };
  EXPECT_FALSE(wizard_.WalkDir(root_, Recorder("F"), stopAtSub));
  EXPECT_EQ(calls_.back(), "D sub @R");

  // A stop requested deep inside ends every level above at its next folder.
  calls_.clear();
  auto stopAtD = [this](const win::FindData* entry, const char* folder) {
    Recorder("F")(entry, folder);
    if (std::string(entry->cFileName) == "d.txt") wizard_.StopRequested = true;
  };
  EXPECT_FALSE(wizard_.WalkDirRecursive(root_, stopAtD, Recorder("D")));
  EXPECT_EQ(calls_.back(), "F d.txt @R/sub/deeper");

  // The next walk starts afresh.
  calls_.clear();
  // Nothing here clears StopRequested, so this passing walk shows that a walk resets it when it
  // starts.
  EXPECT_TRUE(wizard_.WalkDir(root_, Recorder("F"), Recorder("D")));
  EXPECT_EQ(calls_.size(), 7u);
}

TEST_F(WalkTest, ListSubDirsAppendsFolderNames) {
  Strings list{"kept"};
  // The folder is given with a trailing separator. Bare names are appended after the entries
  // already there, and dirlink counts as a folder here, unlike in the walks.
  ASSERT_TRUE(wizard_.ListSubDirs(list, root_ + "/"));
  EXPECT_EQ(list, (Strings{"kept", "dirlink", "sub", "Zed"}));

  list = {"kept"};
  EXPECT_TRUE(wizard_.ListSubDirs(list, root_ + "/Zed/"));
  // Zed has no sub-folders, so the call succeeds and adds nothing. A missing folder gives false
  // and leaves the list as it was.
  EXPECT_FALSE(wizard_.ListSubDirs(list, dir_ / "missing/"));
  EXPECT_EQ(list, Strings{"kept"});
}

// src/ .dot a.txt AVI/ (skipped) WAV/ (skipped) Wav (a file) Wmv/ m.txt
//      sub/ s.txt nested/ n.txt  link->outside (skipped)
class CopyDirTest : public ::testing::Test {
 protected:
  TempDir dir_;
  TempDir outside_;
  const std::string src_ = dir_ / "src";
  const std::string dst_ = dir_ / "dst";
  CFileWizard wizard_;
  RecordingStatus status_;
  Strings folders_, files_;
  // The counters start above zero to show that CopyDir adds to them rather than resetting them.
  int folderCount_ = 10, fileCount_ = 20;

  void SetUp() override {
    for (const char* file : {".dot", "a.txt", "AVI/x.avi", "WAV/x.wav", "Wav", "Wmv/m.txt",
                             "sub/s.txt", "sub/nested/n.txt"}) {
      ASSERT_TRUE(WriteFileBytes(src_ + "/" + file, file));
    }
    WriteFileBytes(outside_ / "o.txt", "o");
    symlink(outside_.path().c_str(), (src_ + "/link").c_str());
    std::filesystem::create_directory(dst_);
  }
  bool Copy(bool failIfExists, const std::string& source) {
    // The destination comes first, then the source.
    return wizard_.CopyDir(dst_, source, failIfExists, &folders_, &folderCount_, &files_,
                           &fileCount_, &status_);
  }
};

TEST_F(CopyDirTest, CopiesTheTreeSkippingMediaFoldersAndSymlinks) {
  ASSERT_TRUE(Copy(false, src_));
  // Paths are in case-insensitive order. The AVI and WAV folders are skipped, but the file Wav and
  // the folder Wmv are copied.
  EXPECT_EQ(files_, (Strings{dst_ + "/.dot", dst_ + "/a.txt", dst_ + "/sub/nested/n.txt",
                             dst_ + "/sub/s.txt", dst_ + "/Wav", dst_ + "/Wmv/m.txt"}));
  // Each folder is listed after its contents, and the destination root comes last. Six files take
  // fileCount_ from 20 to 26; four folders take folderCount_ from 10 to 14.
  EXPECT_EQ(folders_, (Strings{dst_ + "/sub/nested", dst_ + "/sub", dst_ + "/Wmv", dst_}));
  EXPECT_EQ(fileCount_, 26);
  EXPECT_EQ(folderCount_, 14);
  for (const auto& file : files_) EXPECT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_EQ(ReadFileBytes(dst_ + "/sub/nested/n.txt"), "sub/nested/n.txt");
  for (const char* absent : {"AVI", "WAV", "link"}) {
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dst_ + "/" + absent)))
        << absent;
  }
  // The first status text is the first file's name, and the last is a single blank.
  EXPECT_EQ(status_.texts.front(), ".dot");
  EXPECT_EQ(status_.texts.back(), " ");
}

TEST_F(CopyDirTest, EmptySourceCountsOneFolder) {
  std::filesystem::create_directory(dir_ / "empty");
  int folders = 0, files = 0;
  ASSERT_TRUE(
      wizard_.CopyDir(dst_, dir_ / "empty", false, nullptr, &folders, nullptr, &files, &status_));
  // The destination itself is counted as the one folder, and nothing is copied into it.
  EXPECT_EQ(folders, 1);
  EXPECT_EQ(files, 0);
  EXPECT_EQ(status_.texts, Strings{" "});
  EXPECT_TRUE(std::filesystem::is_empty(dst_));
}

TEST_F(CopyDirTest, FailuresSetTheirStatusTexts) {
  EXPECT_FALSE(Copy(false, dir_ / "missing"));
  EXPECT_EQ(status_.texts.back(), "(1) " + (dir_ / "missing") + "/*.*" + " \nnicht gefunden!");

  // A file stands where the sub-folder belongs; what came before stays.
  WriteFileBytes(dst_ + "/sub", "file");
  EXPECT_FALSE(Copy(false, src_));
  EXPECT_EQ(status_.texts.back(), "(2) " + dst_ + "/sub" + " \nkann nicht erstellt werden!");
  EXPECT_TRUE(std::filesystem::exists(dst_ + "/a.txt"));
  EXPECT_FALSE(std::filesystem::exists(dst_ + "/Wmv"));
}

TEST_F(CopyDirTest, NeverCopiesIntoASymlinkedTargetFolder) {
  // A link standing where a destination folder belongs is refused with the same text as a blocking
  // file, and nothing is written through it.
  symlink(outside_.path().c_str(), (dst_ + "/sub").c_str());
  EXPECT_FALSE(Copy(false, src_));
  EXPECT_EQ(status_.texts.back(), "(2) " + dst_ + "/sub" + " \nkann nicht erstellt werden!");
  EXPECT_FALSE(std::filesystem::exists(outside_ / "s.txt"));
}

TEST_F(CopyDirTest, ReadOnlyTargetIsOverwrittenOrLosesItsReadOnlyBit) {
  std::filesystem::create_directory(dir_ / "one");
  WriteFileBytes(dir_ / "one/f.txt", "new");
  const std::string target = dst_ + "/f.txt";
  WriteFileBytes(target, "old");
  chmod(target.c_str(), 0444);

  // With failIfExists set, the copy fails and the old content stays, but the read-only bit is
  // cleared all the same.
  EXPECT_FALSE(Copy(true, dir_ / "one"));
  EXPECT_EQ(status_.texts.back(), "(3) Kopiervorgang nach \n" + target + " fehlgeschlagen !");
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_FALSE(win::GetFileAttributes(target) & win::FILE_ATTRIBUTE_READONLY);

  // The bit is set again so that the second copy has to overwrite a read-only file itself.
  chmod(target.c_str(), 0444);
  EXPECT_TRUE(Copy(false, dir_ / "one"));
  EXPECT_EQ(ReadFileBytes(target), "new");
}

TEST_F(CopyDirTest, ALinkAtAFilesNameIsReplacedAndItsTargetKeptAsItWas) {
  WriteFileBytes(outside_ / "locked.txt", "locked");
  chmod((outside_ / "locked.txt").c_str(), 0444);
  for (const char* name : {"a.txt", "Wav", "sub/s.txt"}) {
    std::filesystem::create_directories(std::filesystem::path(dst_ + "/" + name).parent_path());
    symlink((outside_ / "locked.txt").c_str(), (dst_ + "/" + name).c_str());
  }
  // The snapshot of the outside folder shows that replacing the links leaves their read-only
  // target untouched.
  const TreeSnapshot before = TakeSnapshot(outside_.path());
  ASSERT_TRUE(Copy(false, src_));
  EXPECT_EQ(TakeSnapshot(outside_.path()), before);
  for (const char* name : {"a.txt", "Wav", "sub/s.txt"}) {
    EXPECT_FALSE(std::filesystem::is_symlink(dst_ + "/" + name)) << name;
    EXPECT_EQ(ReadFileBytes(dst_ + "/" + name), name);
  }
}

TEST_F(CopyDirTest, StopRequestedAtAFileEndsAtTheNextFolder) {
  status_.onText = [this](const std::string& text) {
    // The stop is set as a.txt is announced. a.txt is still copied, the stop takes effect at the
    // next folder, and sub is never created.
    if (text == "a.txt") wizard_.StopRequested = true;
  };
  EXPECT_FALSE(Copy(false, src_));
  EXPECT_EQ(status_.texts.back(), "Kopiervorgang durch Benutzer abgebrochen!");
  EXPECT_TRUE(std::filesystem::exists(dst_ + "/a.txt"));
  EXPECT_FALSE(std::filesystem::exists(dst_ + "/sub"));
}

}  // namespace
