#include "platform/vcl/IniFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/vcl/SysUtils.h"
#include "platform/win/CodePage.h"
#include "platform/win/FolderHandle.h"
#include "platform/win/WinFiles.h"

namespace vcl {
namespace {

// Blanks around names and values, as the profile functions trim them: space,
// tab, vertical tab, form feed and the DOS end-of-file mark ^Z.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A'; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Reads the whole file; false when missing, unreadable or too large.
bool ReadAll(const std::string& path, std::string& out) {
  return win::ReadWholeFile(path, out, TIniFile::kMaxFileSize);
}

// Section and key names without regard to A-Z case, the section's length in
// front so that no two pairs give the same text.
std::string LookupKey(const std::string& section, const std::string& key) {
  return std::to_string(section.size()) + ":" + win::AsciiLower(section) + win::AsciiLower(key);
}

// The file as stored: its encoding and its lines.

enum class Encoding { kBytes, kUtf16Le, kUtf16Be };

// One line: its text, and its line end as stored.
struct Line {
  std::string text;  // UTF-8 (a code page 1252 file's lines converted)
  std::string body;  // the text as stored
  std::string end;   // CR LF, CR, LF (as stored), or nothing on a last line without one
};

struct IniText {
  Encoding encoding = Encoding::kBytes;
  std::string mark;  // the byte-order mark in front of the lines
  std::vector<Line> lines;
  std::string tail;     // the odd last byte of a UTF-16 file
  bool cp1252 = false;  // 8-bit text that is not UTF-8: read as code page 1252
};

// Calls take(start, length, endLength) for every line of text: a line ends
// at CR LF, at a CR alone or at an LF alone, as the profile functions read
// files from DOS, Windows, old Macintosh and Unix alike.
template <class Text, class Take>
void ForEachLine(const Text& text, Take take) {
  size_t start = 0;
  while (start < text.size()) {
    size_t i = start;
    while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
    size_t endLength = 0;
    if (i < text.size())
      endLength = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    take(start, i - start, endLength);
    start = i + endLength;
  }
}

// The file's bytes in lines. A UTF-16 byte-order mark (little or big endian)
// makes the file UTF-16; one UTF-8 mark is set aside before the encoding is
// told, so that it neither hides the first section of text that is not
// UTF-8 nor is taken for part of it. Any other file is 8-bit text.
IniText SplitFile(const std::string& bytes) {
  IniText file;
  const bool le = bytes.compare(0, 2, "\xFF\xFE") == 0;
  const bool be = bytes.compare(0, 2, "\xFE\xFF") == 0;
  if (le || be) {
    file.encoding = le ? Encoding::kUtf16Le : Encoding::kUtf16Be;
    file.mark = bytes.substr(0, 2);
    std::u16string units((bytes.size() - 2) / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
      const auto a = static_cast<unsigned char>(bytes[2 + 2 * i]);
      const auto b = static_cast<unsigned char>(bytes[3 + 2 * i]);
      units[i] = static_cast<char16_t>(le ? a | (b << 8) : (a << 8) | b);
    }
    if ((bytes.size() - 2) % 2 != 0) file.tail = bytes.substr(bytes.size() - 1);
    ForEachLine(units, [&](size_t start, size_t length, size_t endLength) {
      file.lines.push_back({win::Utf16ToUtf8(units.substr(start, length)),
                            bytes.substr(2 + 2 * start, 2 * length),
                            bytes.substr(2 + 2 * (start + length), 2 * endLength)});
    });
    return file;
  }
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) file.mark = bytes.substr(0, 3);
  const std::string body = bytes.substr(file.mark.size());
  file.cp1252 = !win::IsValidUtf8(body);
  ForEachLine(body, [&](size_t start, size_t length, size_t endLength) {
    std::string stored = body.substr(start, length);
    std::string text = file.cp1252 ? win::Cp1252ToUtf8(stored) : stored;
    file.lines.push_back(
        {std::move(text), std::move(stored), body.substr(start + length, endLength)});
  });
  return file;
}

// UTF-8 text as the file stores it (in a code page 1252 file without the
// characters the code page lacks: WriteString sees that the file no longer
// reads back as written).
std::string Encode(const IniText& file, const std::string& text) {
  if (file.encoding == Encoding::kBytes) {
    if (!file.cp1252) return text;
    std::string bytes;
    win::Utf8ToCp1252(text, &bytes);
    return bytes;
  }
  const bool le = file.encoding == Encoding::kUtf16Le;
  std::string out;
  for (const char16_t u : win::Utf8ToUtf16(text)) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += le ? lo : hi;
    out += le ? hi : lo;
  }
  return out;
}

// Lines of the INI format.

// Section name of a line "[name]", or false. The name ends at the first "]".
bool SectionOf(const std::string& line, std::string& name) {
  std::string t = Trim(line);
  if (t.size() < 2 || t[0] != '[') return false;
  size_t close = t.find(']');
  if (close == std::string::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

// Key and raw value of a line "key=value", or false.
bool KeyOf(const std::string& line, std::string& key, std::string& value) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(line.substr(0, eq));
  value = line.substr(eq + 1);
  return true;
}

// The first count characters of UTF-8 text; never cuts into a character.
std::string FirstChars(const std::string& utf8, size_t count) {
  size_t chars = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    if (chars++ == count) return utf8.substr(0, i);
  }
  return utf8;
}

std::string CleanValue(std::string value) {
  value = Trim(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return FirstChars(value, TIniFile::kMaxValue);
}

// The file a path finally names: every symbolic link along the chain of the
// last component followed, also when the final target does not exist yet.
// False on a loop or an unreadable link.
bool ResolveLinks(const std::string& path, std::string& target) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<size_t>(n) >= link.size()) return false;
    link.resize(static_cast<size_t>(n));
    if (link.empty()) return false;
    if (link[0] == '/') {
      target = link;
    } else {
      const size_t slash = target.rfind('/');
      target = slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
    }
  }
  return false;
}

// Puts text into a line, stored in the file's encoding.
void SetText(const IniText& file, Line& line, std::string text) {
  line.body = Encode(file, text);
  line.text = std::move(text);
}

std::string JoinLines(const IniText& file) {
  std::string out = file.mark;
  for (const Line& l : file.lines) out += l.body + l.end;
  return out + file.tail;
}

// True when bytes, read as a file, give every line of file's text.
bool ReadsBack(const std::string& bytes, const IniText& file) {
  const IniText again = SplitFile(bytes);
  return std::equal(again.lines.begin(), again.lines.end(), file.lines.begin(), file.lines.end(),
                    [](const Line& a, const Line& b) { return a.text == b.text; });
}

}  // namespace

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  return TMemIniFile(fileName_).ReadString(section, key, def);
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  const std::string failed = "Fehler beim Schreiben von " + fileName_;
  // A symlinked settings file stays a link: the new text goes where it points.
  std::string target;
  if (!ResolveLinks(fileName_, target)) throw EWriteError(failed);
  std::string bytes;
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  // A read-only file is left as it is, also for a user (root) whom the
  // system would let write it anyway.
  if (exists && (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0)) throw EWriteError(failed);
  if (exists && !ReadAll(target, bytes)) throw EWriteError(failed);
  // Other lines stay byte for byte as they were, in whatever encoding, with
  // their own line ends (unless a code page 1252 file must become UTF-8,
  // below); the byte-order mark stays in front of them. New lines take the
  // file's encoding and its first line end.
  IniText file = SplitFile(bytes);
  std::vector<Line>& lines = file.lines;
  std::string eol = Encode(file, "\n");
  for (const Line& line : lines) {
    if (!line.end.empty()) {
      eol = line.end;
      break;
    }
  }

  // The line the reader takes the value from: the first line of the key in
  // any section of the name (see TMemIniFile).
  int sectionLine = -1, lastInSection = -1, keyLine = -1;
  bool inSection = false;
  for (size_t i = 0; i < lines.size() && keyLine < 0; ++i) {
    std::string name, k, v;
    if (SectionOf(lines[i].text, name)) {
      inSection = win::SameTextAZ(name, section);
      if (inSection && sectionLine < 0) {
        sectionLine = static_cast<int>(i);
        lastInSection = static_cast<int>(i);
      }
      continue;
    }
    if (!inSection) continue;
    if (!Trim(lines[i].text).empty()) lastInSection = static_cast<int>(i);
    if (KeyOf(lines[i].text, k, v) && win::SameTextAZ(k, key)) keyLine = static_cast<int>(i);
  }
  const auto newLine = [&](const std::string& text) {
    Line line{{}, {}, eol};
    SetText(file, line, text);
    return line;
  };
  if (keyLine >= 0) {
    std::string k, v;
    KeyOf(lines[keyLine].text, k, v);
    SetText(file, lines[keyLine], k + "=" + value);
  } else if (sectionLine >= 0) {
    if (lines[lastInSection].end.empty()) lines[lastInSection].end = eol;
    lines.insert(lines.begin() + lastInSection + 1, newLine(key + "=" + value));
  } else {
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = eol;
    if (!lines.empty() && !Trim(lines.back().text).empty()) lines.push_back(newLine(""));
    lines.push_back(newLine("[" + section + "]"));
    lines.push_back(newLine(key + "=" + value));
  }
  std::string out = JoinLines(file);
  // A code page 1252 file stays in code page 1252 as long as it reads back
  // as written: when a new text has characters the code page lacks, or the
  // bytes would now pass for UTF-8, every line is written as UTF-8 instead
  // (the same texts, which the reader then takes as UTF-8).
  if (file.cp1252 && !ReadsBack(out, file)) {
    for (Line& l : lines) l.body = l.text;
    out = JoinLines(file);
  }

  // Write beside the file and rename over it, so a full disk never leaves a
  // half-written settings file behind. The folder is reached as the path
  // names it, links along the way followed.
  const win::PathParts parts = win::SplitPath(target);
  const win::FolderHandle folder = win::FolderHandle::Open(parts.folder, win::Reach::kFollow);
  win::NewFile written(folder, parts.name);
  written.SetMode(exists ? (st.st_mode & 07777) : 0644);
  if (!written.Write(out.data(), out.size()) || !written.Commit()) throw EWriteError(failed);
}

TMemIniFile::TMemIniFile(const std::string& fileName) {
  std::string bytes;
  if (!ReadAll(fileName, bytes)) return;
  const IniText file = SplitFile(bytes);
  std::string section;
  bool inSection = false;  // lines before the first section belong to none
  for (const Line& line : file.lines) {
    const std::string& text = line.text;
    std::string name, k, v;
    if (SectionOf(text, name)) {
      section = std::move(name);
      inSection = true;
      continue;
    }
    // The first line of a key wins. A section whose name comes again is read
    // on as the same section: a setting kept in the repeat is found too, and
    // the one the writer replaces is the one read here.
    if (inSection && KeyOf(text, k, v)) values_.try_emplace(LookupKey(section, k), CleanValue(v));
  }
}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& def) const {
  const auto it = values_.find(LookupKey(section, key));
  return it == values_.end() ? def : it->second;
}

}  // namespace vcl
