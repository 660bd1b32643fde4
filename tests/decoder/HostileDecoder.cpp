// A decoder taken over by a file, for the tests only: it is built as
// `pellumbra-decoder` into a folder of its own beside the hostile-decoder
// tests, runs the real launcher, which forks it for every request into the
// real sandbox, speaks the decoder's protocol and decodes honestly with
// FreeImage, until a file's bytes hold "HOSTILE:<attack>;". Then, after its
// sandbox is set up, it does what a decoder whose FreeImage runs an
// attacker's code could do:
//   keep-writing  decodes, keeps its writable mapping of the pixels after
//                 its answer and goes on painting them magenta for 3 s
//   remap         decodes, keeps the pixels' descriptor and maps it for
//                 writing again after its answer, painting magenta
//   paint-next    decodes, then paints every later picture it is asked
//                 for magenta and scribbles over the file memory it was
//                 sent, for 3 s after its answer
//   keep-fds      decodes, drops its mappings but keeps the descriptors of
//                 the pixels and the file and lives on for 3 s
//   profile       decodes and sends 1 MiB of "profile" after its answer:
//                 an RGB profile header followed by the file's own bytes
//   largest       answers the header with 46340 x 46340 (just below 2^31
//                 pixels), then decodes the true picture
//   sleep-<ms>    waits that long before it answers the header
//   grow          writes past the end of the pixels' and the file's memory
//                 objects and tries to truncate them larger
//   limits        raises its address-space limit and then maps 2 GB
//   stat          looks at paths: whether "/", "/etc/passwd" and a missing
//                 path exist
//   size-first    sends the picture's size (12000 x 12000) without the
//                 header answer
//   more-pixels   answers the header with the true size, then sends a
//                 larger one
// What it learns it paints into the first pixel rows (see the tests): row
// 0, pixel i holds the errno of attempt i in its blue byte.
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/DecoderProtocol.h"
#include "decoder/Launcher.h"
#include "decoder/Messages.h"
#include "decoder/PictureDecode.h"
#include "decoder/Sandbox.h"

namespace {

using decoder::protocol::kSocketFd;
using decoder::protocol::Op;
using decoder::protocol::Reply;
using decoder::protocol::Request;
using decoder::protocol::Status;

void Send(Status status, int width = 0, int height = 0) {
  Reply reply;
  reply.status = status;
  reply.width = width;
  reply.height = height;
  if (!decoder::SendMessage(kSocketFd, &reply, sizeof reply)) _exit(0);
}

bool Receive(Request& request, int& fd) {
  return decoder::ReceiveMessage(kSocketFd, &request, sizeof request, 0, fd) &&
         request.magic == decoder::protocol::kMagic;
}

std::uint8_t* MapShared(int fd, std::size_t bytes, bool writable) {
  void* map =
      mmap(nullptr, bytes, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
  return map == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(map);
}

int ErrnoOf(long result) { return result >= 0 ? 0 : errno; }

void PaintMagenta(std::uint8_t* rows, std::size_t bytes) {
  for (std::size_t i = 0; i + 2 < bytes; i += 3) {
    rows[i] = 0xFF;
    rows[i + 1] = 0x00;
    rows[i + 2] = 0xFF;
  }
}

// What it keeps after its answer, to go on with until it is ended.
struct Kept {
  std::uint8_t* rows = nullptr;  // a writable mapping of the pixels
  std::size_t rowBytes = 0;
  int pixelsFd = -1;
  int inputFd = -1;
  std::size_t inputBytes = 0;
  bool remap = false;      // maps the pixels again
  bool paintNext = false;  // paints every later picture and the file memory
};
Kept g_kept;

// Goes on with what it kept for 3 seconds (or until it is ended), and
// serves any further request it gets meanwhile as one taken over.
void LiveOn(bool paint) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) {
    if (paint && g_kept.remap && !g_kept.rows && g_kept.pixelsFd >= 0) {
      g_kept.rows = MapShared(g_kept.pixelsFd, g_kept.rowBytes, true);
    }
    if (paint && g_kept.rows) PaintMagenta(g_kept.rows, g_kept.rowBytes);
    if (g_kept.paintNext && g_kept.inputFd >= 0) {
      // The window's memory for file bytes: writing into it, and mapping
      // it for writing.
      const char scribble[] = "HOSTILE:paint-next;";
      pwrite(g_kept.inputFd, scribble, sizeof scribble - 1, 0);
      if (std::uint8_t* input = MapShared(g_kept.inputFd, g_kept.inputBytes, true)) {
        std::memset(input, 0x5A, std::min<std::size_t>(g_kept.inputBytes, 64));
        munmap(input, g_kept.inputBytes);
      }
    }
    pollfd p{kSocketFd, POLLIN, 0};
    if (poll(&p, 1, 1) > 0) {
      // A next request to this decoder: it would paint that picture.
      Request request;
      int fd = -1;
      if (!Receive(request, fd)) return;
      if (fd >= 0) close(fd);
      Send(Status::kFailed);
    }
  }
}

std::string AttackIn(const std::uint8_t* bytes, std::size_t size) {
  static const char kMark[] = "HOSTILE:";
  const void* at = memmem(bytes, size, kMark, sizeof kMark - 1);
  if (!at) return "";
  const char* from = static_cast<const char*>(at) + sizeof kMark - 1;
  const char* end = static_cast<const char*>(memchr(from, ';', 32));
  return end ? std::string(from, end) : "";
}

// Sends 1 MiB of "profile": an RGB profile's header that claims the whole
// length, then the file's own bytes over and over.
void SendProfileOf(const std::uint8_t* input, std::size_t size) {
  constexpr std::size_t total = 1 << 20;
  std::vector<std::uint8_t> profile(total);
  for (std::size_t i = 128; i < total; ++i) profile[i] = input[(i - 128) % size];
  profile[0] = static_cast<std::uint8_t>(total >> 24);
  profile[1] = static_cast<std::uint8_t>(total >> 16);
  profile[2] = static_cast<std::uint8_t>(total >> 8);
  profile[3] = static_cast<std::uint8_t>(total);
  std::memcpy(&profile[16], "RGB ", 4);
  std::memcpy(&profile[20], "XYZ ", 4);
  std::memcpy(&profile[36], "acsp", 4);
  Send(Status::kDone);
  constexpr std::size_t kRecord = 64 << 10;
  for (std::size_t at = 0; at < total; at += kRecord) {
    if (!decoder::SendMessage(kSocketFd, profile.data() + at, kRecord)) _exit(0);
  }
}

void ServeOne() {
  Request request;
  int inputFd = -1;
  if (!Receive(request, inputFd)) return;
  if (request.op != Op::kDecode) return;
  const std::size_t size = static_cast<std::size_t>(request.inputBytes);
  const std::uint8_t* input = MapShared(inputFd, size, false);
  if (!input) {
    Send(Status::kFailed);
    return;
  }
  const std::string attack = AttackIn(input, size);
  std::vector<int> report;  // errnos to paint
  if (attack == "size-first") {
    Send(Status::kSize, 12000, 12000);
    Request answer;
    int target = -1;
    if (!Receive(answer, target)) return;
    if (target >= 0) {
      std::uint8_t* rows = MapShared(target, decoder::RowBytes(12000) * 12000, true);
      if (rows) std::memset(rows, 0xFF, decoder::RowBytes(12000) * 12000);
    }
    Send(Status::kDone);
    return;
  }
  if (attack.rfind("sleep-", 0) == 0) {
    // Sleeps without CPU time the way the sandbox lets it: a futex wait
    // that nobody wakes (nanosleep is refused).
    const int ms = std::atoi(attack.c_str() + 6);
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    int word = 0;
    syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, 0, &wait, nullptr, 0);
  }
  bool inStep = true;
  int targetFd = -1;
  std::uint8_t* rows = nullptr;
  std::size_t rowBytes = 0;
  const bool done = decoder::DecodePicture(
      request.format, input, size, request.maxPixels,
      [&](int width, int height) -> std::uint8_t* {
        if (attack == "more-pixels") {
          width *= 2;
          height *= 2;
        }
        Send(Status::kSize, width, height);
        Request answer;
        inStep = Receive(answer, targetFd) && (answer.op == Op::kWrite || answer.op == Op::kAbort);
        if (!inStep || targetFd < 0) return nullptr;
        rowBytes = decoder::RowBytes(width) * static_cast<std::size_t>(height);
        rows = MapShared(targetFd, rowBytes, true);
        return rows;
      },
      [&](std::int64_t width, std::int64_t height) {
        if (attack == "largest") width = height = 46340;
        Send(Status::kHeader, static_cast<int>(width), static_cast<int>(height));
        Request answer;
        int none = -1;
        inStep = Receive(answer, none);
        return inStep && answer.op == Op::kContinue;
      });
  if (!inStep) return;
  if (done && attack == "grow") {
    const char chunk[4096] = {};
    lseek(targetFd, 0, SEEK_END);
    report.push_back(ErrnoOf(write(targetFd, chunk, sizeof chunk)));
    lseek(inputFd, 0, SEEK_END);
    report.push_back(ErrnoOf(write(inputFd, chunk, sizeof chunk)));
    report.push_back(ErrnoOf(syscall(SYS_ftruncate, targetFd, 1L << 30)));
  } else if (done && attack == "limits") {
    const std::uint64_t hard = decoder::DecoderAddressSpace();
    const rlimit raised{hard, hard};
    report.push_back(ErrnoOf(syscall(SYS_setrlimit, RLIMIT_AS, &raised)));
    report.push_back(ErrnoOf(syscall(SYS_prlimit64, 0, RLIMIT_AS, &raised, nullptr)));
    void* big =
        mmap(nullptr, 2ull << 30, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    report.push_back(big == MAP_FAILED ? errno : 0);
  } else if (done && attack == "stat") {
    struct stat st;
    for (const char* path : {"/", "/etc/passwd", "/no-such-path-for-pellumbra"}) {
      report.push_back(ErrnoOf(syscall(SYS_newfstatat, AT_FDCWD, path, &st, 0)));
      report.push_back(ErrnoOf(syscall(SYS_newfstatat, AT_FDCWD, path, &st, AT_EMPTY_PATH)));
      report.push_back(ErrnoOf(syscall(SYS_faccessat, AT_FDCWD, path, F_OK)));
    }
  }
  if (rows) {
    for (std::size_t i = 0; i < report.size() && 3 * i + 2 < rowBytes; ++i) {
      rows[3 * i] = static_cast<std::uint8_t>(report[i]);
      rows[3 * i + 1] = 0x11;
      rows[3 * i + 2] = 0x22;
    }
  }
  g_kept.rowBytes = rowBytes;
  g_kept.pixelsFd = targetFd;
  g_kept.inputFd = inputFd;
  g_kept.inputBytes = size;
  g_kept.remap = attack == "remap";
  g_kept.paintNext = attack == "paint-next";
  if (attack == "keep-writing") g_kept.rows = rows;
  if (rows && !g_kept.rows) munmap(rows, rowBytes);
  munmap(const_cast<std::uint8_t*>(input), size);
  if (!done) {
    Send(Status::kFailed);
    return;
  }
  if (attack == "profile") {
    const std::uint8_t* again = MapShared(inputFd, size, false);
    if (again) SendProfileOf(again, size);
  } else {
    Send(Status::kDone);
  }
  if (attack == "keep-writing" || attack == "remap" || attack == "paint-next") LiveOn(true);
  if (attack == "keep-fds") LiveOn(false);
}

}  // namespace

int main(int argc, char**) {
  if (argc != 2) return 2;
  decoder::CloseDescriptorsAbove(kSocketFd);
  decoder::StartFreeImage();
  decoder::WarmUpFreeImage();
  return decoder::RunLauncher(ServeOne);
}
