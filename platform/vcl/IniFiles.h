// TIniFile: INI files with the Windows profile rules. Every call reads the
// file anew and every write rewrites it, so two objects on one file agree.
//
// Rules: lines end at CR LF, CR or LF; section and key names compared
// without regard to A-Z case; a value is the text after the first "=", with
// surrounding blanks (space, tab, vertical tab, form feed, ^Z) and one pair
// of enclosing quotes removed, at most 2047 characters; a key present with
// an empty value gives the empty text, a missing file, section or key the
// default. A file that starts with a UTF-16 byte-order mark (little or big
// endian) is UTF-16; any other is 8-bit text, UTF-8 when it is valid UTF-8,
// else code page 1252. Values are returned as UTF-8. A write creates a
// missing file, replaces the key's value in place and keeps every other line
// as it was, in the file's encoding, byte-order mark and line ends. Names
// and values are given as UTF-8 and stored in the file's encoding; a code
// page 1252 file whose new text has a character that code page lacks (or
// whose bytes would then read as UTF-8) is rewritten whole as UTF-8, every
// line with the text it had.
#pragma once

#include <string>
#include <unordered_map>

namespace vcl {

class TIniFile {
 public:
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
  virtual ~TIniFile() = default;

  const std::string& FileName() const { return fileName_; }

  // The value, or def when the file, section or key is missing. Never throws.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;

  // Sets the value. A symbolic link is followed: the file it points to is
  // rewritten and the link stays. Throws EWriteError naming the file when it
  // cannot be written, also when it is read-only (owner write bit cleared)
  // or not a regular file; the file on disk is then unchanged.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

  // Longest value returned, in characters, as the profile functions' buffer
  // of 2048.
  static constexpr size_t kMaxValue = 2047;
  // Files larger than this are treated as unreadable.
  static constexpr size_t kMaxFileSize = 16 * 1024 * 1024;

 private:
  std::string fileName_;
};

// TMemIniFile: the file read once, when the object is made; every
// ReadString is then answered from memory with the rules above. Later
// changes to the file are not seen. For files read key by key, such as the
// language file.
class TMemIniFile {
 public:
  // Reads the file; a missing, unreadable or too large file reads as empty.
  explicit TMemIniFile(const std::string& fileName);

  // The value, or def when the file, section or key is missing. Never throws.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;

 private:
  // The first value of every section and key, under LookupKey(section, key).
  std::unordered_map<std::string, std::string> values_;
};

}  // namespace vcl
