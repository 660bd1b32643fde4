// pellumbra-decoder --serve ADDRESS_SPACE_BYTES CPU_SECONDS
//
// The program's decoder process: reads pictures with FreeImage on behalf of
// the window process (DecoderClient starts it) and writes their pixels into
// shared memory. It serves one request after another on descriptor 3 until
// that socket closes, confined as Sandbox.h describes; the messages are in
// DecoderProtocol.h.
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

// A shared mapping of a memfd the window process sent, kept from one
// request to the next while the window sends the same memory object of the
// same size: mapping 70 MB afresh costs more than copying them.
class SharedMapping {
 public:
  ~SharedMapping() { Drop(); }

  // Maps all of fd (reading, or reading and writing); false when it is not
  // a regular memory object or cannot be mapped.
  bool Map(int fd, bool writable) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    if (data_ && st.st_dev == dev_ && st.st_ino == ino_ && size == size_ && writable == writable_) {
      return true;
    }
    Drop();
    const int prot = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* data = mmap(nullptr, size, prot, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (data == MAP_FAILED) return false;
    data_ = static_cast<std::uint8_t*>(data);
    size_ = size;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    writable_ = writable;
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
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  bool writable_ = false;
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

// Address space in use when the sandbox closed, and the allowance of one
// picture beside its pixels (FreeImage's and the libraries' working memory).
std::uint64_t g_baseline = 0;
// The window process, learnt before the sandbox shuts getppid off; only the
// sandbox probe uses it.
pid_t g_parent = 0;
constexpr std::uint64_t kWorkAllowance = 256ull << 20;
// Per pixel: FreeImage's picture (up to 16 bytes), its conversions to 24 bits.
constexpr std::uint64_t kBytesPerPixel = 24;

std::uint64_t AddressSpaceInUse() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  unsigned long long pages = 0;
  if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
  std::fclose(statm);
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Lowers the soft address-space limit to what the work on one picture of
// `pixels` pixels needs (0 while only its header is read), so a file that
// lies about the data that follows cannot make FreeImage allocate
// gigabytes. The hard limit, set at the start, stays.
void LimitAddressSpace(std::uint64_t mapped, std::int64_t pixels) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return;
  const std::uint64_t need =
      g_baseline + mapped + kWorkAllowance + static_cast<std::uint64_t>(pixels) * kBytesPerPixel;
  limit.rlim_cur = std::min<std::uint64_t>(need, limit.rlim_max);
  setrlimit(RLIMIT_AS, &limit);
}

void LiftAddressSpaceLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_AS, &limit);
}

std::int64_t CpuMillis() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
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
  reply.cpuMillis = CpuMillis();
  SendReply(reply);
}

// Reports a finished picture, with its colour profile (profile.size() at
// most kMaxProfileBytes) in records of kProfileChunk bytes after the reply.
void SendDone(const std::vector<std::uint8_t>& profile) {
  Reply reply;
  reply.status = Status::kDone;
  reply.cpuMillis = CpuMillis();
  reply.profileBytes = static_cast<std::uint32_t>(profile.size());
  SendReply(reply);
  for (std::size_t at = 0; at < profile.size(); at += decoder::protocol::kProfileChunk) {
    const std::size_t n =
        std::min<std::size_t>(decoder::protocol::kProfileChunk, profile.size() - at);
    if (!decoder::SendMessage(kSocketFd, profile.data() + at, n)) _exit(0);
  }
}

int ErrnoOf(long result) { return result >= 0 ? 0 : errno; }

// Tries what the sandbox must refuse; whatever succeeds is undone at once.
void AnswerProbe() {
  using namespace decoder::protocol;
  Reply reply;
  reply.status = Status::kProbed;
  auto closeIfOpen = [](long fd) {
    if (fd >= 0) close(static_cast<int>(fd));
    return fd;
  };
  reply.probe[kProbeOpenRead] =
      ErrnoOf(closeIfOpen(openat(AT_FDCWD, "/proc/self/status", O_RDONLY)));
  char created[] = "/tmp/pellumbra-decoder-probe-XXXXXX";
  const long fd = mkstemp(created);
  if (fd >= 0) unlink(created);
  reply.probe[kProbeCreateFile] = ErrnoOf(closeIfOpen(fd));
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
      ErrnoOf(syscall(SYS_prlimit64, g_parent, RLIMIT_NOFILE, nullptr, &parentFiles));
  reply.cpuMillis = CpuMillis();
  SendReply(reply);
}

void Serve() {
  SharedMapping input;
  SharedMapping pixels;
  std::vector<std::uint8_t> profile;
  while (true) {
    Request request;
    int received;
    if (!Receive(request, received)) return;
    bool mapped = false;
    {
      // Closed before any answer: the decoder holds no descriptor of the
      // window's between requests.
      Fd fd(received);
      if (request.op == Op::kDecode) mapped = input.Map(fd.get(), false);
    }
    if (request.op == Op::kProbe) {
      AnswerProbe();
      continue;
    }
    if (request.op != Op::kDecode) return;  // out of step with the window: end
    if (!mapped || request.inputBytes > input.size()) {
      Send(Status::kFailed);
      continue;
    }
    bool inStep = true;
    // Tells the window `status` and waits for its answer: true when it is
    // `go` (fd then holds what came with it); false for kAbort, and for
    // anything else (the loop then ends: out of step with the window).
    auto ask = [&](Status status, std::int64_t width, std::int64_t height, Op go, Fd& fd) {
      constexpr std::int64_t kLargest = 0x7FFFFFFF;
      Send(status, static_cast<int>(std::min(width, kLargest)),
           static_cast<int>(std::min(height, kLargest)));
      Request answer;
      int received;
      inStep = Receive(answer, received);
      fd.reset(received);
      if (inStep && answer.op == go) return true;
      inStep = inStep && answer.op == Op::kAbort;
      return false;
    };
    LimitAddressSpace(input.size() + pixels.size(), 0);
    const bool done = decoder::DecodePicture(
        request.format, input.data(), request.inputBytes, request.maxPixels,
        [&](int width, int height) -> std::uint8_t* {
          LiftAddressSpaceLimit();
          Fd target;
          if (!ask(Status::kSize, width, height, Op::kWrite, target)) return nullptr;
          const std::size_t need = decoder::RowBytes(width) * static_cast<std::size_t>(height);
          if (!pixels.Map(target.get(), true) || pixels.size() < need) return nullptr;
          return pixels.data();
        },
        [&](std::int64_t width, std::int64_t height) {
          Fd none;
          if (width > 0 && height > 0 &&
              !ask(Status::kHeader, width, height, Op::kContinue, none)) {
            return false;
          }
          const std::int64_t pixelCount = width > 0 ? width * height : request.maxPixels;
          LimitAddressSpace(input.size() + pixels.size(), pixelCount);
          return true;
        },
        &profile, decoder::protocol::kMaxProfileBytes);
    LiftAddressSpaceLimit();
    if (!inStep) return;
    if (done) {
      SendDone(profile);
    } else {
      Send(Status::kFailed);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "--serve") != 0) {
    std::fprintf(stderr, "usage: %s --serve ADDRESS_SPACE_BYTES CPU_SECONDS\n", argv[0]);
    return 2;
  }
  // Nothing of the window process's stays open, from the start.
  decoder::CloseDescriptorsAbove(kSocketFd);
  decoder::SandboxLimits limits;
  limits.addressSpaceBytes = std::strtoull(argv[2], nullptr, 10);
  limits.cpuSeconds = std::strtoull(argv[3], nullptr, 10);
  struct stat st;
  if (limits.addressSpaceBytes == 0 || limits.cpuSeconds == 0 || fstat(kSocketFd, &st) != 0 ||
      !S_ISSOCK(st.st_mode)) {
    std::fprintf(stderr, "%s: started without its socket or limits\n", argv[0]);
    return 2;
  }
  decoder::StartFreeImage();
  decoder::WarmUpFreeImage();
  g_baseline = AddressSpaceInUse();
  g_parent = getppid();
  if (!decoder::EnterSandbox(kSocketFd, limits)) return 3;
  Serve();
  return 0;
}
