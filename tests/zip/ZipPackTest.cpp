// Packing loses nothing and reports what happened: files named like the
// entries of an opened archive, names that grow past 255 bytes in UTF-8,
// files that vanish or change while the archive is written, and trees
// deeper than the descriptors a process may hold.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdarg.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/zip/ZipFixtures.h"
#include "zip/TwkZip.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // entry name: contents

// A change made to a source file while the library writes: just before or
// just after the write opens the file called watchedName for reading.
const char* watchedName = nullptr;
std::function<void()> beforeOpen;
std::function<void()> afterOpen;
int watchedOpens = 0;

}  // namespace

// Every openat of this process, the library's included, passes here; the
// second opening of the watched file (the first checks it before the write)
// runs the change.
extern "C" int openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  using Real = int (*)(int, const char*, int, ...);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "openat"));
  const bool watched = watchedName && std::strcmp(path, watchedName) == 0 &&
                       !(flags & O_DIRECTORY) && ++watchedOpens == 2;
  if (watched && beforeOpen) beforeOpen();
  const int fd = real(dir, path, flags, mode);
  if (watched && afterOpen) afterOpen();
  return fd;
}

namespace {

Files FileEntries(const std::string& archive) {
  Files files;
  for (const ZipItem& item : ReadZip(archive)) {
    if (item.name.back() != '/') files[item.name] = item.data;
  }
  return files;
}

// Every file below root with its contents, by path.
Files FilesBelow(const std::string& root) {
  Files files;
  for (const std::string& path : Tree(root)) {
    if (path.back() != '/') files[path] = ReadFileBytes(root + "/" + path);
  }
  return files;
}

// The archive passes the peers' tests.
void ExpectPeersPass(const std::string& archive, const std::string& what) {
  std::string output;
  for (const char* check : {"unzip -tq ", "7z t "}) {
    EXPECT_EQ(RunCommand(check + Quoted(archive), &output), 0) << what << ": " << check << output;
  }
  EXPECT_EQ(RunPython("import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).testzip())",
                      {archive}, &output),
            0);
  EXPECT_EQ(output, "None\n") << what;
}

// Files appended to an opened archive never take the place of its entries:
// a file named like one is numbered, whichever append brings it; folders
// of the same name are one folder.
TEST(ZipPackTest, AppendsToAnOpenedArchiveNumberFilesNamedLikeItsEntries) {
  TempDir dir;
  MakeTree(dir.path(), {{"one/a.txt", "one"},
                        {"one/img/p.jpg", "p1"},
                        {"two/a.txt", "two"},
                        {"two/img/p.jpg", "p2"},
                        {"three/a.txt", "three"}});
  ASSERT_EQ(Pack(dir / "x.zip", dir / "one/*"), 1);
  EXPECT_EQ(Zip_OpenZip((dir / "x.zip").c_str()), 0);
  Zip_AppendFiles((dir / "two/*").c_str(), true);
  EXPECT_EQ(Zip_AppendOneFileOrDir((dir / "three/a.txt").c_str(), false), 1);
  ASSERT_EQ(Zip_WriteZipAndClose(), 1);
  const Files expected = {{"a.txt", "one"},
                          {"img/p.jpg", "p1"},
                          {"a (2).txt", "two"},
                          {"img/p (2).jpg", "p2"},
                          {"a (3).txt", "three"}};
  EXPECT_EQ(FileEntries(dir / "x.zip"), expected);
  std::vector<std::string> folders;
  for (const std::string& name : EntryNames(dir / "x.zip")) {
    if (name.back() == '/') folders.push_back(name);
  }
  EXPECT_EQ(folders, std::vector<std::string>{"img/"});
  EXPECT_EQ(Extract(dir / "x.zip", dir / "out"), 5);
  EXPECT_EQ(FilesBelow(dir / "out"), expected);
}

// A folder never shares its name with a file, in the opened archive or
// among the files added: the later of the two is numbered, a folder with
// every path below it, so the archive comes back out whole.
TEST(ZipPackTest, FilesAndFoldersOfOneNameAreKeptApart) {
  TempDir dir;
  MakeTree(dir.path(), {{"one/img", "a file"},
                        {"two/img/p.jpg", "p"},
                        {"two/img/deep/q.jpg", "q"},
                        {"three/doc/r.txt", "r"},
                        {"four/doc", "another file"}});
  // A file in the opened archive, a folder appended.
  ASSERT_EQ(Pack(dir / "x.zip", dir / "one/*"), 1);
  EXPECT_EQ(Zip_OpenZip((dir / "x.zip").c_str()), 0);
  Zip_AppendFiles((dir / "two/*").c_str(), true);
  ASSERT_EQ(Zip_WriteZipAndClose(), 1);
  const Files expected = {{"img", "a file"}, {"img (2)/p.jpg", "p"}, {"img (2)/deep/q.jpg", "q"}};
  EXPECT_EQ(FileEntries(dir / "x.zip"), expected);
  EXPECT_EQ(Extract(dir / "x.zip", dir / "out"), 3);
  EXPECT_EQ(FilesBelow(dir / "out"), expected);
  ExpectPeersPass(dir / "x.zip", "opened");
  // A folder first, a file of its name after it, in one write.
  EXPECT_EQ(Zip_NewZip((dir / "y.zip").c_str(), ""), 1);
  Zip_AppendFiles((dir / "three/*").c_str(), true);
  EXPECT_EQ(Zip_AppendOneFileOrDir((dir / "four/doc").c_str(), false), 1);
  ASSERT_EQ(Zip_WriteZipAndClose(), 1);
  const Files alongside = {{"doc/r.txt", "r"}, {"doc (2)", "another file"}};
  EXPECT_EQ(FileEntries(dir / "y.zip"), alongside);
  EXPECT_EQ(Extract(dir / "y.zip", dir / "out2"), 2);
  EXPECT_EQ(FilesBelow(dir / "out2"), alongside);
  ExpectPeersPass(dir / "y.zip", "one write");
}

// Code page 1252 names that pass 255 bytes in UTF-8 are shortened before
// their extension (numbered when two then meet), so the archive comes back
// through the library's own extraction and the peers read it.
TEST(ZipPackTest, LongCodePage1252NamesComeBack) {
  const std::string a200(200, '\xe4');
  const std::string utf8a125 = [] {
    std::string s;
    for (int i = 0; i < 125; ++i) s += "\xc3\xa4";
    return s;
  }();
  TempDir dir;
  MakeTree(dir / "src", {{a200 + ".txt", "first"},
                         {a200 + "\xf6.txt", "second"},
                         {std::string(210, '\xe4') + "/in.txt", "folder"}});
  ASSERT_EQ(Pack(dir / "x.zip", dir / "src/*"), 1);
  const Files entries = FileEntries(dir / "x.zip");
  EXPECT_EQ(entries, (Files{{utf8a125 + ".txt", "first"},
                            {utf8a125.substr(0, 246) + " (2).txt", "second"},
                            {utf8a125 + "\xc3\xa4\xc3\xa4/in.txt", "folder"}}));
  ExpectPeersPass(dir / "x.zip", "long names");
  EXPECT_EQ(Extract(dir / "x.zip", dir / "out"), 3);
  EXPECT_EQ(FilesBelow(dir / "out"), entries);
}

// A source file that vanishes before or while the archive is written is
// left out and the rest written (result 1); one renamed over or grown
// while it is written goes in whole, as it is then.
TEST(ZipPackTest, FilesThatVanishOrChangeDuringTheWrite) {
  const struct {
    const char* what;
    std::function<void(const std::string&file)> beforeWrite, before, after;
    Files entries;
  } cases[] = {
      {"deleted before the write",
       [](const std::string& file) { fs::remove(file); },
       nullptr,
       nullptr,
       {{"a.txt", "a"}}},
      {"deleted while written",
       nullptr,
       [](const std::string& file) { fs::remove(file); },
       nullptr,
       {{"a.txt", "a"}}},
      {"renamed over while written",
       nullptr,
       [](const std::string& file) {
         WriteFileBytes(file + ".new", "saved anew");
         fs::rename(file + ".new", file);
       },
       nullptr,
       {{"a.txt", "a"}, {"z.txt", "saved anew"}}},
      {"grown while written",
       nullptr,
       nullptr,
       [](const std::string& file) { WriteFileBytes(file, "first and then more"); },
       {{"a.txt", "a"}, {"z.txt", "first and then more"}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    MakeTree(dir / "src", {{"a.txt", "a"}, {"z.txt", "first"}});
    const std::string file = dir / "src/z.txt";
    ASSERT_EQ(Zip_NewZip((dir / "x.zip").c_str(), "x"), 1);
    Zip_AppendFiles((dir / "src/*").c_str(), true);
    if (c.beforeWrite) c.beforeWrite(file);
    watchedName = "z.txt";
    watchedOpens = 0;
    beforeOpen = c.before ? [&] { c.before(file); } : std::function<void()>();
    afterOpen = c.after ? [&] { c.after(file); } : std::function<void()>();
    EXPECT_EQ(Zip_WriteZipAndClose(), 1) << c.what;
    watchedName = nullptr;
    beforeOpen = afterOpen = nullptr;
    EXPECT_EQ(FileEntries(dir / "x.zip"), c.entries) << c.what;
    ExpectPeersPass(dir / "x.zip", c.what);
  }
}

// A file that changes every time it is read fails the write, which leaves
// no archive and keeps the entries for another try.
// A write that fails tells why in errno: the system's error number behind
// it.
TEST(ZipPackTest, FailedWriteTellsItsCause) {
  TempDir dir;
  MakeTree(dir / "src", {{"a.txt", "a"}});
  fs::create_directory(dir / "x.zip");  // a folder in the archive's place
  ASSERT_EQ(Zip_NewZip((dir / "x.zip").c_str(), "x"), 1);
  Zip_AppendFiles((dir / "src/*").c_str(), true);
  errno = 0;
  EXPECT_EQ(Zip_WriteZipAndClose(), 0);
  EXPECT_NE(errno, 0);
  ASSERT_EQ(Zip_NewZip((dir / "gone/x.zip").c_str(), "x"), 1);
  Zip_AppendFiles((dir / "src/*").c_str(), true);
  errno = 0;
  EXPECT_EQ(Zip_WriteZipAndClose(), 0);
  EXPECT_EQ(errno, ENOENT) << "no folder for it";
}

TEST(ZipPackTest, FileThatKeepsChangingFailsTheWrite) {
  TempDir dir;
  MakeTree(dir / "src", {{"a.txt", "a"}, {"z.txt", "z"}});
  const std::string file = dir / "src/z.txt";
  ASSERT_EQ(Zip_NewZip((dir / "x.zip").c_str(), "x"), 1);
  Zip_AppendFiles((dir / "src/*").c_str(), true);
  watchedName = "z.txt";
  watchedOpens = 0;
  afterOpen = [&] {
    WriteFileBytes(file, ReadFileBytes(file) + "z");
    watchedOpens = 0;  // and again at the next opening
  };
  errno = ENOENT;
  EXPECT_EQ(Zip_WriteZipAndClose(), 0);
  EXPECT_EQ(errno, 0) << "no cause the system knows";
  watchedName = nullptr;
  afterOpen = nullptr;
  EXPECT_FALSE(fs::exists(dir / "x.zip"));
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"src"});  // no temporary stays
  EXPECT_EQ(Zip_WriteZipAndClose(), 1);
  EXPECT_EQ(FileEntries(dir / "x.zip").size(), 2u);
}

// 80 folders deep under a limit of 64 descriptors: the walk keeps few of
// them open, so every file goes in.
TEST(ZipPackTest, DeepTreeUnderFewDescriptors) {
  TempDir dir;
  std::string deep = "d0";
  for (int i = 1; i < 80; ++i) deep += "/d" + std::to_string(i);
  deep += "/deep.txt";
  MakeTree(dir / "src", {{"top.txt", "top"}, {deep, "deep"}});
  InChild([&] {
    rlimit few{64, 64};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    EXPECT_EQ(Pack(dir / "deep.zip", dir / "src/*"), 1);
  });
  const Files entries = FileEntries(dir / "deep.zip");
  EXPECT_EQ(entries, (Files{{"top.txt", "top"}, {deep, "deep"}}));
  EXPECT_EQ(Extract(dir / "deep.zip", dir / "out"), 2);
  EXPECT_EQ(FilesBelow(dir / "out"), entries);
}

}  // namespace
