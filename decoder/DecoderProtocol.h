// The messages between the window process and its decoder process. They
// travel over a SOCK_SEQPACKET socket pair, one fixed-size record per
// message; memory descriptors ride along as SCM_RIGHTS.
//
// Once, when the decoder has entered its sandbox and before it reads any
// request:
//   decoder -> window   Reply{kReady, addressSpace}
// One decode:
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
//   decoder -> window   Reply{kDone, profileBytes} or Reply{kFailed}; after
//                       kDone the picture's colour profile follows in
//                       profileBytes bytes (0 for none, at most
//                       kMaxProfileBytes), one record per kProfileChunk
//                       bytes or fewer. The decoder holds no mapping of the
//                       target by then: the window seals it against writes
//                       and fails the file when that is refused.
// Any other reply, or one out of this order, fails the file and ends the
// decoder. The window sets the decoder's address-space limit for each step.
// kProbe asks the decoder to try what its sandbox must forbid and to report
// the errno of every attempt; kProbeCall makes it call system call number
// `format` with all arguments 0 and report its errno in probe[0] (both for
// the tests).
#pragma once

#include <cstdint>

namespace decoder::protocol {

// The decoder's end of the socket pair, its only descriptor besides
// /dev/null on 0, 1 and 2.
constexpr int kSocketFd = 3;

constexpr std::uint32_t kMagic = 0x50454C44;  // "PELD"

enum class Op : std::uint32_t {
  kDecode = 1,
  kContinue = 2,
  kWrite = 3,
  kAbort = 4,
  kProbe = 5,
  kProbeCall = 6,
};

struct Request {
  std::uint32_t magic = kMagic;
  Op op = Op::kDecode;
  std::int32_t format = -1;
  std::uint32_t reserved = 0;
  std::uint64_t inputBytes = 0;
  std::int64_t maxPixels = 0;
};

enum class Status : std::uint32_t {
  kHeader = 1,
  kSize = 2,
  kDone = 3,
  kFailed = 4,
  kProbed = 5,
  kReady = 6,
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

// The largest colour profile the decoder hands back; larger ones are
// dropped.
constexpr std::uint32_t kMaxProfileBytes = 1u << 20;
// The profile travels in records of at most this many bytes, well within a
// socket's send buffer.
constexpr std::uint32_t kProfileChunk = 64u << 10;

struct Reply {
  std::uint32_t magic = kMagic;
  Status status = Status::kFailed;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // CPU time the decoder process has used so far, in milliseconds.
  std::int64_t cpuMillis = 0;
  // kDone: bytes of the colour profile records that follow.
  std::uint32_t profileBytes = 0;
  std::uint32_t reserved = 0;
  // kReady: the decoder's address space in use, in bytes.
  std::uint64_t addressSpace = 0;
  // kProbed: errno of every attempt, 0 where it succeeded.
  std::int32_t probe[kProbeCount] = {};
};

}  // namespace decoder::protocol
