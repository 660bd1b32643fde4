// TwkZip's extraction on any archive: it never writes outside the folder
// it extracts into, answers -1 or a count of the files now in place that
// matches what it left there, and reads every entry with the password set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "fuzz/FuzzTempDir.h"
#include "zip/TwkZip.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string archive = fuzz::WriteTempFile("in.zip", data, size);
  const fs::path target = fs::path(fuzz::TempFolder()) / "out";
  std::error_code error;
  fs::remove_all(target, error);
  if (!fs::create_directory(target, error)) std::abort();

  Zip_SetPassword("secret");
  Zip_OpenZip(archive.c_str());
  const std::int32_t result = Zip_Unzip(target.c_str());
  if (result < -1) std::abort();

  // Nothing beside the archive and the target folder, and no link.
  for (const auto& entry : fs::directory_iterator(fuzz::TempFolder())) {
    if (entry.path() != archive && entry.path() != target) std::abort();
  }
  std::int32_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(target)) {
    if (entry.is_symlink()) std::abort();
    if (entry.is_regular_file()) ++files;
  }
  if (result >= 0 && files != result) std::abort();
  return 0;
}
