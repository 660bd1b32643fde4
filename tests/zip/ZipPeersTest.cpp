// Real peers check what the library writes (unzip, python3 zipfile, 7z,
// bsdtar), and archives made by zip and 7z (deflate, ZIP64, WinZip AES)
// extract through the library.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempDir.h"
#include "tests/zip/ZipFixtures.h"
#include "zip/TwkZip.h"

namespace {

namespace fs = std::filesystem;

// Five files across three folder levels; the AES test expects Zip_Unzip to count all five of them.
const std::vector<std::pair<std::string, std::string>> kGallery = {
    {"index.html", "<html>index</html>"},
    {"gallery.xml", "<images/>"},
    {"images/a.jpg", std::string(5000, 'a')},
    {"images/thumbs/a.jpg", std::string(700, 't')},
    {"styles/site.css", "body {}"}};

TEST(ZipPeersTest, PackedGalleryPassesUnzipPython7zAndBsdtar) {
  TempDir dir;
  MakeTree(dir / "_Pellumbra", kGallery);
  const std::string archive = dir / "_Pellumbra.zip";
  ASSERT_EQ(Pack(archive, dir / "_Pellumbra/*"), 1);
  std::string output;
  EXPECT_EQ(RunCommand("unzip -t " + Quoted(archive), &output), 0) << output;
  EXPECT_EQ(RunPython("import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).testzip())",
                      {archive}, &output),
            0);
  // testzip returns None only when every entry reads back with a matching CRC, and print adds the
  // newline.
  EXPECT_EQ(output, "None\n");
  EXPECT_EQ(RunCommand("7z t " + Quoted(archive), &output), 0) << output;
  // -xOf writes every entry to standard output, which is discarded, so exit status 0 means each
  // entry decoded.
  EXPECT_EQ(RunCommand("bsdtar -xOf " + Quoted(archive) + " >/dev/null", &output), 0) << output;
}

// AES stays switched on for the rest of the process: run in a child.
TEST(ZipPeersTest, AesArchiveOpensOnlyWithItsPassword) {
  TempDir dir;
  InChild([&] {
    MakeTree(dir / "in", kGallery);
    ASSERT_EQ(Zip_NewAesZip((dir / "aes.zip").c_str(), "Geheim 1"), 1);
    Zip_AppendFiles((dir / "in/*").c_str(), true);
    ASSERT_EQ(Zip_WriteZipAndClose(), 1);
    // Archives begun later with Zip_NewZip are AES archives too.
    ASSERT_EQ(Pack(dir / "later.zip", dir / "in/*"), 1);

    for (const std::string& archive : {dir / "aes.zip", dir / "later.zip"}) {
      for (const ZipItem& item : ReadZip(archive)) {
        if (item.name.back() != '/') {
          // 99 is the method the WinZip AES format records for encrypted entries; folder entries
          // carry no data and are skipped.
          EXPECT_EQ(item.method, 99) << item.name;
        }
      }
      std::string output;
      // Quoted keeps "-pGeheim 1" as one argument, so the space stays part of the password.
      EXPECT_EQ(RunCommand("7z t " + Quoted("-pGeheim 1") + " " + Quoted(archive), &output), 0)
          << output;
      EXPECT_NE(RunCommand("7z t -pwrong " + Quoted(archive)), 0);
      // Zip_OpenZip gives 0 even on success, so the wrong password shows up only as -1 from
      // Zip_Unzip.
      EXPECT_EQ(Zip_OpenZip(archive.c_str()), 0);
      Zip_SetPassword("wrong");
      EXPECT_EQ(Zip_Unzip((dir / "wrong").c_str()), -1);
      Zip_SetPassword("Geheim 1");
      EXPECT_EQ(Zip_Unzip((dir / "right").c_str()), 5);
      EXPECT_EQ(ReadFileBytes(dir / "right/images/a.jpg"), std::string(5000, 'a'));
    }
  });
}

TEST(ZipPeersTest, ArchivesMadeByZipAnd7zExtract) {
  const struct {
    const char* command;  // run inside the folder to pack, writes ../peer.zip
    const char* password;
    int result;
  } cases[] = {
      {"zip -qr ../peer.zip .", "", 4},
      {"zip -qr -fz ../peer.zip .", "", 4},  // ZIP64 records forced
      {"7z a -tzip ../peer.zip .", "", 4},
      {"7z a -tzip -mem=AES128 -psecret ../peer.zip .", "secret", 4},
      {"7z a -tzip -mem=AES256 -psecret ../peer.zip .", "secret", 4},
      {"7z a -tzip -mem=AES128 -psecret ../peer.zip .", "wrong", -1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    MakeTree(dir / "in", {{"a.txt", "a"},
                          {"deep/b.html", std::string(3000, 'b')},
                          {"deep/er/c.jpg", "c"},
                          {".hidden", "h"}});
    std::string output;
    // Packing from inside "in" with "." keeps entry names relative, so they match the paths
    // compared below.
    ASSERT_EQ(RunCommand("cd " + Quoted(dir / "in") + " && " + c.command, &output), 0) << output;
    EXPECT_EQ(Extract(dir / "peer.zip", dir / "out", c.password), c.result)
        << c.command << " " << c.password;
    // The password stays set between calls, so it is cleared here, whatever Extract returned,
    // before the next case runs.
    Zip_SetPassword("");
    // The wrong-password case expects -1 and has no extracted files to compare.
    if (c.result < 0) continue;
    // .hidden checks that files whose names start with a dot come through both peers and the
    // library.
    for (const char* file : {"a.txt", "deep/b.html", "deep/er/c.jpg", ".hidden"}) {
      EXPECT_EQ(ReadFileBytes(dir / ("out/" + std::string(file))),
                ReadFileBytes(dir / ("in/" + std::string(file))))
          << c.command << " " << file;
    }
  }
}

}  // namespace
