// What the library reports is what happened: tampered WinZip AES entries,
// archives whose entries overlap or whose records disagree, the count of
// "./" and duplicate entries, names with a backslash or a drive letter, and
// source trees with colliding names or paths longer than PATH_MAX. Every
// archive and tree is made here, by python3's zipfile, 7z, bsdtar or the
// library itself.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "tests/support/TempDir.h"
#include "tests/zip/ZipFixtures.h"
#include "zip/TwkZip.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // relative path: contents

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

void MakeFiles(const std::string& root, const Files& files) {
  for (const auto& [path, bytes] : files) ASSERT_TRUE(WriteFileBytes(root + "/" + path, bytes));
}

// Contents longer than a line shown by their size and a hash, so that a
// failure prints readably.
std::string Shown(const std::string& bytes) {
  if (bytes.size() <= 40) return bytes;
  return std::to_string(bytes.size()) + " bytes #" +
         std::to_string(std::hash<std::string>()(bytes));
}

Files Shown(const Files& files) {
  Files shown;
  for (const auto& [path, bytes] : files) shown[path] = Shown(bytes);
  return shown;
}

// Every file below root with its contents, as Shown.
Files Contents(const std::string& root) {
  Files files;
  for (const std::string& path : Tree(root)) {
    if (path.back() != '/') files[path] = Shown(ReadFileBytes(root + "/" + path));
  }
  return files;
}

// python3 program: argv 1 the archive, 2 an entry's name, 3 the AE version
// to write into its AES extra fields ("-" keeps it), 4 a file whose CRC
// goes into its headers ("-" keeps theirs), 5 a prefix for the outputs,
// then offsets into its stored bytes ("mid", negative from the end). Writes
// <prefix>clean.zip and one <prefix>flip<k>.zip per offset with that byte
// changed.
const char* kPatchAes = R"(
import sys, struct, zlib
src, name, version, plain, prefix = sys.argv[1:6]
base = bytearray(open(src, 'rb').read())
e = base.rfind(b'PK\x05\x06')
count, cdsize, cdoff = struct.unpack('<HII', base[e + 10:e + 20])
def patch(start, length, crc_at):
    q = start
    while q + 4 <= start + length:
        hid, ln = struct.unpack('<HH', base[q:q + 4])
        if hid == 0x9901 and version != '-':
            base[q + 4:q + 6] = struct.pack('<H', int(version))
        q += 4 + ln
    if plain != '-':
        base[crc_at:crc_at + 4] = struct.pack('<I', zlib.crc32(open(plain, 'rb').read()))
p = cdoff
data = size = None
for i in range(count):
    csize, = struct.unpack('<I', base[p + 20:p + 24])
    n, x, c = struct.unpack('<HHH', base[p + 28:p + 34])
    off, = struct.unpack('<I', base[p + 42:p + 46])
    if bytes(base[p + 46:p + 46 + n]) == name.encode():
        patch(p + 46 + n, x, p + 16)
        ln, lx = struct.unpack('<HH', base[off + 26:off + 30])
        patch(off + 30 + ln, lx, off + 14)
        data, size = off + 30 + ln + lx, csize
    p += 46 + n + x + c
open(prefix + 'clean.zip', 'wb').write(base)
for k, f in enumerate(sys.argv[6:]):
    f = size // 2 if f == 'mid' else int(f)
    b = bytearray(base)
    b[data + (f if f >= 0 else size + f)] ^= 0x10
    open(prefix + 'flip%d.zip' % k, 'wb').write(b)
)";

const Files kAesFiles = {{"text.txt", Repeat("hello ", 20000)},
                         {"twelve.txt", "twelve bytes"},
                         {"sub/other.txt", "other"}};

// One changed byte anywhere in an AES entry's stored bytes (salt, password
// verifier, encrypted data, authentication code) fails the extraction of
// that entry, with no file left; the other entries still come out. The
// archives: 7z's (AE-2, no CRC), the same turned into AE-1 with a CRC, and
// the library's own (12-byte entries without CRC, longer ones with one).
TEST(ZipIntegrityTest, TamperedAesEntriesAreNeverExtracted) {
  const struct {
    const char* what;
    const char* command;  // run in the source folder, writes ../aes.zip; none: the library
    const char* entry;
    const char* version;
    bool crc;
  } cases[] = {
      {"7z AES-128 stored, AE-2", "7z a -tzip -mx0 -mem=AES128 -psecret ../aes.zip .", "text.txt",
       "-", false},
      {"7z AES-256 deflated, AE-2", "7z a -tzip -mem=AES256 -psecret ../aes.zip .", "text.txt", "-",
       false},
      {"AES-128 deflated, AE-1", "7z a -tzip -mem=AES128 -psecret ../aes.zip .", "text.txt", "1",
       true},
      {"AES-256 stored, AE-1", "7z a -tzip -mx0 -mem=AES256 -psecret ../aes.zip .", "text.txt", "1",
       true},
      {"AES-256 stored, AE-2 claiming a CRC", "7z a -tzip -mx0 -mem=AES256 -psecret ../aes.zip .",
       "twelve.txt", "2", true},
      {"the library's AES-128, 12 bytes", nullptr, "twelve.txt", "-", false},
      {"the library's AES-128, deflated", nullptr, "text.txt", "-", false},
  };
  const std::vector<std::string> flips = {"0", "9", "17", "20", "mid", "-11", "-10", "-1"};
  for (const auto& c : cases) {
    TempDir dir;
    MakeFiles(dir / "src", kAesFiles);
    if (c.command) {
      std::string output;
      ASSERT_EQ(RunCommand("cd " + Quoted(dir / "src") + " && " + c.command, &output), 0) << output;
    } else {
      InChild([&] {  // AES stays switched on in the process that asked for it
        ASSERT_EQ(Zip_NewAesZip((dir / "aes.zip").c_str(), "secret"), 1);
        Zip_AppendFiles((dir / "src/*").c_str(), true);
        ASSERT_EQ(Zip_WriteZipAndClose(), 1);
      });
    }
    std::vector<std::string> args = {dir / "aes.zip", c.entry, c.version,
                                     c.crc ? dir / ("src/" + std::string(c.entry)) : "-",
                                     dir / "v_"};
    args.insert(args.end(), flips.begin(), flips.end());
    std::string output;
    ASSERT_EQ(RunPython(kPatchAes, args, &output), 0) << output;

    EXPECT_EQ(RunCommand("7z t -psecret " + Quoted(dir / "v_clean.zip"), &output), 0) << output;
    EXPECT_EQ(Extract(dir / "v_clean.zip", dir / "clean", "secret"), 3) << c.what;
    EXPECT_EQ(Contents(dir / "clean"), Shown(kAesFiles)) << c.what;

    Files rest = kAesFiles;
    rest.erase(c.entry);
    for (size_t k = 0; k < flips.size(); ++k) {
      const std::string out = dir / ("out" + std::to_string(k));
      EXPECT_EQ(Extract(dir / ("v_flip" + std::to_string(k) + ".zip"), out, "secret"), -1)
          << c.what << ", byte " << flips[k];
      EXPECT_EQ(Contents(out), Shown(rest)) << c.what << ", byte " << flips[k];
    }
  }
  Zip_SetPassword("");
}

// python3 program: argv 1 the archive; 10 central entries whose data is
// the one local header's 10 MB of zeros, all under its name ("same") or
// under names of their own.
std::string Overlapping(bool sameName) {
  return std::string("import sys, struct, zlib\nsame = ") + (sameName ? "True" : "False") + R"(
data = bytes(10000000)
co = zlib.compressobj(9, zlib.DEFLATED, -15); c = co.compress(data) + co.flush()
crc = zlib.crc32(data); name = b'bomb.bin'
local = struct.pack('<4sHHHHHIIIHH', b'PK\x03\x04', 20, 0, 8, 0, 0, crc, len(c), len(data),
                    len(name), 0) + name + c
cd = b''
for i in range(10):
    n = name if same else b'bomb%d.bin' % i
    cd += struct.pack('<4sHHHHHHIIIHHHHHII', b'PK\x01\x02', 20, 20, 0, 8, 0, 0, crc, len(c),
                      len(data), len(n), 0, 0, 0, 0, 0, 0) + n
eocd = struct.pack('<4sHHHHIIH', b'PK\x05\x06', 0, 0, 10, 10, len(cd), len(local), 0)
open(sys.argv[1], 'wb').write(local + cd + eocd)
)";
}

// A python3 program writing argv 1 with "good.txt", then body; after
// the archive is closed, patch may change its bytes b (entry i as z's i).
std::string Archive(const std::string& body, const std::string& patch = "") {
  return "import sys, zipfile, struct, zlib\n"
         "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
         "z.writestr('good.txt', 'good')\n" +
         body + "\nz.close()\nb = bytearray(open(sys.argv[1], 'rb').read())\n" + patch +
         "\nopen(sys.argv[1], 'wb').write(b)\n";
}

// Crafted archives, each with the count or -1 that Zip_Unzip must give and
// the files that must be there afterwards.
TEST(ZipIntegrityTest, CraftedArchivesGiveTheTrueCount) {
  const std::string secondDirectory =  // a copy of the directory, in the comment
      "e = len(b) - 22; n, size, off = struct.unpack('<HII', b[e + 10:e + 20])\n"
      "alt = b[off:off + size] + struct.pack('<4sHHHHIIH', b'PK\\x05\\x06', 0, 0, n, n, size,"
      " len(b), 0)\n"
      "b[e + 20:e + 22] = struct.pack('<H', len(alt)); b += alt";
  const struct {
    const char* what;
    std::string program;  // python3, argv 1 the archive
    const char* shell;    // else run in a folder of a.txt and sub/b.txt, writes ../x.zip
    int result;
    Files files;
  } cases[] = {
      {"bsdtar's ./ entry",
       "",
       "bsdtar -a -cf ../x.zip .",
       2,
       {{"a.txt", "a"}, {"sub/b.txt", "b"}}},
      {"a ./ folder entry",
       Archive("z.writestr(zipfile.ZipInfo('./'), '')"),
       nullptr,
       1,
       {{"good.txt", "good"}}},
      {"one file named three times",
       Archive("z.writestr('a.txt', '1'); z.writestr('a.txt', '2'); z.writestr('./a.txt', '3')"),
       nullptr,
       2,
       {{"good.txt", "good"}, {"a.txt", "3"}}},
      {"a backslash in a name written on Unix",
       Archive("zi = zipfile.ZipInfo('a\\\\b.txt'); zi.create_system = 3; z.writestr(zi, 'x')"),
       nullptr,
       2,
       {{"good.txt", "good"}, {"a\\b.txt", "x"}}},
      {"a name made safe from the drive letter",
       Archive("z.writestr('./c:x.txt', 'x')"),
       nullptr,
       2,
       {{"good.txt", "good"}, {"c:x.txt", "x"}}},
      {"entries sharing one local header", Overlapping(true), nullptr, -1, {}},
      {"entries of other names sharing one local header", Overlapping(false), nullptr, -1, {}},
      {"a local header of another method",
       Archive("z.writestr('b.txt', 'b' * 100)",
               "o = z.getinfo('b.txt').header_offset; b[o + 8:o + 10] = struct.pack('<H', 0)"),
       nullptr,
       -1,
       {}},
      {"a local header of another name",
       Archive("z.writestr('b.txt', 'b')", "o = z.getinfo('b.txt').header_offset; b[o + 30] = 99"),
       nullptr,
       -1,
       {}},
      {"a local header of another CRC",
       Archive("z.writestr('b.txt', 'b')", "o = z.getinfo('b.txt').header_offset; b[o + 14] ^= 1"),
       nullptr,
       -1,
       {}},
      {"two end records leading to different directories",
       Archive("", secondDirectory),
       nullptr,
       -1,
       {}},
      {"8 MiB of zeros",
       Archive("z.writestr('zeros.bin', bytes(8 << 20))"),
       nullptr,
       2,
       {{"good.txt", "good"}, {"zeros.bin", std::string(8 << 20, '\0')}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string output;
    if (c.shell) {
      MakeFiles(dir / "in", {{"a.txt", "a"}, {"sub/b.txt", "b"}});
      ASSERT_EQ(RunCommand("cd " + Quoted(dir / "in") + " && " + c.shell, &output), 0) << output;
    } else {
      ASSERT_EQ(RunPython(c.program, {dir / "x.zip"}, &output), 0) << c.what << "\n" << output;
    }
    EXPECT_EQ(Extract(dir / "x.zip", dir / "out"), c.result) << c.what;
    EXPECT_EQ(Contents(dir / "out"), Shown(c.files)) << c.what;
  }
}

// Source trees whose names would collide in the archive or that no
// extractor would take back as they are: every file goes in under a name
// of its own, the write says 1, the peers read the archive, and the
// library's own extraction gives the tree back.
TEST(ZipIntegrityTest, EveryFileOfTheTreeGoesInAndComesBack) {
  const struct {
    const char* what;
    Files tree;     // as made on disk (names are bytes)
    Files entries;  // file entries as python3 reads them
    std::vector<std::string> folders;
    Files back;  // what extraction gives back
  } cases[] = {
      {"code page 1252 names beside their UTF-8 twins",
       {{"\xe4.txt", "code page 1252"},
        {"\xc3\xa4.txt", "UTF-8"},
        {"\xe4rger/x.txt", "1252 folder"},
        {"\xc3\xa4rger/x.txt", "UTF-8 folder"}},
       {{"\xc3\xa4.txt", "UTF-8"},
        {"\xc3\xa4 (2).txt", "code page 1252"},
        {"\xc3\xa4rger/x.txt", "UTF-8 folder"},
        {"\xc3\xa4rger (2)/x.txt", "1252 folder"}},
       {"\xc3\xa4rger/", "\xc3\xa4rger (2)/"},
       {{"\xc3\xa4.txt", "UTF-8"},
        {"\xc3\xa4 (2).txt", "code page 1252"},
        {"\xc3\xa4rger/x.txt", "UTF-8 folder"},
        {"\xc3\xa4rger (2)/x.txt", "1252 folder"}}},
      {"a backslash and drive letters in names",
       {{"a\\b.txt", "1"}, {"c:x.txt", "2"}, {"d:/y.txt", "3"}, {"e:", "4"}},
       {{"a\\b.txt", "1"}, {"./c:x.txt", "2"}, {"./d:/y.txt", "3"}, {"./e:", "4"}},
       {"./d:/"},
       {{"a\\b.txt", "1"}, {"c:x.txt", "2"}, {"d:/y.txt", "3"}, {"e:", "4"}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    MakeFiles(dir / "src", c.tree);
    ASSERT_EQ(Pack(dir / "t.zip", dir / "src/*"), 1) << c.what;
    Files entries;
    std::set<std::string> folders;
    for (const ZipItem& item : ReadZip(dir / "t.zip")) {
      if (item.name.back() == '/') {
        folders.insert(item.name);
      } else {
        entries[item.name] = item.data;
      }
    }
    EXPECT_EQ(entries, c.entries) << c.what;
    EXPECT_EQ(folders, std::set<std::string>(c.folders.begin(), c.folders.end())) << c.what;
    std::string output;
    for (const char* check : {"unzip -t ", "7z t ", "bsdtar -xOf "}) {
      EXPECT_EQ(RunCommand(std::string(check) + Quoted(dir / "t.zip") + " >/dev/null", &output), 0)
          << c.what << ": " << check << output;
    }
    EXPECT_EQ(Extract(dir / "t.zip", dir / "out"), static_cast<int>(c.back.size())) << c.what;
    EXPECT_EQ(Contents(dir / "out"), Shown(c.back)) << c.what;
  }
}

// Appending the same files again records them once, also those that were
// given numbered names; files of two folders
// that meet under one name both stay, the later one numbered.
TEST(ZipIntegrityTest, AppendsKeepOneEntryPerFile) {
  TempDir dir;
  MakeFiles(dir.path(), {{"one/index.html", "one"},
                         {"one/img/a.jpg", "a1"},
                         {"two/index.html", "two"},
                         {"two/img/a.jpg", "a2"}});
  ASSERT_EQ(Zip_NewZip((dir / "a.zip").c_str(), "x"), 1);
  Zip_AppendFiles((dir / "one/*").c_str(), true);
  Zip_AppendFiles((dir / "one/*.html").c_str(), true);
  EXPECT_EQ(Zip_AppendOneFileOrDir((dir / "one/index.html").c_str(), false), 1);
  Zip_AppendFiles((dir / "two/*").c_str(), true);
  Zip_AppendFiles((dir / "two/*").c_str(), true);  // found again under its numbered names
  ASSERT_EQ(Zip_WriteZipAndClose(), 1);
  Files entries;
  for (const ZipItem& item : ReadZip(dir / "a.zip")) entries[item.name] = item.data;
  EXPECT_EQ(entries, (Files{{"img/", ""},
                            {"img/a.jpg", "a1"},
                            {"index.html", "one"},
                            {"img (2)/", ""},
                            {"img (2)/a.jpg", "a2"},
                            {"index (2).html", "two"}}));
}

// Folders of 250-byte names, by descriptors, since the full path soon
// passes PATH_MAX; the path of the file at the bottom.
std::string MakeDeepTree(const std::string& root, int levels, const std::string& contents) {
  int fd = open(root.c_str(), O_DIRECTORY | O_RDONLY);
  std::string path;
  for (int i = 0; i < levels && fd >= 0; ++i) {
    const std::string name = "level" + std::to_string(i) + "_" + std::string(240, 'x');
    mkdirat(fd, name.c_str(), 0755);
    const int next = openat(fd, name.c_str(), O_DIRECTORY | O_RDONLY);
    close(fd);
    fd = next;
    path += name + "/";
  }
  const int file = openat(fd, "deep.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(file, 0);
  EXPECT_EQ(write(file, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
  close(file);
  close(fd);
  return path + "deep.txt";
}

// The file at relative below root, reached part by part; empty when missing.
std::string ReadDeep(const std::string& root, const std::string& relative) {
  int fd = open(root.c_str(), O_DIRECTORY | O_RDONLY);
  size_t start = 0;
  for (size_t slash; fd >= 0 && (slash = relative.find('/', start)) != std::string::npos;) {
    const int next = openat(fd, relative.substr(start, slash - start).c_str(), O_RDONLY);
    close(fd);
    fd = next;
    start = slash + 1;
  }
  const int file = fd < 0 ? -1 : openat(fd, relative.substr(start).c_str(), O_RDONLY);
  if (fd >= 0) close(fd);
  std::string bytes;
  char buffer[256];
  for (ssize_t n; file >= 0 && (n = read(file, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, n);
  if (file >= 0) close(file);
  return bytes;
}

// Removes name in dir and all below it, by descriptors (the temporary
// folder's own removal goes by full paths and stops at PATH_MAX).
void RemoveDeep(int dir, const std::string& name) {
  const int fd = openat(dir, name.c_str(), O_DIRECTORY | O_RDONLY | O_NOFOLLOW);
  if (fd < 0) {
    unlinkat(dir, name.c_str(), 0);
    return;
  }
  DIR* listing = fdopendir(fd);
  std::vector<std::string> names;
  while (const dirent* e = readdir(listing)) {
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  }
  for (const std::string& sub : names) RemoveDeep(dirfd(listing), sub);
  closedir(listing);
  unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

// A file whose full path is far longer than PATH_MAX is packed and comes
// back; a tree that cannot be walked for another reason than access (here:
// no descriptors left) makes the write say 0, with what could be walked in.
TEST(ZipIntegrityTest, PathsLongerThanPathMax) {
  TempDir dir;
  MakeTree(dir / "src", {{"top.txt", "top"}});
  const std::string deep = MakeDeepTree(dir / "src", 20, "deep");
  ASSERT_GT(deep.size() + (dir / "src").size(), static_cast<size_t>(PATH_MAX));

  ASSERT_EQ(Pack(dir / "deep.zip", dir / "src/*"), 1);
  Files entries;
  for (const ZipItem& item : ReadZip(dir / "deep.zip")) {
    if (item.name.back() != '/') entries[item.name] = item.data;
  }
  EXPECT_EQ(entries, (Files{{"top.txt", "top"}, {deep, "deep"}}));
  std::string output;
  for (const char* check : {"7z t ", "bsdtar -xOf "}) {
    EXPECT_EQ(RunCommand(std::string(check) + Quoted(dir / "deep.zip") + " >/dev/null", &output), 0)
        << check << output;
  }
  EXPECT_EQ(Extract(dir / "deep.zip", dir / "out"), 2);
  EXPECT_EQ(ReadDeep(dir / "out", deep), "deep");

  InChild([&] {
    rlimit few{12, 12};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    EXPECT_EQ(Pack(dir / "few.zip", dir / "src/*"), 0);
  });
  const std::vector<std::string> names = EntryNames(dir / "few.zip");
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), deep.substr(0, deep.find('/') + 1));
  EXPECT_EQ(names.back(), "top.txt");

  const int root = open(dir.path().c_str(), O_DIRECTORY | O_RDONLY);
  RemoveDeep(root, "src");
  RemoveDeep(root, "out");
  close(root);
}

}  // namespace
