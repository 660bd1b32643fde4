/*
 * Converts text between UTF-8, code page 1252, Latin-1 and UTF-16, with UTF-8 as the form held in
 * memory. DecodeUtf8At is the one strict UTF-8 reader. NextCodePoint wraps it so that any byte it
 * rejects is read alone as code page 1252, which lets every converter from UTF-8 take arbitrary
 * bytes without failing. Code page 1252 goes through the 128-entry table both ways: by index to
 * decode, by linear search to encode. Characters a target lacks become decimal references in
 * EncodeText and are dropped and reported in Utf8ToCp1252; in UTF-16 input, lone surrogates become
 * U+FFFD.
 */
#include "platform/win/CodePage.h"

#include <cstdint>

namespace win {
namespace {

// Unicode code points of the bytes 0x80-0xFF in code page 1252. The five
// bytes the code page leaves undefined map to the C1 control of the same
// number, so every byte decodes and encodes back to itself.
constexpr uint16_t kCp1252High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // 0xA0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // 0xA8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // 0xB8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // 0xC0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // 0xC8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // 0xD0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // 0xD8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // 0xE0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // 0xE8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // 0xF0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // 0xF8
};

// Decodes one well-formed UTF-8 sequence at s[i]; returns its length, or 0
// when the bytes there are not well-formed (overlong, surrogate, truncated,
// above U+10FFFF).
size_t DecodeUtf8At(const std::string& s, size_t i, uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // Lead bytes 0xC0, 0xC1 and 0xF5 upward fall to the last branch, since they can only start
  // overlong or out-of-range sequences. cp starts with the lead byte's payload bits and min is the
  // smallest value needing this length. For C3 A9: len 2, cp 0x03, then (0x03 << 6) | 0x29 = 0xE9,
  // which is at least 0x80 and so accepted.
  size_t len = 0;
  uint32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // min still matters for E0 and F0 leads: E0 80 80 decodes to 0, below 0x800. The upper test
  // catches F4 90 80 80 (0x110000), and surrogate values are never valid in UTF-8.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Expects cp at most 0x10FFFF, which every caller keeps: decoded values, table entries and
// combined surrogate pairs all stay in range.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

uint32_t Cp1252CodePoint(unsigned char byte) {
  return byte < 0x80 ? byte : kCp1252High[byte - 0x80];
}

// The code page 1252 byte of a code point; -1 when the code page lacks it.
int Cp1252Byte(uint32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  // A code point listed in the table comes back as 0x80 plus its index, so the entry at index 0
  // gives 0x80.
  for (int i = 0; i < 128; ++i) {
    if (kCp1252High[i] == cp) return 0x80 + i;
  }
  return -1;
}

// The code point at s[i], i moved past it; a byte that does not start
// well-formed UTF-8 is read as code page 1252.
uint32_t NextCodePoint(const std::string& s, size_t& i) {
  uint32_t cp = 0;
  const size_t len = DecodeUtf8At(s, i, cp);
  // A rejected byte consumes exactly one byte, so a stray continuation byte never swallows the
  // valid text after it.
  if (len == 0) return Cp1252CodePoint(static_cast<unsigned char>(s[i++]));
  i += len;
  return cp;
}

// U+4E2D, for example, becomes "&#20013;".
void AppendReference(std::string& out, uint32_t cp) {
  out += "&#";
  out += std::to_string(cp);
  out += ';';
}

}  // namespace

bool IsValidUtf8(const std::string& bytes) {
  uint32_t cp = 0;
  for (size_t i = 0; i < bytes.size();) {
    const size_t len = DecodeUtf8At(bytes, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string DecodeText(const std::string& bytes, TextEncoding* detected) {
  if (IsValidUtf8(bytes)) {
    if (detected) *detected = TextEncoding::Utf8;
    // The mark is removed only after the whole input proved valid; on input shorter than three
    // bytes compare just reports a mismatch.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    return bytes;
  }
  if (detected) *detected = TextEncoding::Cp1252;
  return Cp1252ToUtf8(bytes);
}

std::string Cp1252ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char c : bytes) AppendUtf8(out, Cp1252CodePoint(static_cast<unsigned char>(c)));
  return out;
}

bool Utf8ToCp1252(const std::string& utf8, std::string* bytes) {
  bytes->clear();
  bytes->reserve(utf8.size());
  // A missing character clears all, but the loop goes on, so *bytes still gets every character
  // that has a byte.
  bool all = true;
  for (size_t i = 0; i < utf8.size();) {
    const int byte = Cp1252Byte(NextCodePoint(utf8, i));
    if (byte < 0) {
      all = false;
    } else {
      *bytes += static_cast<char>(byte);
    }
  }
  return all;
}

std::string NameToText(const std::string& bytes) {
  // Otherwise each part is judged alone, so a part holding a stray byte does not change how its
  // valid neighbours read. A trailing "/" yields an empty last part, and the end < size test keeps
  // exactly as many separators as the input had.
  if (IsValidUtf8(bytes)) return bytes;
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('/', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string part = bytes.substr(start, end - start);
    out += IsValidUtf8(part) ? part : Cp1252ToUtf8(part);
    if (end < bytes.size()) out += '/';
    start = end + 1;
  }
  return out;
}

std::string EncodeText(const std::string& utf8, TextEncoding target) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const uint32_t cp = NextCodePoint(utf8, i);
    switch (target) {
      case TextEncoding::Utf8:
        AppendUtf8(out, cp);
        break;
      case TextEncoding::Cp1252: {
        const int byte = Cp1252Byte(cp);
        if (byte >= 0) {
          out += static_cast<char>(byte);
        } else {
          AppendReference(out, cp);
        }
        break;
      }
      case TextEncoding::Latin1:
        // Latin-1 bytes equal the code points below 0x100, so no table is needed.
        if (cp < 0x100) {
          out += static_cast<char>(cp);
        } else {
          AppendReference(out, cp);
        }
        break;
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    // A high surrogate (D800-DBFF) followed by a low one (DC00-DFFF) combines: D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; any other surrogate becomes U+FFFD.
    const uint32_t u = units[i];
    const bool high = u >= 0xD800 && u < 0xDC00;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00));
    } else {
      AppendUtf8(out, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(const std::string& utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const uint32_t cp = NextCodePoint(utf8, i);
    // The reverse split: 0x1F600 - 0x10000 = 0xF600, whose top ten bits 0x3D give D83D and low ten
    // bits 0x200 give DE00.
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace win
