// TIniFile: INI files with the Windows profile rules. Every call reads the
// file anew and every write rewrites it, so two objects on one file agree.
//
// Rules: section and key names compared without regard to A-Z case; a value
// is the text after the first "=", with surrounding blanks and one pair of
// enclosing quotes removed, at most 2047 characters; a key present with an
// empty value gives the empty text, a missing file, section or key the
// default. A write creates a missing file, replaces the key's value in place
// and keeps every other line as it was.
#pragma once

#include <string>
#include <vector>

namespace vcl {

class TIniFile {
 public:
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
  virtual ~TIniFile() = default;

  const std::string& FileName() const { return fileName_; }

  // The value, or def when the file, section or key is missing. Never throws.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;

  // Sets the value. Throws EWriteError naming the file when it cannot be
  // written; the file on disk is then unchanged.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

  // Longest value returned, as the profile functions' 2048-byte buffer.
  static constexpr size_t kMaxValue = 2047;
  // Files larger than this are treated as unreadable.
  static constexpr size_t kMaxFileSize = 16 * 1024 * 1024;

 private:
  std::string fileName_;
};

}  // namespace vcl
