/*
 * Implements the test helpers: shell commands through popen with stderr merged into stdout,
 * python3 programs passed inline with every argument single-quoted, file trees written and listed,
 * and archives read back by a python3 zipfile program whose hex output is parsed here. Pack and
 * Extract call the library's global functions in a fixed order: Zip_NewZip, Zip_AppendFiles,
 * Zip_WriteZipAndClose for writing, and Zip_OpenZip, Zip_SetPassword, Zip_Unzip for reading.
 * InChild forks, so any library state set in the body ends with the child process.
 */
#include "tests/zip/ZipFixtures.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/support/TempDir.h"
#include "zip/TwkZip.h"

int RunCommand(const std::string& command, std::string* output) {
  // Appending 2>&1 sends stderr into the same pipe, so *output holds both streams in the order
  // they were written.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  const int status = pclose(pipe);
  if (output) *output = text;
  // A command killed by a signal also gives -1, the same value as one that could not be started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // Each quote closes the string, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

int RunPython(const std::string& program, const std::vector<std::string>& args,
              std::string* output) {
  std::string command = "/usr/bin/python3 -c " + Quoted(program);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  return RunCommand(command, output);
}

void MakeTree(const std::string& root,
              const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [relative, bytes] : files) WriteFileBytes(root + "/" + relative, bytes);
}

std::set<std::string> Tree(const std::string& root) {
  namespace fs = std::filesystem;
  std::set<std::string> paths;
  if (!fs::exists(root)) return paths;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string relative = fs::relative(e.path(), root);
    paths.insert(e.is_directory() && !e.is_symlink() ? relative + "/" : relative);
  }
  return paths;
}

namespace {
std::string FromHex(const std::string& hex) {
  std::string bytes;
  // Two digits per byte, so "6162" gives "ab"; a trailing odd digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}
}  // namespace

std::vector<ZipItem> ReadZip(const std::string& archive) {
  // Names and data are printed as hex, so spaces or newlines in them cannot break the
  // whitespace-split parsing below; empty data prints as "-", so every line keeps five fields.
  static const char* kProgram = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    data = b'' if (i.flag_bits & 1) or i.is_dir() else z.read(i)
    print(i.filename.encode().hex(), i.file_size, i.compress_type, i.flag_bits, data.hex() or '-')
)";
  std::string output;
  std::vector<ZipItem> items;
  if (RunPython(kProgram, {archive}, &output) != 0) return items;
  std::istringstream lines(output);
  std::string name, data;
  ZipItem item;
  // The first line that fails to parse ends the loop, and the items read up to that point are
  // returned.
  while (lines >> name >> item.size >> item.method >> item.flags >> data) {
    item.name = FromHex(name);
    item.data = data == "-" ? "" : FromHex(data);
    items.push_back(item);
  }
  return items;
}

std::vector<std::string> EntryNames(const std::string& archive) {
  std::vector<std::string> names;
  for (const ZipItem& item : ReadZip(archive)) names.push_back(item.name);
  return names;
}

int Pack(const std::string& archive, const std::string& pattern) {
  Zip_NewZip(archive.c_str(), "x");
  Zip_AppendFiles(pattern.c_str(), true);
  return Zip_WriteZipAndClose();
}

int Extract(const std::string& archive, const std::string& folder, const std::string& password) {
  EXPECT_EQ(Zip_OpenZip(archive.c_str()), 0);
  Zip_SetPassword(password.c_str());
  return Zip_Unzip(folder.c_str());
}

CurrentFolder::CurrentFolder(const std::string& folder)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

CurrentFolder::~CurrentFolder() { std::filesystem::current_path(previous_); }

void InChild(const std::function<void()>& body) {
  // Flushing first keeps output that is still buffered from being printed twice, once by each
  // process.
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's failed assertions are printed as they happen.
    body();
    std::fflush(nullptr);
    // _exit skips exit handlers and static destructors; the buffers were already flushed just
    // above.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child process failed";
}
