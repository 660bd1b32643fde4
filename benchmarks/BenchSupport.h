// Timing, memory and process helpers the benchmarks share.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A line of /proc/self/status ("VmHWM:", "VmRSS:") in MB.
inline double StatusMb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::char_traits<char>::length(key);
  while (std::getline(status, line)) {
    if (line.compare(0, length, key) == 0) return std::atof(line.c_str() + length) / 1024.0;
  }
  return 0;
}

// Peak resident set size of this process in MB (VmHWM).
inline double PeakRssMb() { return StatusMb("VmHWM:"); }

// Resident set size of this process now, in MB (VmRSS).
inline double RssMb() { return StatusMb("VmRSS:"); }

// Runs args (looked up on the PATH) and waits for it, its standard output
// into output (when set), its standard error to /dev/null, its wall-clock
// milliseconds into ms (when set); false when it could not run or failed.
inline bool Spawn(const std::vector<std::string>& args, std::string* output, double* ms) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1 /*O_WRONLY*/, 0);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    return false;
  }
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
    if (output) output->append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (ms) *ms = MsSince(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether program is an executable file in a folder of the PATH.
inline bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream paths(path);
  std::string dir;
  while (std::getline(paths, dir, ':')) {
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace bench
