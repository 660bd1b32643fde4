// Extraction against python3's zipfile: valid archives of every kind the
// library must read come out name by name and byte by byte as zipfile reads
// them, and hostile ones (records that two readers would read apart, size
// lies, more than the free space) give -1 with nothing written. Every
// archive is made here, by python3, zip, 7z or the library itself.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/zip/ZipFixtures.h"
#include "zip/TwkZip.h"

namespace {

// python3 program: argv 1 the archive, 2 the folder it was extracted into,
// 3 its password. Prints how many files zipfile finds in it, then exits 1
// when the folder's files differ from them by name or by content (the last
// entry of a name counts).
const char* kCompare = R"(
import sys, os, zipfile
z = zipfile.ZipFile(sys.argv[1])
pwd = sys.argv[3].encode() or None
want = {}
for i in z.infolist():
    name = os.path.normpath(i.filename)
    if not i.is_dir() and name != '.':
        want[name] = z.read(i, pwd=pwd)
have = set()
for root, dirs, files in os.walk(sys.argv[2]):
    have.update(os.path.relpath(os.path.join(root, f), sys.argv[2]) for f in files)
bad = sorted(set(want) ^ have)
bad += [n for n in sorted(set(want) & have)
        if open(os.path.join(sys.argv[2], n), 'rb').read() != want[n]]
print(len(want), bad[:5])
sys.exit(1 if bad else 0)
)";

// Every file below root with its bytes.
std::map<std::string, std::string> Files(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const std::string& path : Tree(root)) {
    if (path.back() != '/') files[path] = ReadFileBytes(root + "/" + path);
  }
  return files;
}

// A python3 program writing argv 1 with zipfile: "good.txt", then body.
std::string Written(const std::string& body) {
  return "import sys, io, struct, zipfile\n"
         "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
         "z.writestr('good.txt', 'good')\n" +
         body + "\nz.close()\n";
}

// A python3 program that reads the archive argv 1, lets patch change its
// entries' bytes (body: everything before the central directory; cds: the
// central records; names: their names), then writes it back with a plain
// end record.
std::string Patched(const std::string& patch) {
  return R"(
import sys, struct, zlib
b = bytearray(open(sys.argv[1], 'rb').read())
e = b.rfind(b'PK\x05\x06')
n, size, off = struct.unpack('<HII', b[e + 10:e + 20])
body, cds, p = b[:off], [], off
while p < off + size:
    nl, xl, cl = struct.unpack('<HHH', b[p + 28:p + 34])
    cds.append(bytearray(b[p:p + 46 + nl + xl + cl]))
    p += 46 + nl + xl + cl
names = [bytes(c[46:46 + struct.unpack('<H', c[28:30])[0]]) for c in cds]
def with_extra(c, extra):
    nl, xl = struct.unpack('<HH', c[28:32])
    c = c[:46 + nl + xl] + extra + c[46 + nl + xl:]
    c[30:32] = struct.pack('<H', xl + len(extra))
    return c
def zip64(*values):
    return struct.pack('<HH', 1, 8 * len(values)) + b''.join(struct.pack('<Q', v) for v in values)
# Appends a copy of entry i's local header and data with one data byte
# changed; its offset.
def tampered_copy(i, back):
    off, = struct.unpack('<I', cds[i][42:46])
    csize, = struct.unpack('<I', cds[i][20:24])
    ln, lx = struct.unpack('<HH', body[off + 26:off + 30])
    copy = bytearray(body[off:off + 30 + ln + lx + csize])
    copy[-back] ^= 0x10
    at = len(body)
    body.extend(copy)
    return at
)" + patch +
         R"(
cd = b''.join(cds)
end = struct.pack('<4sHHHHIIH', b'PK\x05\x06', 0, 0, len(cds), len(cds), len(cd), len(body), 0)
open(sys.argv[1], 'wb').write(bytes(body) + cd + end)
)";
}

// Writes dir/x.zip: by a python3 program (argv 1 the archive) or by a shell
// command run in dir/in, a folder of a.txt and sub/b.txt (writing ../x.zip).
void MakeArchive(const TempDir& dir, const std::string& program, const std::string& shell,
                 const std::string& what) {
  std::string output;
  if (!shell.empty()) {
    MakeTree(dir / "in", {{"a.txt", std::string(300, 'a')}, {"sub/b.txt", "b"}});
    ASSERT_EQ(RunCommand("cd " + Quoted(dir / "in") + " && " + shell, &output), 0) << what << "\n"
                                                                                   << output;
  }
  if (!program.empty()) {
    ASSERT_EQ(RunPython(program, {dir / "x.zip"}, &output), 0) << what << "\n" << output;
  }
}

// Archives that zipfile, unzip and 7z read, with the number of files each
// holds: the library extracts every one of them as zipfile reads it.
TEST(ZipExtractTest, ValidArchivesExtractAsZipfileReadsThem) {
  const std::string emptyArchive = "e = io.BytesIO(); zipfile.ZipFile(e, 'w').close()\n";
  const struct {
    const char* what;
    std::string program;  // python3, argv 1 the archive (run after shell)
    std::string shell;    // run in a folder of a.txt and sub/b.txt, writes ../x.zip
    std::string password;
    int files;
    // 7z is the reference where Python 3.11's zipfile cannot read the
    // archive (WinZip AES), reads it otherwise (it passes over a Unicode
    // path field) or takes the last end record in the file, even one inside
    // the comment (as unzip does).
    bool by7z = false;
  } cases[] = {
      {"a stored empty archive as the last entry",
       Written(emptyArchive + "z.writestr('inner.zip', e.getvalue(), zipfile.ZIP_STORED)"), "", "",
       2},
      {"an empty archive's end record in the comment",
       Written(emptyArchive + "z.comment = e.getvalue()"), "", "", 1, true},
      {"a ZIP64 end behind a plain end record of 0xFFFF disk fields",
       Written("z.writestr('sub/b.txt', 'b' * 1000)") + R"(
b = open(sys.argv[1], 'rb').read(); e = b.rfind(b'PK\x05\x06')
n, size, off = struct.unpack('<HII', b[e + 10:e + 20])
end64 = struct.pack('<4sQHHIIQQQQ', b'PK\x06\x06', 44, 45, 45, 0, 0, n, n, size, off)
locator = struct.pack('<4sIQI', b'PK\x06\x07', 0, e, 1)
end = struct.pack('<4sHHHHIIH', b'PK\x05\x06', 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF,
                  0xFFFFFFFF, 0)
open(sys.argv[1], 'wb').write(b[:e] + end64 + locator + end)
)",
       "", "", 2},
      {"65546 entries counted modulo 65536, without a ZIP64 end", R"(
import sys, struct, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)
for i in range(65546):
    z.writestr('many/%d' % i, str(i))
z.close()
b = open(sys.argv[1], 'rb').read()
at, = struct.unpack('<Q', b[b.rfind(b'PK\x06\x07') + 8:][:8])
count, size, off = struct.unpack('<QQQ', b[at + 32:at + 56])
end = struct.pack('<4sHHHHIIH', b'PK\x05\x06', 0, 0, count % 65536, count % 65536, size, off, 0)
open(sys.argv[1], 'wb').write(b[:at] + end)
)",
       "", "", 65546},
      {"100 MiB of zeros, deflated to about 100 KB",
       Written("z.writestr('zeros.bin', bytes(100 << 20), compresslevel=9)"), "", "", 2},
      {"bzip2 entries, one of them far above 2048:1",
       Written("z.writestr('zeros.bin', bytes(16 << 20), zipfile.ZIP_BZIP2)\n"
               "z.writestr('text.txt', 'some text ' * 1000, zipfile.ZIP_BZIP2)"),
       "", "", 3},
      {"entries streamed with data descriptors", "", "zip -q - a.txt sub/b.txt | cat > ../x.zip",
       "", 2},
      {"the PKWARE cipher", "", "zip -q -r -P secret ../x.zip .", "secret", 2},
      {"the PKWARE cipher, streamed", "", "zip -q -P secret - a.txt sub/b.txt | cat > ../x.zip",
       "secret", 2},
      {"WinZip AES with a 192-bit key", "", "7z a -tzip -mem=AES192 -psecret ../x.zip . >/dev/null",
       "secret", 2, true},
      {"a code page 437 name", "",
       "printf x > \"$(printf '\\204')\".txt && LC_ALL=C zip -q -r ../x.zip .", "", 3},
      {"a UTF-8 name with its Unicode path field", "",
       "printf x > \"$(printf '\\303\\244')\".txt && LC_ALL=C.UTF-8 zip -q -r ../x.zip .", "", 3,
       true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    MakeArchive(dir, c.program, c.shell, c.what);
    std::string output;
    EXPECT_EQ(RunCommand("7z t -p" + Quoted(c.password) + " " + Quoted(dir / "x.zip"), &output), 0)
        << c.what << "\n"
        << output;
    EXPECT_EQ(Extract(dir / "x.zip", dir / "out", c.password), c.files) << c.what;
    if (c.by7z) {
      ASSERT_EQ(RunCommand("7z x -p" + Quoted(c.password) + " -o" + Quoted(dir / "ref") + " " +
                               Quoted(dir / "x.zip"),
                           &output),
                0)
          << c.what << "\n"
          << output;
      EXPECT_EQ(Files(dir / "out"), Files(dir / "ref")) << c.what;
      continue;
    }
    EXPECT_EQ(RunPython(kCompare, {dir / "x.zip", dir / "out", c.password}, &output), 0)
        << c.what << "\n"
        << output;
    EXPECT_EQ(output.substr(0, output.find(' ')), std::to_string(c.files)) << c.what;
  }
  Zip_SetPassword("");
}

// A folder holding an empty archive the library wrote is packed (the empty
// archive stored as it is) and comes back whole.
TEST(ZipExtractTest, PackedEmptyArchiveComesBack) {
  TempDir dir;
  MakeTree(dir / "src", {{"index.html", "<html/>"}});
  ASSERT_EQ(Pack(dir / "src/empty.zip", dir / "src/*.none"), 1);
  ASSERT_EQ(ReadFileBytes(dir / "src/empty.zip").size(), 22u);
  ASSERT_EQ(Pack(dir / "x.zip", dir / "src/*"), 1);
  EXPECT_EQ(Extract(dir / "x.zip", dir / "out"), 2);
  std::string output;
  EXPECT_EQ(RunPython(kCompare, {dir / "x.zip", dir / "out", ""}, &output), 0) << output;
}

// Archives that readers would read apart, or that lie about sizes or
// declare more than any disk holds: -1 before anything is written.
TEST(ZipExtractTest, HostileArchivesGiveMinusOneWithNothingWritten) {
  const struct {
    const char* what;
    std::string program;  // python3 making x.zip, argv 1 the archive
    std::string shell;    // else run in a folder of a.txt and sub/b.txt, writes ../x.zip
    std::string patch;    // python3 (see Patched)
    std::string password;
  } cases[] = {
      {"a stored AES entry at 0xFFFFFFFF with two ZIP64 fields, the first at a tampered copy", "",
       "7z a -tzip -mx0 -mem=AES256 -psecret ../x.zip . >/dev/null",
       "i = names.index(b'a.txt'); real, = struct.unpack('<I', cds[i][42:46])\n"
       "copy = tampered_copy(i, 12)\n"
       "cds[i][42:46] = struct.pack('<I', 0xFFFFFFFF)\n"
       "cds[i] = with_extra(cds[i], zip64(copy) + zip64(real))",
       "secret"},
      {"a deflated AES entry at 0xFFFFFFFF with two ZIP64 fields, the last at a tampered copy", "",
       "7z a -tzip -mem=AES256 -psecret ../x.zip . >/dev/null",
       "i = names.index(b'a.txt'); real, = struct.unpack('<I', cds[i][42:46])\n"
       "copy = tampered_copy(i, 12)\n"
       "cds[i][42:46] = struct.pack('<I', 0xFFFFFFFF)\n"
       "cds[i] = with_extra(cds[i], zip64(real) + zip64(copy))",
       "secret"},
      {"a plain entry with two ZIP64 fields", Written("z.writestr('b.txt', 'b' * 100)"), "",
       "i = names.index(b'b.txt'); real, = struct.unpack('<I', cds[i][42:46])\n"
       "copy = tampered_copy(i, 1)\n"
       "cds[i][42:46] = struct.pack('<I', 0xFFFFFFFF)\n"
       "cds[i] = with_extra(cds[i], zip64(copy) + zip64(real))",
       ""},
      {"a plain entry with two Unicode path fields", Written("z.writestr('b.txt', 'b')"), "",
       "i = names.index(b'b.txt')\n"
       "up = lambda n: struct.pack('<HHBI', 0x7075, 5 + len(n), 1, zlib.crc32(b'b.txt')) + n\n"
       "cds[i] = with_extra(cds[i], up(b'b.txt') + up(b'c.txt'))",
       ""},
      {"a stored entry declaring more than it stores",
       Written("z.writestr('b.txt', 'bbbb', zipfile.ZIP_STORED)"), "",
       "i = names.index(b'b.txt'); off, = struct.unpack('<I', cds[i][42:46])\n"
       "cds[i][24:28] = struct.pack('<I', 1 << 20); body[off + 22:off + 26] = cds[i][24:28]",
       ""},
      {"files declaring more than the free space", Written("z.writestr('huge.bin', bytes(1000))"),
       "",
       "i = names.index(b'huge.bin'); off, = struct.unpack('<I', cds[i][42:46])\n"
       "cds[i][8] |= 8; body[off + 6] |= 8\n"
       "cds[i][24:28] = struct.pack('<I', 0xFFFFFFFF)\n"
       "cds[i] = with_extra(cds[i], zip64(1 << 50))",
       ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    MakeArchive(dir, c.program, c.shell, c.what);
    std::string output;
    ASSERT_EQ(RunPython(Patched(c.patch), {dir / "x.zip"}, &output), 0) << c.what << "\n" << output;
    EXPECT_EQ(Extract(dir / "x.zip", dir / "out", c.password), -1) << c.what;
    EXPECT_EQ(Tree(dir / "out"), std::set<std::string>()) << c.what;
  }
  // Under a wrong password the first file fails its check: -1, and no file
  // is left (its folder may be).
  TempDir dir;
  MakeArchive(dir, "", "zip -q -r -P secret ../x.zip .", "a wrong password");
  EXPECT_EQ(Extract(dir / "x.zip", dir / "out", "wrong"), -1);
  for (const std::string& left : Tree(dir / "out")) EXPECT_EQ(left.back(), '/') << left;
  Zip_SetPassword("");
}

}  // namespace
