/*
 * Tests FolderHandle and the win file helpers that work through it, in a working folder dir_
 * beside an outside folder whose snapshot must never change. Links, read-only files, folders and
 * FIFOs are placed at names to check which Reach modes open or create folders, that Sub walks one
 * part at a time without following links or "..", and that new files, deletes, attribute changes
 * and copies act on the entry at the name itself, never on a link's target. SplitPath is tested on
 * its own at the end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/win/FolderHandle.h"
#include "platform/win/WinFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreeSnapshot.h"

namespace {

namespace fs = std::filesystem;
using win::FolderHandle;
using win::Reach;

// lstat reports the entry itself, not a link's target; the mask keeps the permission and setuid,
// setgid and sticky bits. If lstat fails, st stays zeroed and the result is 0.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// symlink_status does not follow the link, so this is true for a dangling link too.
bool IsLink(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }

// A working folder beside an "outside" folder that nothing may change: a
// writable file, a read-only file and a sub-folder with a file.
class FolderHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(outside_ / "victim.txt", "victim");
    WriteFileBytes(outside_ / "locked.txt", "locked");
    chmod((outside_ / "locked.txt").c_str(), 0444);
    WriteFileBytes(outside_ / "sub/deep.txt", "deep");
    // The snapshot is taken after all setup, so any later change under outside_ shows as a
    // difference.
    before_ = TakeSnapshot(outside_.path());
  }
  void Link(const std::string& target, const std::string& name) {
    // An ASSERT in this void helper returns only from the helper; the calling test goes on.
    ASSERT_EQ(symlink(target.c_str(), (dir_ / name).c_str()), 0) << name;
  }
  void ExpectOutsideUnchanged() { EXPECT_EQ(TakeSnapshot(outside_.path()), before_); }

  TempDir dir_, outside_;
  TreeSnapshot before_;
};

TEST_F(FolderHandleTest, ReachDecidesWhatAnEntryAtTheNameBecomes) {
  // What is at the name before: a real folder, nothing, a link to a folder
  // outside, a dangling link, a file.
  enum Before { kFolder, kNothing, kLinkToFolder, kDangling, kFile };
  // By the table: kFollow opens a real folder or a link to one and creates nothing; kExisting
  // opens only a real folder; kMakeMissing creates a folder only where nothing is, refusing links
  // and files; kReplaceLink puts a real folder in place of any link, dangling or not, but refuses
  // a file.
  struct Case {
    Reach reach;
    Before before;
    bool opens;
    const char* after;  // "d" real folder, "l" the link as it was, "f" file, "-" nothing
  } cases[] = {
      {Reach::kFollow, kFolder, true, "d"},
      {Reach::kFollow, kLinkToFolder, true, "l"},
      {Reach::kFollow, kNothing, false, "-"},
      {Reach::kExisting, kFolder, true, "d"},
      {Reach::kExisting, kNothing, false, "-"},
      {Reach::kExisting, kLinkToFolder, false, "l"},
      {Reach::kMakeMissing, kNothing, true, "d"},
      {Reach::kMakeMissing, kLinkToFolder, false, "l"},
      {Reach::kMakeMissing, kDangling, false, "l"},
      {Reach::kMakeMissing, kFile, false, "f"},
      {Reach::kReplaceLink, kFolder, true, "d"},
      {Reach::kReplaceLink, kNothing, true, "d"},
      {Reach::kReplaceLink, kLinkToFolder, true, "d"},
      {Reach::kReplaceLink, kDangling, true, "d"},
      {Reach::kReplaceLink, kFile, false, "f"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case uses its own name, so entries from earlier cases cannot interfere.
    const std::string name = "case" + std::to_string(n++);
    const std::string path = dir_ / name;
    switch (c.before) {
      case kFolder:
        fs::create_directory(path);
        break;
      case kLinkToFolder:
        Link(outside_ / "sub", name);
        break;
      case kDangling:
        Link(outside_ / "gone", name);
        break;
      case kFile:
        WriteFileBytes(path, "file");
        break;
      case kNothing:
        break;
    }
    // Reached both from a path and from a handle of the folder above.
    const bool viaPath = FolderHandle::Open(path, c.reach).IsOpen();
    EXPECT_EQ(viaPath, c.opens) << name;
    // The second open meets what the first left, so after kMakeMissing or kReplaceLink it finds
    // the folder just made and must still open it.
    const bool viaSub =
        FolderHandle::Open(dir_.path(), Reach::kExisting).Sub(name, c.reach).IsOpen();
    EXPECT_EQ(viaSub, c.opens) << name;
    const fs::file_status status = fs::symlink_status(path);
    const std::string after = fs::is_symlink(status)     ? "l"
                              : fs::is_directory(status) ? "d"
                              : fs::exists(status)       ? "f"
                                                         : "-";
    EXPECT_EQ(after, c.after) << name;
  }
  ExpectOutsideUnchanged();
}

TEST_F(FolderHandleTest, SubWalksPartByPartAndNeverLeavesTheFolder) {
  fs::create_directories(dir_ / "a/b");
  Link(outside_.path(), "a/out");
  // A trailing separator on the path is accepted.
  const FolderHandle root = FolderHandle::Open(dir_.path() + "/", Reach::kExisting);
  ASSERT_TRUE(root);
  EXPECT_TRUE(root.Sub("a/b", Reach::kExisting));
  EXPECT_TRUE(root.Sub("/a//b/", Reach::kExisting)) << "empty parts are passed over";
  // An empty name opens the folder itself.
  EXPECT_TRUE(root.Sub("", Reach::kExisting));
  EXPECT_FALSE(root.Sub("a/out/sub", Reach::kExisting)) << "a link on the way";
  EXPECT_FALSE(root.Sub("a/../a", Reach::kExisting));
  EXPECT_FALSE(root.Sub("..", Reach::kReplaceLink));
  // A default-constructed handle is not open, and Sub on it fails even when it may create folders.
  EXPECT_FALSE(FolderHandle().Sub("a", Reach::kMakeMissing));

  // The link a/out on the way is replaced by a real folder and new is made in it, so nothing is
  // created outside; Path and PathOf give the plain textual path.
  const FolderHandle made = root.Sub("a/out/new", Reach::kReplaceLink);
  ASSERT_TRUE(made);
  EXPECT_EQ(made.Path(), dir_.path() + "/a/out/new");
  EXPECT_EQ(made.PathOf("x.jpg"), dir_.path() + "/a/out/new/x.jpg");
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir_ / "a/out/new")));
  ExpectOutsideUnchanged();
}

TEST_F(FolderHandleTest, NewFileReplacesALinkAndKeepsItsTargetAsItWas) {
  const FolderHandle folder = FolderHandle::Open(dir_.path(), Reach::kExisting);
  Link(outside_ / "victim.txt", "a.txt");
  Link(outside_ / "locked.txt", "b.txt");
  Link(outside_ / "sub", "c.txt");
  Link(outside_ / "gone", "d.txt");
  // Links to a file, a read-only file, a folder and a missing entry, plus a name with nothing at
  // it, must all end up as regular files holding the new content.
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "fresh.txt"}) {
    ASSERT_TRUE(win::WriteFileAt(folder, name, std::string("new ") + name)) << name;
    EXPECT_FALSE(IsLink(dir_ / name)) << name;
    EXPECT_EQ(ReadFileBytes(dir_ / name), std::string("new ") + name);
  }
  // umask can only be read by setting it, so it is set to 0 and at once restored.
  const mode_t mask = umask(0);
  umask(mask);
  // A file that replaced a link gets 0666 less the umask, not the target's 0444.
  EXPECT_EQ(ModeOf(dir_ / "b.txt"), 0666u & ~mask) << "not the target's mode";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 5)
      << "no temporary left behind";
  ExpectOutsideUnchanged();
}

TEST_F(FolderHandleTest, NewFileRefusesProtectedEntriesAndKeepsAReplacedFilesMode) {
  const FolderHandle folder = FolderHandle::Open(dir_.path(), Reach::kExisting);
  WriteFileBytes(dir_ / "locked.txt", "keep");
  chmod((dir_ / "locked.txt").c_str(), 0444);
  fs::create_directory(dir_ / "folder");
  mkfifo((dir_ / "fifo").c_str(), 0644);
  WriteFileBytes(dir_ / "group.txt", "old");
  chmod((dir_ / "group.txt").c_str(), 0640);

  // Refused also for root, who could write the read-only file anyway.
  for (const char* name : {"locked.txt", "folder", "fifo", "", "a/b", ".."}) {
    EXPECT_FALSE(win::NewFile(folder, name).IsOpen()) << name;
  }
  EXPECT_FALSE(win::WriteFileAt(FolderHandle(), "x.txt", "x"));
  EXPECT_EQ(ReadFileBytes(dir_ / "locked.txt"), "keep");
  EXPECT_EQ(ModeOf(dir_ / "locked.txt"), 0444u);

  ASSERT_TRUE(win::WriteFileAt(folder, "group.txt", "new"));
  EXPECT_EQ(ReadFileBytes(dir_ / "group.txt"), "new");
  // A regular file that is replaced keeps its own mode, 0640.
  EXPECT_EQ(ModeOf(dir_ / "group.txt"), 0640u);

  {
    // Leaving scope without Commit leaves no file behind, as the entry count below shows.
    win::NewFile dropped(folder, "dropped.txt");
    ASSERT_TRUE(dropped.IsOpen());
    ASSERT_TRUE(dropped.Write("x", 1));
  }  // never committed
  win::NewFile kept(folder, "group.txt");
  ASSERT_TRUE(kept.Write("y", 1));
  // Commit(false) fails when the name is already taken, and the old content stays.
  EXPECT_FALSE(kept.Commit(false)) << "name taken";
  EXPECT_EQ(ReadFileBytes(dir_ / "group.txt"), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 4)
      << "only locked.txt, folder, fifo and group.txt";
}

TEST_F(FolderHandleTest, DeleteAndAttributesNeverReachALinksTarget) {
  const FolderHandle folder = FolderHandle::Open(dir_.path(), Reach::kExisting);
  Link(outside_ / "locked.txt", "ro-link");
  Link(outside_ / "sub", "dir-link");
  WriteFileBytes(dir_ / "own.txt", "own");
  chmod((dir_ / "own.txt").c_str(), 0444);
  fs::create_directory(dir_ / "folder");

  // A link is refused, so the read-only target outside keeps its mode.
  EXPECT_FALSE(folder.SetFileAttributes("ro-link", win::FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(folder.SetFileAttributes("own.txt", win::FILE_ATTRIBUTE_NORMAL));
  // FILE_ATTRIBUTE_NORMAL turns 0444 into 0644 and FILE_ATTRIBUTE_READONLY turns it back, touching
  // only write bits.
  EXPECT_EQ(ModeOf(dir_ / "own.txt"), 0644u);
  EXPECT_TRUE(folder.SetFileAttributes("own.txt", win::FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(ModeOf(dir_ / "own.txt"), 0444u);

  // Deleting a link removes only the link, whether it points at a file or a folder.
  EXPECT_TRUE(folder.DeleteFile("ro-link"));
  EXPECT_TRUE(folder.DeleteFile("dir-link"));
  EXPECT_FALSE(folder.DeleteFile("folder"));
  // A name that climbs to the outside folder through ".." is refused.
  EXPECT_FALSE(folder.DeleteFile("../" + fs::path(outside_.path()).filename().string()));
  EXPECT_FALSE(IsLink(dir_ / "ro-link"));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  ExpectOutsideUnchanged();
}

TEST_F(FolderHandleTest, CopyReplacesALinkAtTheTargetName) {
  WriteFileBytes(dir_ / "src.txt", "source");
  chmod((dir_ / "src.txt").c_str(), 0600);
  fs::create_directory(dir_ / "dst");
  ASSERT_EQ(symlink((outside_ / "locked.txt").c_str(), (dir_ / "dst/a.txt").c_str()), 0);
  const FolderHandle dst = FolderHandle::Open(dir_ / "dst", Reach::kExisting);

  // With true the copy is refused because an entry is at the name; with false the link there is
  // replaced by a regular file.
  EXPECT_FALSE(win::CopyFileTo(dir_ / "src.txt", dst, "a.txt", true)) << "a link is there";
  ASSERT_TRUE(win::CopyFileTo(dir_ / "src.txt", dst, "a.txt", false));
  EXPECT_FALSE(IsLink(dir_ / "dst/a.txt"));
  EXPECT_EQ(ReadFileBytes(dir_ / "dst/a.txt"), "source");
  // The copy takes the source's mode, 0600, not the link target's.
  EXPECT_EQ(ModeOf(dir_ / "dst/a.txt"), 0600u);
  // The path form reaches the target's folder as given and writes the same way.
  ASSERT_EQ(symlink((outside_ / "victim.txt").c_str(), (dir_ / "b.txt").c_str()), 0);
  ASSERT_TRUE(win::CopyFile(dir_ / "src.txt", dir_ / "b.txt", false));
  EXPECT_FALSE(IsLink(dir_ / "b.txt"));
  ExpectOutsideUnchanged();
}

TEST(SplitPathTest, CutsAfterTheLastSeparator) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {{"/a/b.jpg", "/a/", "b.jpg"},
               {"b.jpg", "", "b.jpg"},
               {"/b", "/", "b"},
               {"images/thumbs/x", "images/thumbs/", "x"},
               {"dir/", "dir/", ""}};
  // The folder part keeps its trailing separator; a path without one gives an empty folder, and
  // one ending in a separator gives an empty name.
  for (const Case& c : cases) {
    const win::PathParts parts = win::SplitPath(c.path);
    EXPECT_EQ(parts.folder, c.folder) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
  }
}

}  // namespace
