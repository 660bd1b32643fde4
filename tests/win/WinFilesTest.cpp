/*
 * Exercises the win file layer on a POSIX system: path joining, name masks, folder listing order,
 * attributes derived from mode bits and file types, a rename that never replaces, a copy that
 * keeps mode and times, single-level folder creation, a delete limited to files and links, and
 * bounded whole-file reads. Each test builds its own files in a fresh TempDir, so the tests share
 * no state. Names and ModeOf reduce results to values one EXPECT_EQ can compare. The last test
 * also inspects /proc while a reader thread is blocked on a fifo, to check the flags of the
 * descriptor it opened.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/WinFiles.h"
#include "tests/support/TempDir.h"

namespace {

// Reduces listing results to their names, so a whole order can be checked with one comparison.
std::vector<std::string> Names(const std::vector<win::FindData>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.cFileName);
  return names;
}

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type
// bits. st starts zeroed and stat's return value is not checked.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// One trailing separator on the folder, or one leading separator on the name, collapses to a
// single slash. An empty folder gives the bare name. A backslash is not treated as a separator, so
// "a\\b" + "c" gets a slash appended.
TEST(PathJoinTest, PutsExactlyOneSeparator) {
  struct Case {
    const char* folder;
    const char* name;
    const char* expected;
  } cases[] = {
      {"/a/b", "c.jpg", "/a/b/c.jpg"}, {"/a/b/", "c.jpg", "/a/b/c.jpg"}, {"", "c.jpg", "c.jpg"},
      {"/", "c.jpg", "/c.jpg"},        {"/a", "/c.jpg", "/a/c.jpg"},     {"a\\b", "c", "a\\b/c"},
  };
  for (const auto& c : cases) {
    // Streaming folder and name labels whichever case fails.
    EXPECT_EQ(win::PathJoin(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
  }
}

// A mask list is split on ';' and the spaces around each mask are trimmed, so "*.jpg; *.png "
// matches x.PNG. The whole name must match, so "photo.jpg.bak" fails "*.jpg". "*.*" also matches a
// name with no dot. An empty list, or one made only of separators, matches nothing.
TEST(MatchesMaskTest, NameOnlyCaseInsensitiveForAsciiLetters) {
  struct Case {
    const char* name;
    const char* masks;
    bool expected;
  } cases[] = {
      {"IMG_0001.JPG", "*.jpg", true},
      {"photo.jpeg", "*.jpg", false},
      {"photo.jpg.bak", "*.jpg", false},
      {"x.png", "*.jpg;*.png", true},
      {"x.PNG", "*.jpg; *.png ", true},
      {"x.gif", "*.jpg;*.png", false},
      {"noext", "*.*", true},
      {"noext", "*", true},
      {"ab", "?b", true},
      {"äb", "?b", true},   // "?" is one character, not one byte
      {"Äb", "äb", false},  // only A-Z ignore case
      {"abc", "a*c*", true},
      {"abcbd", "a*b?", true},
      {"abc", "", false},
      {"abc", ";;", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win::MatchesMask(c.name, c.masks), c.expected) << c.name << " ~ " << c.masks;
  }
}

// Comparison folds letters to lower case: '_' (0x5F) sorts before 'a' (0x61), which could not
// happen if letters were folded to upper case ('A' is 0x41). Names equal after folding are ordered
// by their bytes, so "B" (0x42) comes before "b" (0x62). A non-ASCII name sorts after every ASCII
// one.
TEST(FindFilesTest, SortsAtoZWithoutCaseThenByBytes) {
  TempDir dir;
  for (const char* name : {"b", "B", "a", "C", "Z1", "_x", "9", "10", "ä", ".hidden"}) {
    ASSERT_TRUE(WriteFileBytes(dir / name, "x"));
  }
  std::vector<win::FindData> entries;
  // With the last argument false, ".hidden" is left out and 9 names remain.
  ASSERT_TRUE(win::FindFiles(dir.path(), "*", entries, false));
  EXPECT_EQ(Names(entries),
            (std::vector<std::string>{"10", "9", "_x", "a", "B", "b", "C", "Z1", "ä"}));

  entries.clear();
  // With true, ".hidden" is listed and sorts first, because '.' (0x2E) is lower than any digit.
  // "*.*" also matches "9" and "10", which have no dot.
  ASSERT_TRUE(win::FindFiles(dir.path(), "*.*", entries, true));
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().cFileName, ".hidden");
  // All ten files written above, the hidden one included.
  EXPECT_EQ(entries.size(), 10u);
}

// The vector is not cleared: "kept" stays in front and the matches are appended after it in sorted
// order. The mask ignores case, so ".JPG" and ".Jpg" match and z.png does not. The three-argument
// call takes the default for the hidden flag.
TEST(FindFilesTest, FiltersByMaskAndAppends) {
  TempDir dir;
  for (const char* name : {"x.jpg", "y.JPG", "z.png", "w.Jpg"}) WriteFileBytes(dir / name, "x");
  std::vector<win::FindData> entries(1);
  entries[0].cFileName = "kept";
  ASSERT_TRUE(win::FindFiles(dir.path(), "*.jpg", entries));
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"kept", "w.Jpg", "x.jpg", "y.JPG"}));
}

// A missing folder and a path that is a plain file both fail and leave the output untouched.
TEST(FindFilesTest, FailsOnMissingFolderOrFile) {
  TempDir dir;
  WriteFileBytes(dir / "file", "x");
  std::vector<win::FindData> entries;
  EXPECT_FALSE(win::FindFiles(dir / "missing", "*", entries));
  EXPECT_FALSE(win::FindFiles(dir / "file", "*", entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_TRUE(win::FindFiles(dir.path(), "*", entries));  // empty folder: true, nothing
  // The folder holds the one file written above, so the listing yields one entry.
  EXPECT_EQ(entries.size(), 1u);
}

// The expected mapping: a plain file gives NORMAL, a file with mode 0444 gives READONLY, a leading
// dot gives HIDDEN, a folder gives DIRECTORY and a fifo gives SYSTEM. A link to a folder is
// followed and reports DIRECTORY with isSymlink set. A dangling link gives NORMAL and is still
// marked as a link.
TEST(AttributesTest, MapsModeNameAndType) {
  TempDir dir;
  TempDir outside;
  WriteFileBytes(dir / "plain.txt", "12345");
  WriteFileBytes(dir / "ro.txt", "x");
  chmod((dir / "ro.txt").c_str(), 0444);
  WriteFileBytes(dir / ".dot", "x");
  mkdir((dir / "folder").c_str(), 0755);
  // Asserted, because the SYSTEM case depends on the fifo existing.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  symlink(outside.path().c_str(), (dir / "dirlink").c_str());
  symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str());

  struct Case {
    const char* name;
    uint32_t attributes;
    bool symlink;
  } cases[] = {
      {"plain.txt", win::FILE_ATTRIBUTE_NORMAL, false},
      {"ro.txt", win::FILE_ATTRIBUTE_READONLY, false},
      {".dot", win::FILE_ATTRIBUTE_HIDDEN, false},
      {"folder", win::FILE_ATTRIBUTE_DIRECTORY, false},
      {"fifo", win::FILE_ATTRIBUTE_SYSTEM, false},
      {"dirlink", win::FILE_ATTRIBUTE_DIRECTORY, true},
      {"dangling", win::FILE_ATTRIBUTE_NORMAL, true},
  };
  for (const auto& c : cases) {
    win::FindData data;
    ASSERT_TRUE(win::GetFindData(dir / c.name, data)) << c.name;
    EXPECT_EQ(data.cFileName, c.name);
    EXPECT_EQ(data.dwFileAttributes, c.attributes) << c.name;
    EXPECT_EQ(data.isSymlink, c.symlink) << c.name;
    // GetFileAttributes must agree with GetFindData on every case.
    EXPECT_EQ(win::GetFileAttributes(dir / c.name), c.attributes) << c.name;
  }
  win::FindData plain;
  win::GetFindData(dir / "plain.txt", plain);
  // 5 is the length of "12345".
  EXPECT_EQ(plain.nFileSize, 5u);
  // A path that does not exist yields the all-ones value instead of a set of flags.
  EXPECT_EQ(win::GetFileAttributes(dir / "missing"), 0xFFFFFFFFu);
}

// READONLY clears only the owner write bit (0200): 0664 becomes 0464, and the group write bit
// stays set. NORMAL restores 0664. Both calls fail on a missing path.
TEST(AttributesTest, SetReadOnlyAndNormalToggleOwnerWriteBit) {
  TempDir dir;
  WriteFileBytes(dir / "f", "x");
  chmod((dir / "f").c_str(), 0664);
  ASSERT_TRUE(win::SetFileAttributes(dir / "f", win::FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(ModeOf(dir / "f"), 0464u);
  EXPECT_TRUE(win::GetFileAttributes(dir / "f") & win::FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(win::SetFileAttributes(dir / "f", win::FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(ModeOf(dir / "f"), 0664u);
  EXPECT_FALSE(win::SetFileAttributes(dir / "missing", win::FILE_ATTRIBUTE_NORMAL));
}

// Renaming onto an existing file fails with both contents intact. Renaming to a free name moves
// the data. A missing source fails, and so does an existing folder as the target, which also
// leaves the source unchanged.
TEST(RenameFileTest, NeverReplacesAnExistingTarget) {
  TempDir dir;
  WriteFileBytes(dir / "a", "A");
  WriteFileBytes(dir / "b", "B");
  EXPECT_FALSE(win::RenameFile(dir / "a", dir / "b"));
  EXPECT_EQ(ReadFileBytes(dir / "a"), "A");
  EXPECT_EQ(ReadFileBytes(dir / "b"), "B");

  EXPECT_TRUE(win::RenameFile(dir / "a", dir / "c"));
  EXPECT_FALSE(win::FileExists(dir / "a"));
  EXPECT_EQ(ReadFileBytes(dir / "c"), "A");
  EXPECT_FALSE(win::RenameFile(dir / "missing", dir / "d"));
  mkdir((dir / "folder").c_str(), 0755);
  EXPECT_FALSE(win::RenameFile(dir / "c", dir / "folder"));
  EXPECT_EQ(ReadFileBytes(dir / "c"), "A");
}

TEST(CopyFileTest, KeepsModeAndTimesAndTruncates) {
  TempDir dir;
  WriteFileBytes(dir / "src", "new");
  chmod((dir / "src").c_str(), 0640);
  // utimensat takes the access time first and the modification time second. Giving them different
  // values shows it is the modification time that gets copied.
  const timespec times[2] = {{1000000000, 0}, {1000000123, 0}};
  utimensat(AT_FDCWD, (dir / "src").c_str(), times, 0);
  WriteFileBytes(dir / "dst", "a much longer old content");

  // With the third argument false, an existing target is overwritten and truncated: the longer old
  // content must not survive past "new".
  ASSERT_TRUE(win::CopyFile(dir / "src", dir / "dst", false));
  EXPECT_EQ(ReadFileBytes(dir / "dst"), "new");
  struct stat st {};
  stat((dir / "dst").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000123);

  ASSERT_TRUE(win::CopyFile(dir / "src", dir / "fresh", true));
  EXPECT_EQ(ReadFileBytes(dir / "fresh"), "new");
}

// Each refusal must leave the files unchanged. Copying onto itself must not truncate the source.
// Reading from a fifo would block waiting for a writer, so it has to be refused before any read. A
// missing source must not create the target.
TEST(CopyFileTest, RefusesWhatWouldLoseData) {
  TempDir dir;
  WriteFileBytes(dir / "src", "source");
  WriteFileBytes(dir / "dst", "old");
  mkdir((dir / "folder").c_str(), 0755);
  mkfifo((dir / "fifo").c_str(), 0644);

  EXPECT_FALSE(win::CopyFile(dir / "src", dir / "dst", true)) << "fail if exists";
  EXPECT_EQ(ReadFileBytes(dir / "dst"), "old");
  EXPECT_FALSE(win::CopyFile(dir / "src", dir / "src", false)) << "onto itself";
  EXPECT_EQ(ReadFileBytes(dir / "src"), "source");
  EXPECT_FALSE(win::CopyFile(dir / "folder", dir / "x", false)) << "a folder";
  EXPECT_FALSE(win::CopyFile(dir / "fifo", dir / "y", false)) << "a fifo (must not hang)";
  EXPECT_FALSE(win::CopyFile(dir / "missing", dir / "z", false));
  EXPECT_FALSE(win::FileExists(dir / "z"));
}

// CreateDirectory creates one level only: it fails when the folder already exists or its parent is
// missing. DeleteFile refuses folders. On a link to a folder it removes the link itself, and the
// target's contents stay intact.
TEST(FolderAndDeleteTest, CreateOneLevelAndDeleteNeverAFolder) {
  TempDir dir;
  TempDir outside;
  WriteFileBytes(outside / "keep.txt", "k");
  EXPECT_TRUE(win::CreateDirectory(dir / "new"));
  EXPECT_TRUE(win::DirectoryExists(dir / "new"));
  EXPECT_FALSE(win::CreateDirectory(dir / "new")) << "already there";
  EXPECT_FALSE(win::CreateDirectory(dir / "a/b")) << "parent missing";

  WriteFileBytes(dir / "file", "x");
  EXPECT_TRUE(win::DeleteFile(dir / "file"));
  EXPECT_FALSE(win::FileExists(dir / "file"));
  EXPECT_FALSE(win::DeleteFile(dir / "new"));
  EXPECT_TRUE(win::DirectoryExists(dir / "new"));
  EXPECT_FALSE(win::DeleteFile(dir / "missing"));

  symlink(outside.path().c_str(), (dir / "link").c_str());
  // DirectoryExists follows the link to the folder outside.
  EXPECT_TRUE(win::DirectoryExists(dir / "link"));
  EXPECT_TRUE(win::DeleteFile(dir / "link"));
  EXPECT_FALSE(win::DirectoryExists(dir / "link"));
  EXPECT_EQ(ReadFileBytes(outside / "keep.txt"), "k");
}

// Only checks that the version is greater than 50 and that Sleep(1) returns.
TEST(SystemTest, VersionAboveFiftyAndSleep) {
  EXPECT_GT(win::SystemVersion(), 50);
  win::Sleep(1);
}

}  // namespace

// Whole files, also those under /proc that tell no size, up to a bound;
// the descriptor is close-on-exec (no started program inherits it).
TEST(ReadWholeFileTest, ReadsUpToItsBoundThroughAClosedOnExecDescriptor) {
  // The bound is inclusive: a 40000-byte file is read with a bound of 40000 and refused with
  // 39999. A refused read leaves out empty, and a successful read replaces the earlier content
  // rather than appending to it.
  TempDir dir;
  const std::string text(40000, 'x');
  WriteFileBytes(dir / "a.txt", text);
  std::string out = "old";
  EXPECT_TRUE(win::ReadWholeFile(dir / "a.txt", out, 40000));
  EXPECT_EQ(out, text);
  EXPECT_FALSE(win::ReadWholeFile(dir / "a.txt", out, 39999));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(win::ReadWholeFile(dir / "missing.txt", out, 100));
  EXPECT_FALSE(win::ReadWholeFile(dir.path(), out, 100)) << "a folder";
  // Files under /proc report a size of zero, so this passes only if the read goes on until end of
  // file.
  ASSERT_TRUE(win::ReadWholeFile("/proc/self/status", out, 1 << 20));
  EXPECT_NE(out.find("Name:"), std::string::npos);
  // While it reads a fifo, its descriptor is there to look at: opened
  // close-on-exec.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string fromFifo;
  // The reader's open of the fifo blocks until the writer's open below, so the reader's descriptor
  // exists while both wait.
  std::thread reader([&] { win::ReadWholeFile(dir / "fifo", fromFifo, 100); });
  const int writer = open((dir / "fifo").c_str(), O_WRONLY);  // waits for the reader's open
  ASSERT_GE(writer, 0);
  // The writer's open can return a moment before the reader's descriptor
  // is in the table.
  int readerFlags = -1;
  // Polls up to 1000 times, 1 ms apart, for a descriptor whose link resolves to the fifo. The
  // writer's own descriptor points at the same fifo, so only an O_RDONLY descriptor is taken as
  // the reader's.
  for (int look = 0; look < 1000 && readerFlags == -1; ++look) {
    if (look > 0) usleep(1000);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (std::filesystem::read_symlink(entry.path(), error) != dir / "fifo") continue;
      std::string info;
      win::ReadWholeFile("/proc/self/fdinfo/" + entry.path().filename().string(), info, 4096);
      const int flags =
          static_cast<int>(std::stoul(info.substr(info.find("flags:") + 6), nullptr, 8));
      if ((flags & O_ACCMODE) == O_RDONLY) readerFlags = flags;
    }
  }
  // Writing four bytes and then closing gives the reader its data and end of file, so the join
  // below does not hang.
  EXPECT_EQ(write(writer, "fifo", 4), 4);
  close(writer);
  reader.join();
  EXPECT_EQ(fromFifo, "fifo");
  ASSERT_NE(readerFlags, -1);
  EXPECT_TRUE(readerFlags & O_CLOEXEC);
}
