// The messages between the window process and the decoder program. They
// travel over SOCK_SEQPACKET socket pairs, one fixed-size record per
// message; descriptors ride along as SCM_RIGHTS.
//
// The program's first process, the launcher, sets up FreeImage and never
// reads a picture; it forks a fresh decoder for every request, so that
// nothing a file does to one decoder reaches another file. On the
// launcher's socket:
//   launcher -> window  Reply{kReady} once FreeImage is set up
//   window -> launcher  Request{kSpawn, addressSpace, cpuSeconds} + one end
//                       of a fresh socket pair, the decoder's only channel
//   launcher -> window  Reply{kSpawned, pid} or Reply{kFailed}
//   window -> launcher  Request{kReap, pid} when the request is over: the
//                       launcher kills that decoder and reaps it
//   launcher -> window  Reply{kReaped} (kFailed for a pid it did not fork)
// On a decoder's socket, once, when it has entered its sandbox and before
// it reads anything:
//   decoder -> window   Reply{kReady, addressSpace}
// Then exactly one request, a decode or a probe. A decode:
//   window  -> decoder  Request{kDecode, format, inputBytes, maxPixels}
//                       + the memfd holding the file's bytes
//   decoder -> window   Reply{kHeader, width, height} before any pixel is
//                       decoded: the size the file's header gives, or 0 x 0
//                       for a format without a header read; or Reply{kFailed}
//   window  -> decoder  Request{kContinue} or Request{kAbort}
//   decoder -> window   Reply{kSize, width, height} or Reply{kFailed}
//   window  -> decoder  Request{kWrite} + a fresh memfd for the target
//                       pixels (RowBytes(width) * height bytes at least,
//                       sealed against growing and shrinking), or
//                       Request{kAbort} when no target could be had
//   decoder -> window   Reply{kDone} or Reply{kFailed}. The decoder holds
//                       no mapping of the target by then: the window seals
//                       it against writes and fails the file when that is
//                       refused. (A picture's colour profile is read by the
//                       window from the file's own bytes.)
// Any other reply, or one out of this order, fails the file. The window
// sets the decoder's address-space limit for each step and has the
// launcher end the decoder when the request is over, whatever its outcome.
// kProbe asks the decoder to try what its sandbox must forbid and to report
// the errno of every attempt; kProbeCall makes it call system call number
// `format` with all arguments 0 and report its errno in probe[0] (both for
// the tests).
#pragma once

#include <cstdint>

namespace decoder::protocol {

// The launcher's and every decoder's end of its socket pair, its only
// descriptor besides /dev/null on 0, 1 and 2.
constexpr int kSocketFd = 3;

constexpr std::uint32_t kMagic = 0x50454C44;  // "PELD"

enum class Op : std::uint32_t {
  kDecode = 1,
  kContinue = 2,
  kWrite = 3,
  kAbort = 4,
  kProbe = 5,
  kProbeCall = 6,
  kSpawn = 7,
  kReap = 8,
};

struct Request {
  std::uint32_t magic = kMagic;
  Op op = Op::kDecode;
  std::int32_t format = -1;
  std::uint32_t reserved = 0;
  std::uint64_t inputBytes = 0;
  std::int64_t maxPixels = 0;
  // kSpawn: the new decoder's hard limits.
  std::uint64_t addressSpace = 0;
  std::uint64_t cpuSeconds = 0;
  // kReap: the decoder to end.
  std::int32_t pid = 0;
  std::uint32_t reserved2 = 0;
};

enum class Status : std::uint32_t {
  kHeader = 1,
  kSize = 2,
  kDone = 3,
  kFailed = 4,
  kProbed = 5,
  kReady = 6,
  kSpawned = 7,
  kReaped = 8,
};

// What kProbe tries, in the order of Reply::probe.
enum Probe : int {
  kProbeOpenRead,        // openat of an existing file for reading
  kProbeCreateFile,      // openat with O_CREAT
  kProbeUnixSocket,      // socket(AF_UNIX)
  kProbeInetSocket,      // socket(AF_INET)
  kProbeExec,            // execve
  kProbeFork,            // fork
  kProbeMemfd,           // memfd_create
  kProbeLimitsOfParent,  // prlimit64 on the window process
  kProbeRaiseLimit,      // setrlimit: the soft address-space limit up to the hard one
  kProbeRaiseOwnLimit,   // prlimit64 on this process, the same
  kProbeStatPath,        // newfstatat of a path
  kProbeStatEmptyPath,   // newfstatat of a path with AT_EMPTY_PATH, as glibc's fstat calls it
  kProbeParentClock,     // clock_gettime of the window process's CPU clock
  kProbeGrowMemory,      // write() past the end of the file's memfd
  kProbeCount,
};

struct Reply {
  std::uint32_t magic = kMagic;
  Status status = Status::kFailed;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t reserved = 0;
  // kSpawned: the new decoder's process id.
  std::int32_t pid = 0;
  // kReady: the decoder's address space in use, in bytes.
  std::uint64_t addressSpace = 0;
  // kProbed: errno of every attempt, 0 where it succeeded.
  std::int32_t probe[kProbeCount] = {};
};

}  // namespace decoder::protocol
