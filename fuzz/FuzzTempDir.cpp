/*
 * Makes one private folder under the system temp directory on the first call, through a
 * function-local static, and removes it with its contents when statics are destroyed at exit;
 * WriteTempFile puts given bytes into a file there and aborts on any failure.
 */
#include "fuzz/FuzzTempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fuzz {

namespace {
struct Folder {
  Folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pellumbra-fuzz-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so it needs the string's writable buffer.
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};
}  // namespace

const std::string& TempFolder() {
  static Folder folder;
  return folder.path;
}

std::string WriteTempFile(const std::string& name, const unsigned char* data, std::size_t size) {
  const std::string path = TempFolder() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  // Checking after close() also catches failures that happen when the buffered bytes are flushed.
  if (!out) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

}  // namespace fuzz
