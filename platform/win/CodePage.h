// 8-bit text files and UTF-8 in memory. Files the program defines as 8-bit
// text are read as UTF-8 when they are valid UTF-8, else as code page 1252;
// output is written back in the encoding a text came in. Characters the
// target encoding lacks become numeric character references (&#NNNN;).
#pragma once

#include <string>

namespace win {

enum class TextEncoding { Utf8, Cp1252, Latin1 };

// True when bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(const std::string& bytes);

// Decodes file bytes: UTF-8 kept as is (a leading byte-order mark removed),
// anything else read as code page 1252. Reports which one it was.
std::string DecodeText(const std::string& bytes, TextEncoding* detected = nullptr);

// Code page 1252 bytes to UTF-8 (undefined bytes 0x81, 0x8D, 0x8F, 0x90,
// 0x9D map to the C1 control of the same number).
std::string Cp1252ToUtf8(const std::string& bytes);

// UTF-8 to code page 1252 bytes, into *bytes; false when a character has no
// byte there (*bytes then holds the rest without it). The C1 controls of
// the five undefined bytes give those bytes back; invalid UTF-8 bytes are
// taken as code page 1252 and so stay as they are.
bool Utf8ToCp1252(const std::string& utf8, std::string* bytes);

// The text of a file name or path, given as the file system's bytes: each
// "/"-separated part that is valid UTF-8 stays as it is, any other part is
// read as code page 1252 (the 8-bit code page of names from old camera
// cards and Windows shares). For showing and for deriving new names only;
// a file is always opened by its own bytes.
std::string NameToText(const std::string& bytes);

// UTF-8 to the target encoding; characters the encoding lacks become
// "&#N;" (decimal). Invalid UTF-8 bytes are taken as code page 1252.
std::string EncodeText(const std::string& utf8, TextEncoding target);

// UTF-16 code units (of a file with a UTF-16 byte-order mark) to UTF-8; a
// surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& units);

// UTF-8 to UTF-16 code units. Invalid UTF-8 bytes are taken as code page 1252.
std::u16string Utf8ToUtf16(const std::string& utf8);

}  // namespace win
