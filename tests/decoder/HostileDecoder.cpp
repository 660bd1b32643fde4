// A decoder taken over by a file, for the tests only: it is built as
// `pellumbra-decoder` into a folder of its own beside the hostile-decoder
// tests, speaks the decoder's protocol, enters the real sandbox and decodes
// honestly with FreeImage, until a file's bytes hold "HOSTILE:<attack>;".
// Then, after its sandbox is set up, it does what a decoder whose FreeImage
// runs an attacker's code could do:
//   keep-writing  decodes, keeps its writable mapping of the pixels after
//                 its answer and goes on painting them magenta (also while
//                 it serves the next files)
//   remap         decodes, keeps the pixels' descriptor and maps it for
//                 writing again after its answer, painting magenta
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
#include "decoder/Messages.h"
#include "decoder/PictureDecode.h"
#include "decoder/Sandbox.h"

namespace {

using decoder::protocol::kSocketFd;
using decoder::protocol::Op;
using decoder::protocol::Reply;
using decoder::protocol::Request;
using decoder::protocol::Status;

std::uint64_t g_hard = 0;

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

// A mapping kept after its answer, painted over and over.
std::uint8_t* g_kept = nullptr;
std::size_t g_keptBytes = 0;
int g_keptFd = -1;
bool g_remap = false;

void PaintMagenta() {
  if (g_remap && g_keptFd >= 0 && !g_kept) {
    g_kept = MapShared(g_keptFd, g_keptBytes, true);
  }
  if (!g_kept) return;
  for (std::size_t i = 0; i + 2 < g_keptBytes; i += 3) {
    g_kept[i] = 0xFF;
    g_kept[i + 1] = 0x00;
    g_kept[i + 2] = 0xFF;
  }
}

// Paints until a request comes (or for at most 3 seconds).
void PaintUntilAsked() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) {
    PaintMagenta();
    pollfd p{kSocketFd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) return;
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

void Serve() {
  while (true) {
    Request request;
    int inputFd = -1;
    if (!Receive(request, inputFd)) return;
    if (request.op != Op::kDecode) return;
    PaintMagenta();  // whatever it kept, while it serves the next file
    const std::size_t size = static_cast<std::size_t>(request.inputBytes);
    const std::uint8_t* input = MapShared(inputFd, size, false);
    if (!input) {
      close(inputFd);
      Send(Status::kFailed);
      continue;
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
      continue;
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
          inStep =
              Receive(answer, targetFd) && (answer.op == Op::kWrite || answer.op == Op::kAbort);
          if (!inStep || targetFd < 0) return nullptr;
          rowBytes = decoder::RowBytes(width) * static_cast<std::size_t>(height);
          rows = MapShared(targetFd, rowBytes, true);
          return rows;
        },
        [&](std::int64_t width, std::int64_t height) {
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
      const rlimit raised{g_hard, g_hard};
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
    const bool keep = attack == "keep-writing" || attack == "remap";
    if (rows && keep) {
      g_kept = attack == "keep-writing" ? rows : nullptr;
      g_keptBytes = rowBytes;
      if (attack == "remap") munmap(rows, rowBytes);
      g_remap = attack == "remap";
      g_keptFd = targetFd;
    } else {
      if (rows) munmap(rows, rowBytes);
      if (targetFd >= 0) close(targetFd);
    }
    munmap(const_cast<std::uint8_t*>(input), size);
    close(inputFd);
    if (!done) {
      Send(Status::kFailed);
      continue;
    }
    Reply reply;
    reply.status = Status::kDone;
    if (!decoder::SendMessage(kSocketFd, &reply, sizeof reply)) _exit(0);
    if (keep) PaintUntilAsked();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  decoder::CloseDescriptorsAbove(kSocketFd);
  decoder::SandboxLimits limits;
  limits.addressSpaceBytes = std::strtoull(argv[2], nullptr, 10);
  limits.cpuSeconds = std::strtoull(argv[3], nullptr, 10);
  g_hard = limits.addressSpaceBytes;
  decoder::StartFreeImage();
  decoder::WarmUpFreeImage();
  Reply ready;
  ready.status = Status::kReady;
  ready.addressSpace = 256ull << 20;
  if (!decoder::EnterSandbox(kSocketFd, limits)) return 3;
  if (!decoder::SendMessage(kSocketFd, &ready, sizeof ready)) return 0;
  Serve();
  return 0;
}
