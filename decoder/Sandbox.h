// A decoder's confinement, set up in the fresh process the launcher forks
// for one file, before that file is read: only its own descriptors,
// resource limits, no new privileges and a seccomp filter.
#pragma once

#include <cstdint>

namespace decoder {

struct SandboxLimits {
  std::uint64_t addressSpaceBytes = 0;  // RLIMIT_AS
  std::uint64_t cpuSeconds = 0;         // RLIMIT_CPU
  // RLIMIT_NOFILE: the standard three, the socket, the file's bytes and the
  // target pixels, with room to spare for a descriptor in flight.
  std::uint64_t descriptors = 8;
};

// Closes every descriptor above keepFd; false when that fails.
bool CloseDescriptorsAbove(int keepFd);

// Closes every descriptor above keepFd (again: setting up the libraries may
// have opened some), applies the limits (no core files; no file may
// grow: SIGXFSZ is ignored, so such a write fails with EFBIG), dies with its
// parent, sets no-new-privileges and installs the seccomp filter. Returns
// false when any step fails; the process must not read a file then.
bool EnterSandbox(int keepFd, const SandboxLimits& limits);

}  // namespace decoder
