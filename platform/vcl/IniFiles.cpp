#include "platform/vcl/IniFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "platform/vcl/SysUtils.h"
#include "platform/win/CodePage.h"
#include "platform/win/FolderHandle.h"
#include "platform/win/WinFiles.h"

namespace vcl {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && (IsBlank(s[e - 1]) || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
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

// Section and key names without regard to A-Z case, the section's length in
// front so that no two pairs give the same text.
std::string LookupKey(const std::string& section, const std::string& key) {
  return std::to_string(section.size()) + ":" + win::AsciiLower(section) + win::AsciiLower(key);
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
      inSection = win::SameTextAZ(name, section);
      if (inSection && sectionLine < 0) {
        sectionLine = static_cast<int>(i);
        lastInSection = static_cast<int>(i);
      }
      continue;
    }
    if (!inSection) continue;
    if (!Trim(lines[i]).empty()) lastInSection = static_cast<int>(i);
    if (KeyOf(lines[i], k, v) && win::SameTextAZ(k, key)) keyLine = static_cast<int>(i);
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
  // half-written settings file behind. The folder is reached as the path
  // names it, links along the way followed.
  const win::PathParts parts = win::SplitPath(target);
  const win::FolderHandle folder = win::FolderHandle::Open(parts.folder, win::Reach::kFollow);
  win::NewFile file(folder, parts.name);
  file.SetMode(exists ? (st.st_mode & 07777) : 0644);
  if (!file.Write(out.data(), out.size()) || !file.Commit()) throw EWriteError(failed);
}

TMemIniFile::TMemIniFile(const std::string& fileName) {
  std::string bytes;
  if (!ReadAll(fileName, bytes)) return;
  // One byte-order mark is set aside before the encoding is told, as the
  // writer does: in front of text that is not UTF-8 it would otherwise
  // become three characters of the first line and hide its section, and a
  // second one stays part of the first line for both.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  const std::string text = win::IsValidUtf8(bytes) ? bytes : win::Cp1252ToUtf8(bytes);
  std::string section;
  bool inSection = false;  // lines before the first section belong to none
  for (const std::string& line : SplitLines(text)) {
    std::string name, k, v;
    if (SectionOf(line, name)) {
      section = std::move(name);
      inSection = true;
      continue;
    }
    // The first line of a key wins, also over one in a later section of the
    // same name.
    if (inSection && KeyOf(line, k, v)) values_.try_emplace(LookupKey(section, k), CleanValue(v));
  }
}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& def) const {
  const auto it = values_.find(LookupKey(section, key));
  return it == values_.end() ? def : it->second;
}

}  // namespace vcl
