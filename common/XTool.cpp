/*
 * Holds the string and folder helpers behind XTool. ToInt trims the text and then hands it to
 * either the hex parser or the decimal parser. ToFileName and TextToHtml scan UTF-8 bytes and
 * share one table of German letters; SpecialLetterAt matches a two-byte sequence, and the caller
 * then skips its second byte. MakeUserDataFolder builds a per-user folder one level at a time and
 * uses MakeFolderPath for the base.
 */
#include "common/XTool.h"

#include <sys/stat.h>

#include <cstdint>

#include "platform/win/CodePage.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinShell.h"

namespace {

// The longest path the per-user data folder may have, closing "/" included.
constexpr size_t kMaxPath = 260;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Any byte that is not a hex digit gives -1, which ParseHex treats as a failure.
  return -1;
}

// Hexadecimal digits as an unsigned 32-bit pattern; false when there is no
// digit, a non-digit, or more than 32 bits of value.
bool ParseHex(const std::string& digits, int& value) {
  // A bare prefix such as "$" or "0x" reaches here empty and fails.
  if (digits.empty()) return false;
  uint64_t acc = 0;
  for (const char c : digits) {
    const int d = HexValue(c);
    if (d < 0) return false;
    acc = acc * 16 + static_cast<uint64_t>(d);
    // Checked after every digit, so acc stays at most 0xFFFFFFFF * 16 + 15 and never overflows 64
    // bits. "100000000" (nine digits) fails.
    if (acc > 0xFFFFFFFFull) return false;
  }
  // Values above 0x7FFFFFFF wrap to negative ints: "FFFFFFFF" gives -1.
  value = static_cast<int>(static_cast<uint32_t>(acc));
  return true;
}

// Optional sign and decimal digits within the signed 32-bit range.
bool ParseDecimal(const std::string& text, int& value) {
  size_t pos = 0;
  bool negative = false;
  // text must not be empty; ToInt only passes trimmed, non-empty text.
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    pos = 1;
  }
  // A sign with no digits after it, such as "-", fails.
  if (pos == text.size()) return false;
  // The limit is one larger when negative, so "-2147483648" parses but "2147483648" fails.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t acc = 0;
  for (; pos < text.size(); ++pos) {
    if (text[pos] < '0' || text[pos] > '9') return false;
    acc = acc * 10 + (text[pos] - '0');
    if (acc > limit) return false;
  }
  // The sign is applied in 64 bits, so -2147483648 fits before the cast.
  value = static_cast<int>(negative ? -acc : acc);
  return true;
}

// The German special letters as UTF-8 (two bytes each, lead byte 0xC3),
// indexed by their second byte.
struct SpecialLetter {
  unsigned char second;
  const char* fileName;
  const char* html;
};
constexpr SpecialLetter kSpecialLetters[] = {
    {0x84, "Ae", "&Auml;"}, {0xA4, "ae", "&auml;"}, {0x96, "Oe", "&Ouml;"},  {0xB6, "oe", "&ouml;"},
    {0x9C, "Ue", "&Uuml;"}, {0xBC, "ue", "&uuml;"}, {0x9F, "sz", "&szlig;"},
};

// The special letter starting at text[i], or null.
const SpecialLetter* SpecialLetterAt(const std::string& text, size_t i) {
  // A lone 0xC3 as the last byte, or any second byte not in the table (another accented letter),
  // gives null. The caller then copies the bytes unchanged.
  if (static_cast<unsigned char>(text[i]) != 0xC3 || i + 1 >= text.size()) return nullptr;
  const auto second = static_cast<unsigned char>(text[i + 1]);
  for (const SpecialLetter& letter : kSpecialLetters) {
    if (letter.second == second) return &letter;
  }
  return nullptr;
}

// Creates path and its missing parents with mode 0700, as the XDG rules ask
// for the configuration folder. True when it is a folder at the end.
bool MakeFolderPath(const std::string& path) {
  // The search starts at index 1 so an absolute path does not produce an empty first part.
  // "/home/u/.config" tries "/home", then "/home/u", then the full path.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    // mkdir failures are ignored here; only the final check decides the result.
    if (!win::DirectoryExists(part)) mkdir(part.c_str(), 0700);
  }
  if (!win::DirectoryExists(path)) mkdir(path.c_str(), 0700);
  return win::DirectoryExists(path);
}

}  // namespace

int XTool::ToInt(const std::string& text, int def) const {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) < 33) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) < 33) --last;
  // Text that is empty or only blanks and control bytes (below 33) gives def.
  if (first == last) return def;
  const std::string trimmed = text.substr(first, last - first);

  int value = 0;
  bool ok = false;
  // "$1F", "x1F" and "X1f" all give 31.
  if (trimmed[0] == '$' || trimmed[0] == 'x' || trimmed[0] == 'X') {
    ok = ParseHex(trimmed.substr(1), value);
  } else if (trimmed.size() >= 2 && trimmed[0] == '0' && (trimmed[1] == 'x' || trimmed[1] == 'X')) {
    ok = ParseHex(trimmed.substr(2), value);
  } else {
    // Everything else, including "-0x10", goes to the decimal parser, where a letter makes it fail
    // and return def.
    ok = ParseDecimal(trimmed, value);
  }
  return ok ? value : def;
}

std::string XTool::ToFileName(const std::string& rawName) const {
  const std::string name = win::NameToText(rawName);
  std::string out;
  out.reserve(name.size() + 8);
  for (size_t i = 0; i < name.size(); ++i) {
    // Only the space character is replaced; tabs and other blanks are kept.
    if (name[i] == ' ') {
      out += '_';
    } else if (const SpecialLetter* letter = SpecialLetterAt(name, i)) {
      out += letter->fileName;
      ++i;
    } else {
      out += name[i];
    }
  }
  return out;
}

std::string XTool::TextToHtml(const std::string& text) const {
  static const char kBreak[] = "<br />\r\n";
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // "\r\n" makes one break; a lone "\r" or "\n" makes one each, so "\n\r" gives two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += kBreak;
    } else if (c == '\n') {
      out += kBreak;
    } else if (const SpecialLetter* letter = SpecialLetterAt(text, i)) {
      out += letter->html;
      ++i;
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string XTool::ExtractDrivePath(const std::string& path) const {
  const size_t slash = path.find_last_of('/');
  // "/a/b.jpg" gives "/a/"; "b.jpg" gives "".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool XTool::MakeUserDataFolder(std::string& buffer, const std::string& maker,
                               const std::string& product) const {
  bool result = true;
  std::string base = win::GetSpecialFolder(win::CSIDL_APPDATA);
  if (!base.empty()) {
    // A fresh account may not have its configuration folder yet.
    MakeFolderPath(base);
  } else {
    base = win::GetSpecialFolder(win::CSIDL_PERSONAL);
  }
  // buffer holds the base even on the early failures below, so a caller sees which folder was
  // tried.
  buffer = base;
  if (base.empty()) return false;

  const std::string makerFolder = win::PathJoin(base, maker);
  const std::string productFolder = win::PathJoin(makerFolder, product) + "/";
  // The length is checked before anything is created; a path longer than kMaxPath returns false
  // with buffer still holding the base.
  if (productFolder.size() > kMaxPath) return false;

  // When the base does not exist, the maker step is skipped and the check below returns false with
  // buffer holding the base.
  if (win::DirectoryExists(buffer)) {
    buffer = makerFolder;
    if (!win::DirectoryExists(buffer) && !win::CreateDirectory(buffer)) result = false;
  }
  if (!win::DirectoryExists(buffer)) return false;

  buffer = productFolder;
  // If the product folder cannot be made, the result is false even though buffer already holds its
  // path.
  if (!win::DirectoryExists(buffer) && !win::CreateDirectory(buffer)) result = false;
  return result;
}

std::string XTool::GetSpecialFolder(int csidl) { return win::GetSpecialFolder(csidl); }

int XTool::GetNTVersion() { return win::SystemVersion(); }
