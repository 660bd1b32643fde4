#include "platform/ole/UriList.h"

#include <unistd.h>

#include <cctype>
#include <climits>

namespace ole {

namespace {

// Bytes kept as they are in a URL; FileUriList percent-encodes every other byte.
bool KeptInUri(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsLocalHost(const std::string& host) {
  if (host.empty() || Lower(host) == "localhost") return true;
  // Zero-filled, and gethostname gets one byte less, so the name stays terminated even when it is
  // cut short.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return false;
  return Lower(host) == Lower(name);
}

// The path bytes of one file URL; false when it is not a local file URL.
bool LocalPathOf(const std::string& url, std::string* path) {
  if (url.size() < 5 || Lower(url.substr(0, 5)) != "file:") return false;
  std::string rest = url.substr(5);
  // An authority must name this machine (empty, localhost or the host name); it is dropped,
  // leaving the path's leading slash.
  if (rest.compare(0, 2, "//") == 0) {
    const std::size_t slash = rest.find('/', 2);
    if (slash == std::string::npos) return false;
    if (!IsLocalHost(rest.substr(2, slash - 2))) return false;
    rest.erase(0, slash);
  }
  if (rest.empty() || rest[0] != '/') return false;
  // Query and fragment go before decoding, so an encoded %3F stays in the path.
  rest = rest.substr(0, rest.find_first_of("?#"));
  path->clear();
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path->push_back(rest[i]);
      continue;
    }
    // A '%' needs two hex digits; a short or bad escape rejects the URL, as does %00, since a 0
    // would end the path in a dropped-file list. %2F gives 2*16+15 = 47, '/'.
    const int high = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(rest[i + 2]) : -1;
    if (low < 0 || (high == 0 && low == 0)) return false;
    path->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

}  // namespace

std::string FileUriList(const std::vector<std::string>& paths) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string list;
  for (const std::string& path : paths) {
    list += "file://";
    for (unsigned char c : path) {
      if (KeptInUri(c)) {
        list += static_cast<char>(c);
      } else {
        list += '%';
        list += kHex[c >> 4];
        list += kHex[c & 0x0F];
      }
    }
    list += "\r\n";
  }
  return list;
}

bool LocalPathsOfUriList(const std::string& uriList, std::vector<std::string>* paths) {
  paths->clear();
  std::size_t start = 0;
  while (start < uriList.size()) {
    std::size_t end = uriList.find('\n', start);
    if (end == std::string::npos) end = uriList.size();
    std::string line = uriList.substr(start, end - start);
    start = end + 1;
    // Trims the CR of CRLF lines and trailing blanks; blank lines and '#' comment lines are
    // skipped.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::string path;
    if (!LocalPathOf(line.substr(first), &path)) {
      paths->clear();
      return false;
    }
    paths->push_back(std::move(path));
  }
  // A list of only blanks and comments also gives false.
  return !paths->empty();
}

}  // namespace ole
