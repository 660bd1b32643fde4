// Helpers of the zip library's tests: small file trees, the real peers
// (python3 zipfile, unzip, 7z, zip) run as commands, and an archive's
// entries read back through python3's zipfile.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Runs a shell command; its exit status (-1 when it could not run). Output
// (stdout and stderr) goes to *output when given.
int RunCommand(const std::string& command, std::string* output = nullptr);

// text in single quotes for the shell.
std::string Quoted(const std::string& text);

// Runs a python3 program with args; its exit status.
int RunPython(const std::string& program, const std::vector<std::string>& args = {},
              std::string* output = nullptr);

// Writes each (relative path, bytes) below root, folders made as needed.
void MakeTree(const std::string& root,
              const std::vector<std::pair<std::string, std::string>>& files);

// Every path below root, relative, folders ending in "/"; empty when root
// does not exist.
std::set<std::string> Tree(const std::string& root);

// One entry as python3's zipfile reads it; data stays empty for folders and
// encrypted entries.
struct ZipItem {
  std::string name;
  uint64_t size = 0;
  int method = 0;  // 0 stored, 8 deflated, 99 WinZip AES
  int flags = 0;   // general purpose bits
  std::string data;
};

// The entries of archive in their order; empty when python3 cannot read it.
std::vector<ZipItem> ReadZip(const std::string& archive);
std::vector<std::string> EntryNames(const std::string& archive);

// Calls TwkZip to pack pattern (recursive) into archive; the write's result.
int Pack(const std::string& archive, const std::string& pattern);

// Opens archive through TwkZip (expecting Zip_OpenZip's 0), sets password
// and extracts into folder; Zip_Unzip's result. The password stays set.
int Extract(const std::string& archive, const std::string& folder,
            const std::string& password = "");

// Makes folder the current folder until destroyed, then goes back.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& folder);
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::string previous_;
};

// Runs body in a child process, so library state it sets (AES, a lowered
// file size limit, another user) ends with it; the child's failures fail
// the calling test.
void InChild(const std::function<void()>& body);
