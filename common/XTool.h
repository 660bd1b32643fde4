// XTool: the program's small string and folder tools. Stateless; the main
// window owns one instance (Tool). Texts are UTF-8; paths use "/".
#pragma once

#include <string>

class XTool {
 public:
  XTool() = default;
  virtual ~XTool() = default;

  // Number from text: blanks and control characters trimmed at both ends,
  // then an optional sign and decimal digits, or (unsigned) hexadecimal
  // after "$", "x", "X", "0x" or "0X". Anything else, or a value outside
  // the signed 32-bit range, gives def.
  int ToInt(const std::string& text, int def) const;

  // Blank to "_", German umlauts and sharp s spelled out (Ä->Ae ... ß->sz).
  // A name that is not UTF-8 (a file name's own bytes) is read as code page
  // 1252 first, so "Stra\xDFe.jpg" gives "Strasze.jpg"; the result is UTF-8.
  std::string ToFileName(const std::string& rawName) const;

  // Line breaks to "<br />\r\n", umlauts, sharp s and "&" to entities;
  // every other character unchanged.
  std::string TextToHtml(const std::string& text) const;

  // The folder part of a path including its closing separator; "" when
  // the path has no separator.
  std::string ExtractDrivePath(const std::string& path) const;

  // Makes <app data>/<maker>/<product>/ (each level when missing). True when
  // the folder exists at the end; buffer then holds its path ending in "/".
  bool MakeUserDataFolder(std::string& buffer, const std::string& maker,
                          const std::string& product) const;

  // The folder of a CSIDL value (see win::GetSpecialFolder), or "".
  static std::string GetSpecialFolder(int csidl);

  // A system version number above 50 (NT style major*10+minor).
  static int GetNTVersion();
};
