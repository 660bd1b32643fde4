// The INI reader and writer on any file. Reading never fails and gives
// valid UTF-8 of at most 2047 characters; the file read whole into memory
// answers like the file read per key; a write keeps a UTF-16 file's
// byte-order mark; a value written can be read back, and the values of
// other keys stay as they were (unless the write changed how the whole file
// decodes: replacing a line that held the file's only bytes that are not
// UTF-8 turns it into UTF-8).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/FuzzTempDir.h"
#include "platform/vcl/IniFiles.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/CodePage.h"

namespace {
struct Key {
  const char* section;
  const char* key;
};
bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

size_t Characters(const std::string& utf8) {
  size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

const Key kKeys[] = {
    {"DestImg", "Width"}, {"DestImg", "Height"}, {"Messages", "StartProcMsg"}, {"", ""},
    {"S", "K"},           {"destimg", "WIDTH"}};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteTempFile("user.ini", data, size);
  vcl::TIniFile ini(path);
  std::string before[std::size(kKeys)];
  {
    const vcl::TMemIniFile mem(path);
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
      before[i] = ini.ReadString(kKeys[i].section, kKeys[i].key, "\x01");
      if (mem.ReadString(kKeys[i].section, kKeys[i].key, "\x01") != before[i]) std::abort();
      if (!win::IsValidUtf8(before[i])) std::abort();
      if (Characters(before[i]) > vcl::TIniFile::kMaxValue) std::abort();
    }
  }

  try {
    ini.WriteString("DestImg", "Width", "640");
  } catch (const vcl::EWriteError&) {
    return 0;  // a file the reader treats as unreadable (too large) is not rewritten
  }
  if (ini.ReadString("DestImg", "Width", "") != "640") std::abort();
  if (ini.ReadString("destimg", "WIDTH", "") != "640") std::abort();
  std::string after;
  if (!ReadFile(path, after)) std::abort();
  const std::string given(reinterpret_cast<const char*>(data), size);
  for (const char* mark : {"\xFF\xFE", "\xFE\xFF"}) {
    if (given.compare(0, 2, mark) == 0 && after.compare(0, 2, mark) != 0) std::abort();
  }
  if (win::IsValidUtf8(after) != win::IsValidUtf8(given)) return 0;
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    const std::string section = kKeys[i].section, key = kKeys[i].key;
    if (section == "DestImg" || section == "destimg") {
      if (key == "Width" || key == "WIDTH") continue;
    }
    if (ini.ReadString(kKeys[i].section, kKeys[i].key, "\x01") != before[i]) std::abort();
  }
  return 0;
}
