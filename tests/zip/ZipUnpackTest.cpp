// Extraction through Zip_OpenZip and Zip_Unzip: counts and results, the
// folder text, and that nothing lands outside the target folder: hostile
// names, link entries, links already in the target and zip bombs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "tests/support/TempDir.h"
#include "tests/zip/ZipFixtures.h"
#include "zip/TwkZip.h"

namespace {

namespace fs = std::filesystem;

// python3 program: argv[1] the archive, argv[2] a name; writes "good.txt",
// then the entry the rest of the program adds.
std::string MakeArchive(const std::string& body) {
  return "import sys, zipfile, stat\n"
         "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
         "z.writestr('good.txt', 'good')\n" +
         body + "\nz.close()\n";
}

TEST(ZipUnpackTest, ExtractsWhatWasPackedAndCountsTheFiles) {
  TempDir dir;
  MakeTree(dir / "in", {{"index.html", "<html/>"},
                        {".hidden", "h"},
                        {"images/a.jpg", std::string(2000, 'a')},
                        {"images/thumbs/a.jpg", "t"},
                        {"empty/.keep", ""}});
  fs::remove(dir / "in/empty/.keep");
  ASSERT_EQ(Pack(dir / "in.zip", dir / "in/*"), 1);
  EXPECT_EQ(Extract(dir / "in.zip", dir / "out"), 4);
  EXPECT_EQ(Tree(dir / "out"), Tree(dir / "in"));
  for (const char* file : {"index.html", ".hidden", "images/a.jpg", "images/thumbs/a.jpg"}) {
    EXPECT_EQ(ReadFileBytes(dir / ("out/" + std::string(file))),
              ReadFileBytes(dir / ("in/" + std::string(file))))
        << file;
  }
}

TEST(ZipUnpackTest, BlankFolderMeansTheCurrentFolder) {
  TempDir dir;
  MakeTree(dir / "in", {{"a.txt", "a"}});
  ASSERT_EQ(Pack(dir / "in.zip", dir / "in/*"), 1);
  for (const char* folder : {"", " \t\r\n "}) {
    TempDir here;
    const CurrentFolder current(here.path());
    EXPECT_EQ(Extract(dir / "in.zip", folder), 1);
    EXPECT_EQ(ReadFileBytes(here / "a.txt"), "a");
  }
}

TEST(ZipUnpackTest, OpenZipAlwaysGivesZeroAndUnzipTellsByMinusOne) {
  TempDir dir;
  WriteFileBytes(dir / "junk.zip", "this is no archive");
  for (const std::string& archive : {dir / "missing.zip", dir / "junk.zip"}) {
    EXPECT_EQ(Zip_OpenZip(archive.c_str()), 0);
    EXPECT_EQ(Zip_Unzip((dir / "out").c_str()), -1) << archive;
  }
  EXPECT_TRUE(Tree(dir / "out").empty());
}

// A write after Zip_OpenZip keeps the opened archive's entries and adds the
// recorded ones, instead of losing them.
TEST(ZipUnpackTest, WriteAfterOpenKeepsTheOpenedEntries) {
  TempDir dir;
  MakeTree(dir.path(), {{"in/a.txt", "a"}, {"b.txt", "b"}});
  ASSERT_EQ(Pack(dir / "ab.zip", dir / "in/*"), 1);
  EXPECT_EQ(Zip_OpenZip((dir / "ab.zip").c_str()), 0);
  EXPECT_EQ(Zip_AppendOneFileOrDir((dir / "b.txt").c_str(), false), 1);
  EXPECT_EQ(Zip_WriteZipAndClose(), 1);
  EXPECT_EQ(EntryNames(dir / "ab.zip"), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// A backslash separates folders in names written on Windows (create
// system 0); there "a\\..\\evil.txt" climbs out and is refused.
TEST(ZipUnpackTest, RefusesEntriesThatWouldLeaveTheTargetFolder) {
  TempDir dir;
  enum Kind { kFile, kLink, kWindows };
  const struct {
    std::string name;
    Kind kind;
  } cases[] = {
      {"../evil.txt", kFile},
      {"sub/../../evil.txt", kFile},
      {dir / "abs.txt", kFile},
      {"a\\..\\evil.txt", kWindows},
      {"C:evil.txt", kFile},
      {"c:/evil.txt", kFile},
      {"..", kFile},
      {"link.txt", kLink},
      {".", kFile},
  };
  for (const auto& c : cases) {
    TempDir work;
    const char* bodies[] = {"z.writestr(zipfile.ZipInfo(sys.argv[2]), 'evil')",
                            "zi = zipfile.ZipInfo(sys.argv[2]); zi.create_system = 3\n"
                            "zi.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
                            "z.writestr(zi, '/etc/passwd')",
                            "zi = zipfile.ZipInfo(sys.argv[2]); zi.create_system = 0\n"
                            "z.writestr(zi, 'evil')"};
    ASSERT_EQ(RunPython(MakeArchive(bodies[c.kind]), {work / "bad.zip", c.name}), 0) << c.name;
    EXPECT_EQ(Extract(work / "bad.zip", work / "target/inner"), -1) << c.name;
    EXPECT_EQ(Tree(work.path()), (std::set<std::string>{"bad.zip", "target/", "target/inner/",
                                                        "target/inner/good.txt"}))
        << c.name;
  }
  EXPECT_FALSE(fs::exists(dir / "abs.txt"));
}

TEST(ZipUnpackTest, LinksAlreadyInTheTargetAreNotFollowed) {
  TempDir dir;
  MakeTree(dir.path(), {{"victim.txt", "keep me"}, {"outside/.keep", ""}});
  fs::create_directory(dir / "target");
  fs::create_symlink(dir / "victim.txt", dir / "target/good.txt");
  fs::create_symlink(dir / "outside", dir / "target/sub");
  ASSERT_EQ(RunPython(MakeArchive("z.writestr('sub/x.txt', 'x')"), {dir / "l.zip"}), 0);

  EXPECT_EQ(Extract(dir / "l.zip", dir / "target"), -1);  // sub/ is a link: refused
  EXPECT_EQ(ReadFileBytes(dir / "victim.txt"), "keep me");
  EXPECT_FALSE(fs::is_symlink(dir / "target/good.txt"));
  EXPECT_EQ(ReadFileBytes(dir / "target/good.txt"), "good");
  EXPECT_EQ(Tree(dir / "outside"), std::set<std::string>{".keep"});
}

// Zip bombs stop the extraction with -1 and leave no partial file: an
// entry announcing 16 GiB from 1000 stored bytes whose record points at
// another entry's local header (the records disagree), a total beyond the
// free space (both refused before anything is written) and an entry
// inflating past the size it announced.
TEST(ZipUnpackTest, ZipBombsStopWithoutPartialFiles) {
  const struct {
    const char* what;
    const char* body;
    std::set<std::string> left;
  } cases[] = {
      {"records that disagree",
       "zi = zipfile.ZipInfo('bomb.bin'); zi.compress_type = zipfile.ZIP_DEFLATED\n"
       "zi.file_size = 1 << 34; zi.compress_size = 1000; zi.header_offset = 0; zi.CRC = 0\n"
       "z.filelist.append(zi)",
       {}},
      {"free space",
       "zi = zipfile.ZipInfo('huge.bin'); zi.compress_type = zipfile.ZIP_STORED\n"
       "zi.file_size = 1 << 50; zi.compress_size = 1 << 50; zi.header_offset = 0; zi.CRC = 0\n"
       "z.filelist.append(zi)",
       {}},
      {"inflates past its size",
       "z.writestr('bomb.bin', bytes(4 << 20))\n"
       "z.getinfo('bomb.bin').file_size = 1000; z.close()\n"
       "b = bytearray(open(sys.argv[1], 'rb').read())\n"
       "at = z.getinfo('bomb.bin').header_offset + 22\n"
       "b[at:at + 4] = (1000).to_bytes(4, 'little'); open(sys.argv[1], 'wb').write(b)",
       {"good.txt"}},
  };
  for (const auto& c : cases) {
    TempDir work;
    ASSERT_EQ(RunPython(MakeArchive(c.body), {work / "bomb.zip"}), 0) << c.what;
    EXPECT_EQ(Extract(work / "bomb.zip", work / "target"), -1) << c.what;
    EXPECT_EQ(Tree(work / "target"), c.left) << c.what;
  }
}

}  // namespace
