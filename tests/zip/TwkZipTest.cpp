// The zip library's writing side through its exports: what goes into an
// archive under which name, how it is compressed, the object's state rules,
// links, and where and how the archive is written.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include "tests/support/TempDir.h"
#include "tests/zip/ZipFixtures.h"
#include "zip/TwkZip.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// A small gallery as the batch leaves it.
void MakeGallery(const std::string& out) {
  // Covers top-level files, nested folders and a dot-file, so the packing tests see each kind of
  // entry.
  MakeTree(out, {{"index.html", "<html>index</html>"},
                 {"galerie_1.html", "<html>page one</html>"},
                 {"gallery.xml", "<images/>"},
                 {".hidden", "hidden file"},
                 {"images/Strand_1.jpg", std::string(3000, 'j')},
                 {"images/thumbs/Strand_1.jpg", std::string(500, 't')},
                 {"styles/site.css", "body { color: red; }"}});
}

TEST(TwkZipTest, LibraryExportsExactlyTheNineFunctionsAndLinksNoQt) {
  std::string symbols;
  // nm -D --defined-only prints "address type name" for each defined dynamic symbol. The set must
  // equal these nine names exactly: an extra export fails as surely as a missing one.
  ASSERT_EQ(RunCommand("nm -D --defined-only " + Quoted(TWKZIP_LIBRARY), &symbols), 0);
  std::set<std::string> exported;
  std::istringstream lines(symbols);
  std::string address, type, name;
  while (lines >> address >> type >> name) exported.insert(name);
  const std::set<std::string> expected = {
      "Zip_AppendFiles", "Zip_AppendOneFileOrDir", "Zip_NewAesZip", "Zip_NewZip",
      "Zip_OpenZip",     "Zip_SetPassword",        "Zip_Unzip",     "Zip_WriteZipAndClose",
      "Zip_ZipFiles"};
  EXPECT_EQ(exported, expected);

  std::string needed;
  // The dynamic section must list libzip.so and no library whose name contains "Qt".
  ASSERT_EQ(RunCommand("readelf -d " + Quoted(TWKZIP_LIBRARY), &needed), 0);
  EXPECT_NE(needed.find("libzip.so"), std::string::npos);
  EXPECT_EQ(needed.find("Qt"), std::string::npos) << needed;
}

TEST(TwkZipTest, PacksTheOutputFolderBesideItWithNamesRelativeToIt) {
  TempDir dir;
  const std::string out = dir / "_Pellumbra";
  MakeGallery(out);
  const std::string archive = dir / "_Pellumbra.zip";
  ASSERT_EQ(Pack(archive, out + "/*"), 1);

  const std::vector<ZipItem> items = ReadZip(archive);
  Names names;
  for (const ZipItem& item : items) names.push_back(item.name);
  // Folders get their own entries ending in '/', each followed at once by its contents (depth
  // first). Each folder's listing is sorted as in the listing tests: ".hidden" first, then names
  // compared without case, so "images/" comes before "index.html" because 'm' is lower than 'n'.
  EXPECT_EQ(names, (Names{".hidden", "galerie_1.html", "gallery.xml", "images/",
                          "images/Strand_1.jpg", "images/thumbs/", "images/thumbs/Strand_1.jpg",
                          "index.html", "styles/", "styles/site.css"}));
  for (const ZipItem& item : items) {
    if (item.name.back() == '/') continue;
    EXPECT_EQ(item.data, ReadFileBytes(out + "/" + item.name)) << item.name;
    const bool image = item.name.ends_with(".jpg");
    // In zip, method 0 means stored and method 8 means deflated.
    EXPECT_EQ(item.method, image ? 0 : 8) << item.name;
  }
}

TEST(TwkZipTest, StoresCompressedFormatsAndDeflatesTheRest) {
  TempDir dir;
  const struct {
    const char* name;
    int method;
  } cases[] = {{"a.zip", 0}, {"b.GIF", 0},  {"c.jpg", 0},  {"d.gz", 0},     {"e.rar", 0},
               {"f.jar", 0}, {"g.tgz", 0},  {"h.bz2", 0},  {"i.Z", 0},      {"j.rpm", 0},
               {"k.msi", 0}, {"l.PNG", 0},  {"m.jpeg", 8}, {"n.html", 8},   {"o.css", 8},
               {"p.xml", 8}, {"no_ext", 8}, {"png", 8},    {"q.png.txt", 8}};
  for (const auto& c : cases) WriteFileBytes(dir / ("in/" + std::string(c.name)), "data data");
  ASSERT_EQ(Pack(dir / "out.zip", dir / "in/*"), 1);
  const std::vector<ZipItem> items = ReadZip(dir / "out.zip");
  // The count is checked first, because the loop below only checks entries that exist and would
  // pass if one were missing.
  ASSERT_EQ(items.size(), std::size(cases));
  for (const ZipItem& item : items) {
    for (const auto& c : cases) {
      if (item.name == c.name) {
        EXPECT_EQ(item.method, c.method) << c.name;
      }
    }
  }
}

TEST(TwkZipTest, ArchiveInsideThePackedFolderNeverHoldsItselfOrItsTemporaries) {
  TempDir dir;
  MakeTree(dir.path(), {{"a.txt", "a"},
                        {"pack.zip", "an older archive"},
                        {"pack.zip.Ab12Cd", "a temporary left by a crash"},
                        {"pack.zip.txt", "an ordinary file"}});
  ASSERT_EQ(Pack(dir / "pack.zip", dir / "*"), 1);
  // Packing a folder that holds the archive leaves out pack.zip and pack.zip.Ab12Cd but keeps
  // pack.zip.txt.
  EXPECT_EQ(EntryNames(dir / "pack.zip"), (Names{"a.txt", "pack.zip.txt"}));
  // Packing again while the archive lies there leaves it out again.
  ASSERT_EQ(Pack(dir / "pack.zip", dir / "*"), 1);
  EXPECT_EQ(EntryNames(dir / "pack.zip"), (Names{"a.txt", "pack.zip.txt"}));
}

TEST(TwkZipTest, StateRulesOfTheArchiveObject) {
  TempDir dir;
  MakeTree(dir.path(), {{"one/a.txt", "a"}, {"two/b.txt", "b"}, {"old.zip", "not an archive"}});
  const std::string archive = dir / "old.zip";

  // The second argument is never read; the existing file is not touched.
  for (const char* unused : {"x", "", static_cast<const char*>(nullptr)}) {
    // Zip_NewZip returns 1 for any second argument, null included.
    EXPECT_EQ(Zip_NewZip(archive.c_str(), unused), 1);
  }
  EXPECT_EQ(ReadFileBytes(archive), "not an archive");

  // Appends accumulate; a new archive drops what was recorded before.
  Zip_AppendFiles((dir / "two/*").c_str(), true);
  ASSERT_EQ(Zip_NewZip(archive.c_str(), "x"), 1);
  Zip_AppendFiles((dir / "one/*").c_str(), true);
  EXPECT_EQ(Zip_AppendOneFileOrDir((dir / "two/b.txt").c_str(), false), 1);
  // Entries from Zip_AppendFiles and Zip_AppendOneFileOrDir accumulate into one archive.
  ASSERT_EQ(Zip_WriteZipAndClose(), 1);
  EXPECT_EQ(EntryNames(archive), (Names{"a.txt", "b.txt"}));

  // A write leaves the object empty with the same target.
  ASSERT_EQ(Zip_WriteZipAndClose(), 1);
  EXPECT_TRUE(EntryNames(archive).empty());
  // 22 bytes is the size of a zip end-of-central-directory record with no comment, i.e. an archive
  // with no entries.
  EXPECT_EQ(ReadFileBytes(archive).size(), 22u);

  // Zip_ZipFiles is an append and a write.
  EXPECT_EQ(Zip_ZipFiles((dir / "one").c_str(), true), 1);
  EXPECT_EQ(EntryNames(archive), (Names{"a.txt"}));
}

TEST(TwkZipTest, ArchiveWithoutEntriesIsValidAndReplacesAnOlderFile) {
  TempDir dir;
  WriteFileBytes(dir / "empty.zip", "an older file of that name");
  // A pattern in a missing folder records nothing, yet the write still produces a valid empty
  // archive in place of the older file. Python's zipfile and 7z both check it.
  ASSERT_EQ(Pack(dir / "empty.zip", dir / "no such folder/*"), 1);
  std::string output;
  EXPECT_EQ(RunPython("import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))",
                      {dir / "empty.zip"}, &output),
            0);
  EXPECT_EQ(output, "0\n");
  EXPECT_EQ(RunCommand("7z t " + Quoted(dir / "empty.zip")), 0);
}

TEST(TwkZipTest, LinksAreFollowedOnlyToFilesInsideThePackedFolder) {
  TempDir dir;
  MakeTree(dir.path(), {{"in/real.txt", "inside"},
                        {"in/sub/deep.txt", "deep"},
                        {"secret.txt", "outside"},
                        {"elsewhere/x.txt", "x"}});
  // Of the links below, only to_inside.txt, a link to a file inside the packed folder, is stored,
  // with its target's content. The links to an outside file, an outside folder and an inside
  // folder are left out, as are the loop back to the parent and the dangling link.
  fs::create_symlink("real.txt", dir / "in/to_inside.txt");
  fs::create_symlink("../secret.txt", dir / "in/to_outside.txt");
  fs::create_symlink(dir / "elsewhere", dir / "in/to_outside_folder");
  fs::create_symlink("sub", dir / "in/to_inside_folder");
  fs::create_symlink("..", dir / "in/sub/loop");
  fs::create_symlink("missing.txt", dir / "in/dangling.txt");
  ASSERT_EQ(Pack(dir / "in.zip", dir / "in/*"), 1);
  const std::vector<ZipItem> items = ReadZip(dir / "in.zip");
  Names names;
  for (const ZipItem& item : items) names.push_back(item.name);
  EXPECT_EQ(names, (Names{"real.txt", "sub/", "sub/deep.txt", "to_inside.txt"}));
  for (const ZipItem& item : items) {
    if (item.name == "to_inside.txt") {
      EXPECT_EQ(item.data, "inside");
    }
  }
}

TEST(TwkZipTest, LinkAtTheArchivePathIsReplacedNeverWrittenThrough) {
  // Runs once with entries and once without, so both write paths are checked.
  for (const bool empty : {false, true}) {
    TempDir dir;
    MakeTree(dir.path(), {{"in/a.txt", "a"}, {"victim.zip", "someone else's file"}});
    fs::create_symlink(dir / "victim.zip", dir / "out.zip");
    // "*.none" matches nothing, which gives the empty case.
    ASSERT_EQ(Pack(dir / "out.zip", empty ? dir / "in/*.none" : dir / "in/*"), 1);
    EXPECT_FALSE(fs::is_symlink(dir / "out.zip")) << empty;
    EXPECT_EQ(EntryNames(dir / "out.zip"), empty ? Names{} : Names{"a.txt"});
    EXPECT_EQ(ReadFileBytes(dir / "victim.zip"), "someone else's file") << empty;
  }
}

// The archive written in place of a link gets the permission bits a new
// file gets (those of a file made now, the umask applied), never those of
// what the link points to; an archive written over an earlier one keeps
// that one's bits.
TEST(TwkZipTest, ArchiveTakesNoPermissionBitsFromALinkItReplaces) {
  TempDir dir;
  MakeTree(dir.path(), {{"in/a.txt", "a"}, {"fresh", ""}});
  // The permission bits of a file created just now, with the current umask applied.
  const fs::perms fresh = fs::status(dir / "fresh").permissions();
  for (const fs::perms target : {fs::perms(0444), fs::perms(0666), fs::perms(0600)}) {
    SCOPED_TRACE(static_cast<int>(target));
    fs::remove(dir / "out.zip");
    WriteFileBytes(dir / "victim.zip", "someone else's file");
    fs::permissions(dir / "victim.zip", target);
    fs::create_symlink(dir / "victim.zip", dir / "out.zip");
    ASSERT_EQ(Pack(dir / "out.zip", dir / "in/*"), 1);
    ASSERT_FALSE(fs::is_symlink(dir / "out.zip"));
    // The archive must get the fresh bits for each target mode, including the read-only 0444.
    EXPECT_EQ(fs::status(dir / "out.zip").permissions(), fresh);
    EXPECT_EQ(fs::status(dir / "victim.zip").permissions(), target) << "the target is left alone";
    fs::permissions(dir / "victim.zip", fs::perms(0600));
    fs::remove(dir / "victim.zip");
  }
  // An archive written over an earlier regular archive keeps that file's bits, 0444 included.
  for (const fs::perms earlier : {fs::perms(0640), fs::perms(0444)}) {
    SCOPED_TRACE(static_cast<int>(earlier));
    fs::permissions(dir / "out.zip", earlier);
    ASSERT_EQ(Pack(dir / "out.zip", dir / "in/*"), 1);
    EXPECT_EQ(fs::status(dir / "out.zip").permissions(), earlier);
    fs::permissions(dir / "out.zip", fs::perms(0600));
  }
}

TEST(TwkZipTest, NamesAreStoredAsUtf8WithTheLanguageFlag) {
  TempDir dir;
  MakeTree(dir.path(), {{"in/caf\xe9.txt", "code page 1252 name"},
                        {"in/Sch\xc3\xb6ne Aussicht.txt", "UTF-8 name"},
                        {"in/\xe4rger/x.txt", "a folder with a 1252 name"}});
  ASSERT_EQ(Pack(dir / "in.zip", dir / "in/*"), 1);
  const std::vector<ZipItem> items = ReadZip(dir / "in.zip");
  Names names;
  for (const ZipItem& item : items) {
    names.push_back(item.name);
    // 0x800 is general-purpose bit 11, the zip flag marking names as UTF-8.
    EXPECT_TRUE(item.flags & 0x800) << item.name;
  }
  // In the order of the names on disk.
  EXPECT_EQ(names, (Names{"caf\xc3\xa9.txt", "Sch\xc3\xb6ne Aussicht.txt", "\xc3\xa4rger/",
                          "\xc3\xa4rger/x.txt"}));
  EXPECT_EQ(RunCommand("unzip -t " + Quoted(dir / "in.zip")), 0);
}

// The folder listing order (A-Z without case, then bytes) holds whatever
// the character type locale: under a Latin-1 locale "\xc4" would lower to
// "\xe4". Locales missing on this machine are passed over; "C" always runs.
TEST(TwkZipTest, EntriesFollowTheListingOrderInAnyLocale) {
  TempDir dir;
  MakeTree(dir / "in", {{"b.txt", "1"},
                        {"A.txt", "2"},
                        {"\xe4n.txt", "3"},
                        {"Z.txt", "4"},
                        {"a.txt", "5"},
                        {"_x.txt", "6"},
                        {"\xc4o.txt", "7"},
                        {"B.txt", "8"}});
  const Names expected = {"_x.txt", "A.txt", "a.txt",         "B.txt",
                          "b.txt",  "Z.txt", "\xc3\x84o.txt", "\xc3\xa4n.txt"};
  // Copied into a std::string because setlocale may overwrite the buffer it returns on the next
  // call.
  const std::string previous = setlocale(LC_CTYPE, nullptr);
  for (const char* locale : {"C", "de_DE.ISO-8859-1", "de_DE", "en_US.ISO-8859-1"}) {
    // setlocale returns null for a locale that is not installed, and that locale is skipped.
    if (!setlocale(LC_CTYPE, locale)) continue;
    ASSERT_EQ(Pack(dir / "in.zip", dir / "in/*"), 1) << locale;
    EXPECT_EQ(EntryNames(dir / "in.zip"), expected) << locale;
  }
  setlocale(LC_CTYPE, previous.c_str());
}

TEST(TwkZipTest, AppendOneFileOrDirNamesTheEntry) {
  TempDir dir;
  MakeTree(dir.path(), {{"sub/a.txt", "a"}});
  // Makes the relative paths below resolve against the temp folder.
  const CurrentFolder current(dir.path());
  const std::string absolute = dir / "sub/a.txt";
  const struct {
    std::string path;
    bool keepPath;
    int result;
    Names names;
  } cases[] = {
      {absolute, false, 1, {"a.txt"}},
      {absolute, true, 1, {absolute.substr(1)}},
      {"sub/a.txt", false, 1, {"sub/a.txt"}},
      {"./sub/../sub/a.txt", true, 1, {"sub/sub/a.txt"}},
      {"sub", false, 1, {"sub/"}},
      {dir / "sub/missing.txt", false, 0, {}},
      {"", false, 0, {}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Zip_NewZip((dir / "one.zip").c_str(), "x"), 1);
    EXPECT_EQ(Zip_AppendOneFileOrDir(c.path.c_str(), c.keepPath), c.result) << c.path;
    ASSERT_EQ(Zip_WriteZipAndClose(), 1) << c.path;
    EXPECT_EQ(EntryNames(dir / "one.zip"), c.names) << c.path;
  }
}

TEST(TwkZipTest, PatternsPickFilesAndRecursionAddsFolders) {
  TempDir dir;
  MakeTree(dir.path(), {{"in/index.html", "i"},
                        {"in/Page.HTML", "p"},
                        {"in/notes.txt", "n"},
                        {"in/sub/deep.html", "d"}});
  const CurrentFolder current(dir.path());
  const struct {
    std::string pattern;
    bool recurse;
    Names names;
  } cases[] = {
      {dir / "in/*.html", false, {"index.html", "Page.HTML"}},
      {dir / "in/*.html", true, {"index.html", "Page.HTML", "sub/", "sub/deep.html"}},
      {"in/*.txt", false, {"notes.txt"}},
      {"in", false, {"index.html", "notes.txt", "Page.HTML"}},
      {dir / "in/notes.txt", false, {"notes.txt"}},
      {dir / "in/notes.txt", true, {"notes.txt", "sub/"}},  // folders met are recorded
      {dir / "missing/*", true, {}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Zip_NewZip((dir / "p.zip").c_str(), "x"), 1);
    Zip_AppendFiles(c.pattern.c_str(), c.recurse);
    ASSERT_EQ(Zip_WriteZipAndClose(), 1) << c.pattern;
    EXPECT_EQ(EntryNames(dir / "p.zip"), c.names) << c.pattern;
  }
}

TEST(TwkZipTest, PasswordAloneDoesNotEncrypt) {
  TempDir dir;
  MakeTree(dir.path(), {{"in/a.txt", "plain"}});
  // The password is shared state of the library, so it is reset to "" afterwards.
  Zip_SetPassword("secret");
  ASSERT_EQ(Pack(dir / "p.zip", dir / "in/*"), 1);
  Zip_SetPassword("");
  const std::vector<ZipItem> items = ReadZip(dir / "p.zip");
  ASSERT_EQ(items.size(), 1u);
  // Bit 0 of the general-purpose flags marks an entry as encrypted. Here it must be clear and the
  // data plain.
  EXPECT_EQ(items[0].flags & 1, 0);
  EXPECT_EQ(items[0].data, "plain");
}

// A write that fails while the temporary is built (here: the file size
// limit, as on a full disk) leaves the older archive and the entries.
TEST(TwkZipTest, FailedWriteKeepsTheOlderArchiveAndTheEntries) {
  TempDir dir;
  InChild([&] {
    // A fixed seed gives the same 200000 random bytes on every run. Deflate cannot shrink them
    // below the 100000-byte limit, so the write is sure to exceed it.
    std::mt19937 noise(7);
    std::string big(200000, '\0');
    for (char& c : big) c = static_cast<char>(noise());
    MakeTree(dir.path(), {{"in/big.bin", big}});
    // Writes an empty archive whose bytes must survive the failed write.
    ASSERT_EQ(Pack(dir / "old.zip", dir / "in/*.none"), 1);
    const std::string older = ReadFileBytes(dir / "old.zip");

    // SIGXFSZ is ignored so that going over the size limit makes the write fail with an error
    // instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    rlimit small{100000, RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ASSERT_EQ(Zip_NewZip((dir / "old.zip").c_str(), "x"), 1);
    Zip_AppendFiles((dir / "in/*").c_str(), true);
    EXPECT_EQ(Zip_WriteZipAndClose(), 0);
    EXPECT_EQ(ReadFileBytes(dir / "old.zip"), older);
    Names left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
    // Only "in" and "old.zip" remain, so the temporary was removed.
    EXPECT_EQ(left.size(), 2u);  // in, old.zip: no temporary stays

    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // Once the limit is lifted, a second write succeeds with the entries recorded before the
    // failed write.
    EXPECT_EQ(Zip_WriteZipAndClose(), 1);
    EXPECT_EQ(EntryNames(dir / "old.zip"), (Names{"big.bin"}));
  });
}

// A file the process may not read is left out, and so is what lies in a
// folder it may not open; the rest is written and the write counts as
// done. Runs as an unprivileged user when started as root.
TEST(TwkZipTest, FileWithoutAccessIsLeftOutAndTheWriteGoesOn) {
  TempDir dir;
  InChild([&] {
    MakeTree(dir.path(), {{"in/a.txt", "a"},
                          {"in/locked.txt", "locked"},
                          {"in/locked/x.txt", "x"},
                          {"in/z.txt", "z"}});
    // The folders are opened up so that the lower-privileged id below can still write the archive
    // in them.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir / "in", fs::perms::all);
    fs::permissions(dir / "in/locked.txt", fs::perms::none);
    fs::permissions(dir / "in/locked", fs::perms::none);
    // Root bypasses permission checks, so the test switches to an unprivileged group and user
    // first; the group must be changed while still root.
    if (geteuid() == 0) {
      ASSERT_EQ(setgid(65534), 0);
      ASSERT_EQ(setuid(65534), 0);
    }
    EXPECT_EQ(Pack(dir / "out.zip", dir / "in/*"), 1);
    // locked.txt is left out. The unreadable folder keeps its own "locked/" entry, but its
    // contents are not added.
    EXPECT_EQ(EntryNames(dir / "out.zip"), (Names{"a.txt", "locked/", "z.txt"}));
  });
  // Restores access so the temp folder's cleanup can remove the locked folder's contents.
  fs::permissions(dir / "in/locked", fs::perms::all);
}

TEST(TwkZipTest, UsesZip64ForMoreThan65535Entries) {
  TempDir dir;
  // 65600 is more than 65535, the largest entry count a classic zip end record can hold.
  const int count = 65600;
  fs::create_directory(dir / "many");
  for (int i = 0; i < count; ++i) WriteFileBytes(dir / ("many/" + std::to_string(i)), "");
  ASSERT_EQ(Pack(dir / "many.zip", dir / "many/*"), 1);
  std::string output;
  EXPECT_EQ(RunPython("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                      "print(len(z.infolist()), z.testzip())",
                      {dir / "many.zip"}, &output),
            0);
  // testzip returning None means every entry's CRC checked out.
  EXPECT_EQ(output, std::to_string(count) + " None\n");
  EXPECT_EQ(RunCommand("unzip -tq " + Quoted(dir / "many.zip")), 0);
}

}  // namespace
