// Text as a UTF-16 file stores it, for settings files written by Windows
// programs (Notepad's "Unicode" and "Unicode big endian").
#pragma once

#include <string>

// The byte-order mark, then every code unit of text in the given byte order.
inline std::string Utf16Bytes(const std::u16string& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t u : text) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}
