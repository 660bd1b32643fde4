/*
 * Whole-file reads and writes on top of C stdio, with each failure turned into the class library's
 * open or create exception and its message. FileHandle closes the FILE on every exit path. The
 * folder-relative write hands its work to win::WriteFileAt and only translates the failure.
 */
#include "gallery/TextFile.h"

#include <cstdio>
#include <memory>

#include "platform/vcl/SysUtils.h"

namespace gallery {

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// The literal is split after the escape because "ffnet" begins with hex digits that would
// otherwise be taken into the escape sequence.
std::string OpenErrorText(const std::string& path) {
  return "Datei " + path +
         " kann nicht ge\xC3\xB6"
         "ffnet werden";
}
std::string CreateErrorText(const std::string& path) {
  return "Datei " + path + " kann nicht erstellt werden";
}
}  // namespace

std::string OpenErrorMessage(const std::string& path) { return OpenErrorText(path); }

ReadResult TryReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  // An empty path counts as an open failure without calling fopen.
  FileHandle file(path.empty() ? nullptr : std::fopen(path.c_str(), "rbe"));
  if (!file) return ReadResult::OpenFailed;
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.append(buffer, n);
    // A short read ends the loop, whether at end of file or on an error; ferror then tells the two
    // apart. A file of exactly 65536 bytes takes a second fread that returns 0.
    if (n < sizeof buffer) break;
  }
  if (std::ferror(file.get())) {
    // The bytes are cleared on error, so callers never see a partial file.
    bytes.clear();
    return ReadResult::ReadFailed;
  }
  return ReadResult::Ok;
}

std::string ReadWholeFile(const std::string& path) {
  std::string bytes;
  // Both failure kinds give the same open error.
  if (TryReadWholeFile(path, bytes) != ReadResult::Ok) throw vcl::EFOpenError(OpenErrorText(path));
  return bytes;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  FileHandle file(path.empty() ? nullptr : std::fopen(path.c_str(), "wbe"));
  if (!file) throw vcl::EFCreateError(CreateErrorText(path));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  // The handle is released before fclose, so the unique_ptr does not close the FILE a second time.
  // fclose flushes the data, so its result is checked along with fwrite's.
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed) throw vcl::EFCreateError(CreateErrorText(path));
}

void WriteWholeFile(const win::FolderHandle& folder, const std::string& name,
                    const std::string& bytes) {
  if (!win::WriteFileAt(folder, name, bytes)) {
    throw vcl::EFCreateError(CreateErrorText(folder.PathOf(name)));
  }
}

}  // namespace gallery
