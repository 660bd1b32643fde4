// The archive object behind the TwkZip exports: a target path, the entries
// recorded for the next write (name and source path; no contents are read
// until the write), a password and the AES switch, and the archive opened
// by OpenZip for extraction. Writes are built on libzip; extraction reads
// the archive itself. Functions report by their
// results; exceptions from the standard library (allocation) may pass and
// are stopped at the exports.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "zip/SourceFiles.h"

typedef struct zip zip_t;

namespace twkzip {

struct Entry {
  std::string name;  // UTF-8, "/" between parts, a folder's ending in "/"
  // The file or folder: root, a real folder path, and the path below it
  // (of any length; reached part by part, see SourceFiles.h).
  std::string root;
  std::string relative;
  bool folder = false;
  mode_t mode = 0;  // a folder's permission bits, taken when it is recorded
  time_t mtime = 0;
  std::string base = {};  // the name before any number was put in
};

class ZipArchive {
 public:
  ZipArchive();
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Drops entries and any opened archive; path becomes the target.
  void NewZip(const std::string& path);
  // Drops entries, makes path the target and reads its entries.
  void OpenZip(const std::string& path);
  void SetPassword(const std::string& password) { password_ = password; }
  void SetAes(bool on) { aes_ = on; }

  void AppendFiles(const std::string& pattern, bool recurse);
  bool AppendOneFileOrDir(const std::string& path, bool keepPath);

  // 1 written with every recorded file in, 0 otherwise (see TwkZip.h).
  int WriteZipAndClose();
  // Why the last WriteZipAndClose gave 0: the system's error number, or 0
  // when none is known (a file left out, a file that kept changing).
  int LastError() const { return lastError_; }
  // Number of files extracted, or -1 (see TwkZip.h).
  int Unzip(const std::string& folder);

 private:
  std::string Record(Entry entry);
  void Walk(Descriptor folder, int depth, const std::string& relative,
            const std::string& entryFolder, const std::string& namePattern, bool recurse,
            const std::string& root);
  void NoteFailure(int error);
  bool IsArchiveFile(const std::string& folder, const std::string& name) const;
  bool StatSource(const Entry& e, struct stat* st, bool* gone) const;
  bool AddEntries(zip_t* za, bool* allIn, std::map<uint64_t, const Entry*>* files,
                  std::vector<uint64_t>* troubled) const;
  bool Reload(zip_t* za, const std::map<uint64_t, const Entry*>& files,
              std::vector<uint64_t>* troubled, int* deleted) const;

  std::string target_;        // absolute
  std::string targetFolder_;  // real path of the target's folder, when it exists
  std::string targetName_;
  std::vector<Entry> entries_;
  std::map<std::string, size_t> byName_;
  // A file met while recording could not be recorded for a reason other
  // than lack of access or its vanishing meanwhile: the next write reports 0.
  bool recordFailed_ = false;
  int lastError_ = 0;
  std::string password_;
  bool aes_ = false;
  Descriptor openedFile_;      // the archive opened by OpenZip, for extraction
  bool openedTarget_ = false;  // the target was opened: a write keeps its entries
};

}  // namespace twkzip
