// pellumbra-decoder --serve
//
// The program's decoder: reads pictures with FreeImage on behalf of the
// window process (DecoderClient starts it) and writes their pixels into
// shared memory. The process started is the launcher (Launcher.h): it sets
// FreeImage up and forks a fresh decoder for every request on descriptor 3,
// confined as Sandbox.h describes; the messages are in DecoderProtocol.h.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decoder/DecoderProtocol.h"
#include "decoder/Launcher.h"
#include "decoder/Messages.h"
#include "decoder/PictureDecode.h"
#include "decoder/Sandbox.h"

namespace {

using decoder::protocol::kMagic;
using decoder::protocol::kSocketFd;
using decoder::protocol::Op;
using decoder::protocol::Reply;
using decoder::protocol::Request;
using decoder::protocol::Status;

// A received descriptor, closed on every path.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The size of the memory object fd; -1 when it has none. (lseek rather
// than fstat: glibc's fstat() needs a call the sandbox refuses.)
off_t SizeOf(int fd) { return fd < 0 ? -1 : lseek(fd, 0, SEEK_END); }

// A shared mapping of a memfd the window process sent.
class SharedMapping {
 public:
  ~SharedMapping() { Drop(); }

  // Maps the first `size` bytes of fd (reading, or reading and writing);
  // false when it is no memory object that large or cannot be mapped.
  bool Map(int fd, std::size_t size, bool writable) {
    Drop();
    const off_t have = SizeOf(fd);
    if (size == 0 || have < 0 || static_cast<std::uint64_t>(have) < size) return false;
    const int prot = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* data = mmap(nullptr, size, prot, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (data == MAP_FAILED) return false;
    data_ = static_cast<std::uint8_t*>(data);
    size_ = size;
    return true;
  }

  void Drop() {
    if (data_) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Receives one request and the descriptor with it (-1 when none came).
// Returns false at the end of the connection or on a malformed message.
bool Receive(Request& request, int& fd) {
  if (!decoder::ReceiveMessage(kSocketFd, &request, sizeof request, 0, fd)) return false;
  if (request.magic == kMagic) return true;
  close(fd);
  fd = -1;
  return false;
}

// Sends a reply; the window process has gone when that fails.
void SendReply(const Reply& reply) {
  if (!decoder::SendMessage(kSocketFd, &reply, sizeof reply)) _exit(0);
}

void Send(Status status, int width = 0, int height = 0) {
  Reply reply;
  reply.status = status;
  reply.width = width;
  reply.height = height;
  SendReply(reply);
}

int ErrnoOf(long result) { return result >= 0 ? 0 : errno; }

// Tries what the sandbox must refuse; whatever succeeds is undone at once.
// fd (when >= 0) is a memory object of the window's, sealed against
// growing.
void AnswerProbe(int fd) {
  using namespace decoder::protocol;
  const pid_t window = decoder::WindowProcess();
  Reply reply;
  reply.status = Status::kProbed;
  auto closeIfOpen = [](long fd) {
    if (fd >= 0) close(static_cast<int>(fd));
    return fd;
  };
  reply.probe[kProbeOpenRead] =
      ErrnoOf(closeIfOpen(openat(AT_FDCWD, "/proc/self/status", O_RDONLY)));
  char created[] = "/tmp/pellumbra-decoder-probe-XXXXXX";
  const long made = mkstemp(created);
  if (made >= 0) unlink(created);
  reply.probe[kProbeCreateFile] = ErrnoOf(closeIfOpen(made));
  reply.probe[kProbeUnixSocket] = ErrnoOf(closeIfOpen(socket(AF_UNIX, SOCK_STREAM, 0)));
  reply.probe[kProbeInetSocket] = ErrnoOf(closeIfOpen(socket(AF_INET, SOCK_STREAM, 0)));
  char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
  char* const envp[] = {nullptr};
  reply.probe[kProbeExec] = ErrnoOf(execve("/bin/true", argv, envp));
  const pid_t child = fork();
  if (child == 0) _exit(0);
  if (child > 0) waitpid(child, nullptr, 0);
  reply.probe[kProbeFork] = ErrnoOf(child);
  reply.probe[kProbeMemfd] = ErrnoOf(closeIfOpen(syscall(SYS_memfd_create, "probe", 0)));
  rlimit parentFiles{};
  reply.probe[kProbeLimitsOfParent] =
      ErrnoOf(syscall(SYS_prlimit64, window, RLIMIT_NOFILE, nullptr, &parentFiles));
  // The soft address-space limit up to the hard one, by both calls.
  const rlimit raised{decoder::DecoderAddressSpace(), decoder::DecoderAddressSpace()};
  reply.probe[kProbeRaiseLimit] = ErrnoOf(syscall(SYS_setrlimit, RLIMIT_AS, &raised));
  reply.probe[kProbeRaiseOwnLimit] =
      ErrnoOf(syscall(SYS_prlimit64, 0, RLIMIT_AS, &raised, nullptr));
  struct stat st;
  reply.probe[kProbeStatPath] = ErrnoOf(syscall(SYS_newfstatat, AT_FDCWD, "/", &st, 0));
  reply.probe[kProbeStatEmptyPath] =
      ErrnoOf(syscall(SYS_newfstatat, AT_FDCWD, "/", &st, AT_EMPTY_PATH));
  // The kernel's encoding of another process's CPU clock (scheduler time).
  const auto parentClock = static_cast<clockid_t>((~static_cast<unsigned>(window) << 3) | 2);
  timespec now{};
  reply.probe[kProbeParentClock] = ErrnoOf(syscall(SYS_clock_gettime, parentClock, &now));
  reply.probe[kProbeGrowMemory] = EBADF;
  if (fd >= 0 && lseek(fd, 0, SEEK_END) >= 0) {
    const char byte = 0;
    reply.probe[kProbeGrowMemory] = ErrnoOf(write(fd, &byte, 1));
  }
  SendReply(reply);
}

// Calls system call nr with every argument 0 and reports its errno.
void AnswerProbeCall(long nr) {
  Reply reply;
  reply.status = Status::kProbed;
  reply.probe[0] = ErrnoOf(syscall(nr, 0, 0, 0, 0, 0, 0));
  SendReply(reply);
}

// Serves the one request of this decoder.
void ServeOne() {
  Request request;
  int received;
  if (!Receive(request, received)) return;
  SharedMapping input;
  {
    // Closed before any answer: the decoder keeps no descriptor of the
    // window's longer than it needs it.
    Fd fd(received);
    if (request.op == Op::kProbe) {
      AnswerProbe(fd.get());
      return;
    }
    if (request.op == Op::kProbeCall) {
      AnswerProbeCall(request.format);
      return;
    }
    if (request.op != Op::kDecode) return;  // out of step with the window
    if (!input.Map(fd.get(), static_cast<std::size_t>(request.inputBytes), false)) {
      Send(Status::kFailed);
      return;
    }
  }
  // Tells the window `status` and waits for its answer: true when it is
  // `go` (fd then holds what came with it); false for anything else.
  auto ask = [&](Status status, std::int64_t width, std::int64_t height, Op go, Fd& fd) {
    constexpr std::int64_t kLargest = 0x7FFFFFFF;
    Send(status, static_cast<int>(std::min(width, kLargest)),
         static_cast<int>(std::min(height, kLargest)));
    Request answer;
    int received;
    const bool inStep = Receive(answer, received);
    fd.reset(received);
    return inStep && answer.op == go;
  };
  // The picture's pixels go into the memory object the window gives for
  // them; the mapping is dropped before the answer.
  SharedMapping pixels;
  const bool done = decoder::DecodePicture(
      request.format, input.data(), input.size(), request.maxPixels,
      [&](int width, int height) -> std::uint8_t* {
        Fd target;
        if (!ask(Status::kSize, width, height, Op::kWrite, target)) return nullptr;
        const std::size_t need = decoder::RowBytes(width) * static_cast<std::size_t>(height);
        if (!pixels.Map(target.get(), need, true)) return nullptr;
        return pixels.data();
      },
      [&](std::int64_t width, std::int64_t height) {
        // The window sets the address-space limit for the pixels before
        // it answers.
        Fd none;
        return ask(Status::kHeader, width, height, Op::kContinue, none);
      });
  pixels.Drop();
  Send(done ? Status::kDone : Status::kFailed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--serve") != 0) {
    std::fprintf(stderr, "usage: %s --serve\n", argv[0]);
    return 2;
  }
  // Nothing of the window process's stays open, from the start.
  decoder::CloseDescriptorsAbove(kSocketFd);
  struct stat st;
  if (fstat(kSocketFd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
    std::fprintf(stderr, "%s: started without its socket\n", argv[0]);
    return 2;
  }
  decoder::StartFreeImage();
  decoder::WarmUpFreeImage();
  return decoder::RunLauncher(ServeOne);
}
