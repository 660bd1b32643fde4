#include "platform/vcl/IniFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/vcl/SysUtils.h"
#include "platform/win/CodePage.h"

namespace vcl {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && (IsBlank(s[e - 1]) || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Reads the whole file; false when missing, unreadable or too large.
bool ReadAll(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0 || static_cast<size_t>(size) > TIniFile::kMaxFileSize) return false;
  in.seekg(0);
  out.resize(static_cast<size_t>(size));
  in.read(out.data(), size);
  return static_cast<bool>(in) || in.eof();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));  // keeps a trailing "\r"
    start = nl + 1;
  }
  return lines;
}

// Section name of a line "[name]", or false.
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

std::string CleanValue(std::string value) {
  value = Trim(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  if (value.size() > TIniFile::kMaxValue) value.resize(TIniFile::kMaxValue);
  return value;
}

}  // namespace

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  std::string bytes;
  if (!ReadAll(fileName_, bytes)) return def;
  const std::string text = win::DecodeText(bytes);
  bool inSection = false;
  for (const std::string& line : SplitLines(text)) {
    std::string name, k, v;
    if (SectionOf(line, name)) {
      inSection = EqualNoCase(name, section);
      continue;
    }
    if (inSection && KeyOf(line, k, v) && EqualNoCase(k, key)) return CleanValue(v);
  }
  return def;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  std::string bytes;
  struct stat st {};
  const bool exists = ::stat(fileName_.c_str(), &st) == 0;
  if (exists && !ReadAll(fileName_, bytes))
    throw EWriteError("Fehler beim Schreiben von " + fileName_);
  // Other lines stay byte for byte as they were, whatever their encoding;
  // a byte-order mark stays in front of them.
  const std::string kBom = "\xEF\xBB\xBF";
  const bool bom = bytes.compare(0, 3, kBom) == 0;
  const std::string text = bom ? bytes.substr(3) : bytes;
  const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::vector<std::string> lines = SplitLines(text);

  int sectionLine = -1, lastInSection = -1, keyLine = -1;
  bool inSection = false;
  for (size_t i = 0; i < lines.size() && keyLine < 0; ++i) {
    std::string name, k, v;
    if (SectionOf(lines[i], name)) {
      inSection = EqualNoCase(name, section);
      if (inSection && sectionLine < 0) {
        sectionLine = static_cast<int>(i);
        lastInSection = static_cast<int>(i);
      }
      continue;
    }
    if (!inSection) continue;
    if (!Trim(lines[i]).empty()) lastInSection = static_cast<int>(i);
    if (KeyOf(lines[i], k, v) && EqualNoCase(k, key)) keyLine = static_cast<int>(i);
  }
  const std::string cr = eol == "\r\n" ? "\r" : "";
  if (keyLine >= 0) {
    std::string k, v;
    KeyOf(lines[keyLine], k, v);
    lines[keyLine] = k + "=" + value + cr;
  } else if (sectionLine >= 0) {
    lines.insert(lines.begin() + lastInSection + 1, key + "=" + value + cr);
  } else {
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back(cr);
    lines.push_back("[" + section + "]" + cr);
    lines.push_back(key + "=" + value + cr);
  }
  std::string out = bom ? kBom : std::string();
  for (const std::string& l : lines) out += l + "\n";

  // Write beside the file and rename over it, so a full disk never leaves a
  // half-written settings file behind.
  const std::string tmp = fileName_ + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                  exists ? (st.st_mode & 07777) : 0644);
  bool ok = fd >= 0;
  size_t done = 0;
  while (ok && done < out.size()) {
    ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), fileName_.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(tmp.c_str());
    throw EWriteError("Fehler beim Schreiben von " + fileName_);
  }
}

}  // namespace vcl
