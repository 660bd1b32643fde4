// File URL lists: the bytes of file names through percent-encoding.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "platform/ole/UriList.h"

namespace {

using ole::FileUriList;
using ole::LocalPathsOfUriList;

TEST(UriListTest, NamesRoundTripByTheirBytes) {
  struct Case {
    std::string path;
    std::string url;
  };
  // Each path must encode to its URL and decode back to the same bytes. Letters, digits, "/", "~",
  // "_", "-" and "." stay as they are; space, "#", "%", "?", "\", ";" and "+" are escaped by byte
  // value, and so are non-ASCII bytes, UTF-8 or not.
  const Case cases[] = {
      {"/tmp/a.jpg", "file:///tmp/a.jpg"},
      {"/tmp/Strand 1.jpg", "file:///tmp/Strand%201.jpg"},
      {"/tmp/Sch\xC3\xB6ne.jpg", "file:///tmp/Sch%C3%B6ne.jpg"},  // UTF-8 umlaut
      {"/tmp/\xE4pfel.jpg", "file:///tmp/%E4pfel.jpg"},           // not UTF-8
      {"/tmp/#1 50%?.jpg", "file:///tmp/%231%2050%25%3F.jpg"},
      {"/tmp/a\\b;c+d~e_f-g.h", "file:///tmp/a%5Cb%3Bc%2Bd~e_f-g.h"},
  };
  for (const Case& c : cases) {
    // Every entry ends with CR LF.
    EXPECT_EQ(FileUriList({c.path}), c.url + "\r\n") << c.path;
    std::vector<std::string> paths;
    ASSERT_TRUE(LocalPathsOfUriList(c.url + "\r\n", &paths)) << c.url;
    EXPECT_EQ(paths, std::vector<std::string>{c.path}) << c.url;
  }
  // A component of 400 characters must round-trip as well.
  const std::string longPath = "/tmp/" + std::string(400, 'x') + "/a b.jpg";
  std::vector<std::string> paths;
  ASSERT_TRUE(LocalPathsOfUriList(FileUriList({longPath, "/b"}), &paths));
  EXPECT_EQ(paths, (std::vector<std::string>{longPath, "/b"}));
}

TEST(UriListTest, OnlyListsOfLocalFilesAreTaken) {
  // Zero-filled and one byte longer than HOST_NAME_MAX. gethostname gets one byte less, so the
  // name ends with a zero even if it is cut short.
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  struct Case {
    std::string list;
    bool taken;
    std::vector<std::string> paths;
  };
  // Taken: the file scheme in any case, with an empty authority, localhost, this machine's name or
  // none, with either line ending or none at the end, and without a fragment. Refused: broken
  // escapes, an escaped 0 byte, other hosts or schemes, relative paths and lists with no entry.
  // One refused entry refuses the whole list.
  const Case cases[] = {
      {"file:///a\r\nfile:///b/c\r\n", true, {"/a", "/b/c"}},
      {"# comment\r\n\r\nfile:///a\n", true, {"/a"}},        // comments, blank lines, LF
      {"FILE://localhost/a%20b", true, {"/a b"}},            // no closing line break
      {"file://" + std::string(host) + "/a", true, {"/a"}},  // this machine
      {"file:/a", true, {"/a"}},                             // no authority
      {"file:///a/b.jpg#part", true, {"/a/b.jpg"}},          // a fragment is not the name
      {"file:///a%2", false, {}},                            // broken escape
      {"file:///a%zz", false, {}},
      {"file:///a%00b", false, {}},  // a 0 byte cannot be in a name
      {"file://elsewhere.example/a", false, {}},
      {"sftp://host/a.jpg", false, {}},
      {"https://example.org/a.jpg", false, {}},
      {"file:///a\r\nhttps://example.org/b\r\n", false, {}},  // one remote entry refuses all
      {"file:relative/a", false, {}},
      {"file://", false, {}},
      {"", false, {}},
      {"# only a comment\r\n", false, {}},
  };
  for (const Case& c : cases) {
    // Starts non-empty, so the checks show the vector is replaced rather than appended to, and
    // emptied when the list is refused.
    std::vector<std::string> paths{"left over"};
    EXPECT_EQ(LocalPathsOfUriList(c.list, &paths), c.taken) << c.list;
    EXPECT_EQ(paths, c.paths) << c.list;
  }
}

}  // namespace
