#include "decoder/DecoderClient.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "decoder/Messages.h"
#include "decoder/PictureDecode.h"

namespace decoder {

namespace {

using protocol::Op;
using protocol::Reply;
using protocol::Request;
using protocol::Status;
using Clock = std::chrono::steady_clock;

// What the decoder needs beside the picture: its code, its libraries and
// FreeImage's bookkeeping (it starts at about 130 MB of address space).
constexpr std::uint64_t kFixedAllowance = 512ull << 20;
// Per pixel: FreeImage's own picture (up to 16 bytes for floating-point
// colour), its conversions to 24 bits and the shared target. The decoder
// lowers its limit further for each picture, to what that picture needs.
constexpr std::uint64_t kBytesPerPixel = 28;
// The file's bytes are mapped too; the allowance grows with the largest
// file seen, in powers of two from this.
constexpr std::uint64_t kMinInputAllowance = 64ull << 20;
// The address space a picture's work may take in the decoder beside what
// it used when it was ready and the file's bytes: its working memory
// (FreeImage's and the libraries') before the pixels, and per pixel
// FreeImage's own picture and its conversions to 24 bits; the memory the
// pixels go to comes on top.
constexpr std::uint64_t kWorkAllowance = 256ull << 20;
constexpr std::uint64_t kDecodeBytesPerPixel = 24;
// CPU seconds one decoder may use in all; it is replaced before a request
// could run into this.
constexpr std::uint64_t kCpuSeconds = 600;
constexpr std::chrono::milliseconds kWaitSlice{50};

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A descriptor closed on every path unless it is released.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() { CloseFd(fd_); }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

constexpr int kSizeSeals = F_SEAL_GROW | F_SEAL_SHRINK;

// A fresh memory object of `bytes` bytes (zero) that nobody can resize;
// -1 when none can be had.
int NewSizedMemory(const char* name, std::size_t bytes) {
  OwnedFd fd(memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (fd.get() < 0 || ftruncate(fd.get(), static_cast<off_t>(bytes)) != 0 ||
      fcntl(fd.get(), F_ADD_SEALS, kSizeSeals) != 0) {
    return -1;
  }
  return fd.release();
}

std::uint64_t PageRounded(std::uint64_t bytes) {
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

}  // namespace

void SealedPixels::Reset(int fd, int width, int height) {
  CloseFd(fd_);
  fd_ = fd;
  width_ = width;
  height_ = height;
}

std::string DecoderPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "pellumbra-decoder";
  std::string exe(path, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1) + "pellumbra-decoder";
}

DecoderClient::DecoderClient(std::string executable) : executable_(std::move(executable)) {}

DecoderClient::~DecoderClient() {
  Stop();
  UnmapInput();
  CloseFd(input_);
}

bool DecoderClient::Start(std::int64_t maxPixels, std::uint64_t inputAllowance,
                          std::uint64_t cpuSeconds, Clock::time_point deadline,
                          const WhileWaiting& whileWaiting) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
  int theirs = pair[1];
  if (theirs == protocol::kSocketFd) {  // dup2 onto itself would keep close-on-exec
    theirs = fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    close(pair[1]);
    if (theirs < 0) {
      close(pair[0]);
      return false;
    }
  }
  const std::uint64_t addressSpace =
      kFixedAllowance + inputAllowance + static_cast<std::uint64_t>(maxPixels) * kBytesPerPixel;
  std::string asText = std::to_string(addressSpace);
  std::string cpuText = std::to_string(cpuSeconds);
  std::string serve = "--serve";
  char* const argv[] = {executable_.data(), serve.data(), asText.data(), cpuText.data(), nullptr};
  char* const envp[] = {nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, theirs, protocol::kSocketFd);
  // Whatever else this process holds open, close-on-exec or not (a library
  // may have opened it so), never reaches the decoder.
  posix_spawn_file_actions_addclosefrom_np(&actions, protocol::kSocketFd + 1);
  // Signals ignored or blocked in the window process start at their default.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, executable_.c_str(), &actions, &attributes, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(theirs);
  if (error != 0) {
    close(pair[0]);
    return false;
  }
  pid_ = pid;
  socket_ = pair[0];
  startedPixels_ = maxPixels;
  startedInput_ = inputAllowance;
  startedCpuSeconds_ = cpuSeconds;
  hardAddressSpace_ = addressSpace;
  cpuMillis_ = 0;
  // It says when it has entered its sandbox, before it reads anything sent.
  Reply ready;
  if (!AwaitReply(deadline, whileWaiting, ready) || ready.status != Status::kReady) {
    Stop();
    return false;
  }
  baseAddressSpace_ = std::min(ready.addressSpace, addressSpace);
  return true;
}

// Sets the running decoder's soft address-space limit to bytes (at most
// its hard limit, which it was started with and cannot raise).
bool DecoderClient::LimitAddressSpace(std::uint64_t bytes) {
  const rlimit limit{static_cast<rlim_t>(std::min(bytes, hardAddressSpace_)),
                     static_cast<rlim_t>(hardAddressSpace_)};
  return pid_ > 0 && prlimit(pid_, RLIMIT_AS, &limit, nullptr) == 0;
}

void DecoderClient::Stop() {
  CloseFd(socket_);
  crashed_ = false;
  if (pid_ > 0) {
    kill(pid_, SIGKILL);  // no effect on one that has died already
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
      const int signal = WTERMSIG(status);
      crashed_ = signal == SIGSEGV || signal == SIGBUS || signal == SIGABRT || signal == SIGILL ||
                 signal == SIGFPE;
    }
  }
  pid_ = 0;
}

bool DecoderClient::EnsureRunning(const DecodeLimits& limits, std::size_t inputBytes,
                                  Clock::time_point deadline, const WhileWaiting& whileWaiting) {
  std::uint64_t inputAllowance = kMinInputAllowance;
  while (inputAllowance < inputBytes) inputAllowance *= 2;
  const std::uint64_t wallSeconds = static_cast<std::uint64_t>(limits.wallTime.count()) / 1000 + 1;
  const std::uint64_t cpuSeconds = std::max(kCpuSeconds, 4 * wallSeconds);
  if (pid_ > 0) {
    // Gone since the last request (killed from outside)?
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = 0;
      Stop();
      crashed_ = false;
    }
  }
  // A decoder made for other limits, or one whose CPU time might run out
  // during this request, is replaced.
  if (pid_ > 0 &&
      (limits.maxPixels > startedPixels_ || inputBytes > startedInput_ ||
       cpuSeconds > startedCpuSeconds_ ||
       static_cast<std::uint64_t>(cpuMillis_ / 1000) + wallSeconds > startedCpuSeconds_)) {
    Stop();
  }
  if (pid_ > 0) return true;
  return Start(limits.maxPixels, std::max(inputAllowance, startedInput_), cpuSeconds, deadline,
               whileWaiting);
}

bool DecoderClient::FillInput(const std::uint8_t* bytes, std::size_t size) {
  if (size > inputCapacity_) {
    // A larger one replaces it: its size is sealed, so that the decoder
    // can neither grow it (and this process's memory with it) nor take
    // pages away under the mapping.
    const std::size_t capacity = std::max(size, inputCapacity_ + inputCapacity_ / 2);
    UnmapInput();
    CloseFd(input_);
    input_ = NewSizedMemory("pellumbra-file", capacity);
    if (input_ < 0) return false;
    void* map =
        mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, input_, 0);
    if (map == MAP_FAILED) return false;
    inputMap_ = static_cast<std::uint8_t*>(map);
    inputCapacity_ = capacity;
  }
  // Copying through the mapping is about three times as fast as write().
  std::memcpy(inputMap_, bytes, size);
  return true;
}

void DecoderClient::UnmapInput() {
  if (inputMap_) munmap(inputMap_, inputCapacity_);
  inputMap_ = nullptr;
  inputCapacity_ = 0;
}

bool DecoderClient::SendRequest(const Request& request, int fd) {
  return SendMessage(socket_, &request, sizeof request, fd);
}

// Waits until a message from the decoder is there; false past the deadline
// or on an error.
bool DecoderClient::AwaitMessage(Clock::time_point deadline, const WhileWaiting& whileWaiting) {
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{socket_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min(left, kWaitSlice).count()));
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0) return true;
    if (!whileWaiting) continue;
    try {
      whileWaiting();
    } catch (...) {
      Stop();  // its answer would arrive out of step with the next request
      throw;
    }
  }
}

bool DecoderClient::AwaitReply(Clock::time_point deadline, const WhileWaiting& whileWaiting,
                               Reply& reply) {
  if (!AwaitMessage(deadline, whileWaiting)) return false;
  // The decoder sends no descriptors; any that came are closed.
  int fd;
  const bool received = ReceiveMessage(socket_, &reply, sizeof reply, MSG_DONTWAIT, fd);
  if (fd >= 0) close(fd);
  if (!received || reply.magic != protocol::kMagic) return false;
  cpuMillis_ = reply.cpuMillis;
  return true;
}

// Receives the bytes of the colour profile that follow a kDone reply; the
// profile is kept only when it suits the copy. False when the decoder
// broke the protocol or went silent.
bool DecoderClient::ReceiveProfile(Clock::time_point deadline, const WhileWaiting& whileWaiting,
                                   std::size_t bytes, std::vector<std::uint8_t>& profile) {
  profile.clear();
  if (bytes > protocol::kMaxProfileBytes) return false;
  profile.resize(bytes);
  for (std::size_t at = 0; at < bytes; at += protocol::kProfileChunk) {
    const std::size_t n = std::min<std::size_t>(protocol::kProfileChunk, bytes - at);
    int fd = -1;
    const bool received = AwaitMessage(deadline, whileWaiting) &&
                          ReceiveMessage(socket_, profile.data() + at, n, MSG_DONTWAIT, fd);
    if (fd >= 0) close(fd);
    if (!received) {
      profile.clear();
      return false;
    }
  }
  const std::size_t length = UsableRgbProfileLength(profile.data(), profile.size());
  profile.resize(length);
  return true;
}

DecodeResult DecoderClient::Fail() {
  Stop();
  return DecodeResult::kFailed;
}

DecodeResult DecoderClient::Decode(int format, const std::uint8_t* bytes, std::size_t size,
                                   const DecodeLimits& limits, const PrepareTarget& prepare,
                                   SealedPixels& pixels, const WhileWaiting& whileWaiting,
                                   std::vector<std::uint8_t>* profile) {
  std::vector<std::uint8_t> unwanted;
  std::vector<std::uint8_t>& received = profile ? *profile : unwanted;
  received.clear();
  pixels.Reset();
  if (busy_ || size == 0 || limits.maxPixels < 1) return DecodeResult::kFailed;
  busy_ = true;
  struct Idle {
    bool& busy;
    ~Idle() { busy = false; }
  } idle{busy_};
  const Clock::time_point deadline = Clock::now() + limits.wallTime;
  // A file that corrupted the decoder's heap may make it crash only on a
  // later file: when a decoder that had served other files crashes (a
  // fault or an abort, not a kill), this file gets one more try on a fresh
  // decoder.
  const bool fresh = pid_ == 0;
  crashed_ = false;
  const DecodeResult result =
      DecodeOnce(format, bytes, size, limits, deadline, prepare, pixels, whileWaiting, received);
  if (result != DecodeResult::kFailed || fresh || !crashed_) return result;
  return DecodeOnce(format, bytes, size, limits, deadline, prepare, pixels, whileWaiting, received);
}

DecodeResult DecoderClient::DecodeOnce(int format, const std::uint8_t* bytes, std::size_t size,
                                       const DecodeLimits& limits, Clock::time_point deadline,
                                       const PrepareTarget& prepare, SealedPixels& pixels,
                                       const WhileWaiting& whileWaiting,
                                       std::vector<std::uint8_t>& profile) {
  if (!EnsureRunning(limits, size, deadline, whileWaiting) || !FillInput(bytes, size)) {
    return Fail();
  }
  // The header read gets its working memory beside the file's bytes.
  const std::uint64_t base = baseAddressSpace_ + inputCapacity_ + kWorkAllowance;
  if (!LimitAddressSpace(base)) return Fail();

  Request request;
  request.op = Op::kDecode;
  request.format = format;
  request.inputBytes = size;
  request.maxPixels = limits.maxPixels;
  Reply reply;
  if (!SendRequest(request, input_) || !AwaitReply(deadline, whileWaiting, reply)) return Fail();
  if (reply.status == Status::kFailed) return DecodeResult::kFailed;
  if (reply.status != Status::kHeader) return Fail();  // no pixels before the header's answer

  // The sides the picture may have: the header's, or for a format without a
  // header read what the caller read from the file.
  std::int64_t width = reply.width;
  std::int64_t height = reply.height;
  if (width == 0 && height == 0) {
    width = limits.knownWidth;
    height = limits.knownHeight;
  }
  DecodeResult refusal = DecodeResult::kFailed;
  bool go = width >= 1 && height >= 1;
  if (go && limits.acceptSize) {
    // The caller may wait here (for memory); that is not the decoder's time.
    const Clock::time_point asked = Clock::now();
    go = limits.acceptSize(width, height);
    deadline += Clock::now() - asked;
  }
  if (go && (width > limits.maxPixels || height > limits.maxPixels ||
             width * height > limits.maxPixels)) {
    go = false;
    refusal = DecodeResult::kTooLarge;
  }
  const std::uint64_t decoding =
      go ? base + static_cast<std::uint64_t>(width * height) * kDecodeBytesPerPixel : base;
  if (go && !LimitAddressSpace(decoding)) return Fail();
  Request answer;
  answer.op = go ? Op::kContinue : Op::kAbort;
  if (!SendRequest(answer, -1) || !AwaitReply(deadline, whileWaiting, reply)) return Fail();
  if (!go) return reply.status == Status::kFailed ? refusal : Fail();
  if (reply.status == Status::kFailed) return DecodeResult::kFailed;
  // The picture fits what was accepted (and reserved), side by side.
  if (reply.status != Status::kSize || reply.width < 1 || reply.height < 1 || reply.width > width ||
      reply.height > height) {
    return Fail();
  }
  const int decodedWidth = reply.width;
  const int decodedHeight = reply.height;

  std::size_t targetBytes = 0;
  try {
    targetBytes = prepare(decodedWidth, decodedHeight);
  } catch (...) {
    Stop();
    throw;
  }
  // Fresh memory for every picture: the decoder never sees memory this
  // process uses, and it can be sealed once the decoder is done with it.
  const std::size_t rows = RowBytes(decodedWidth) * static_cast<std::size_t>(decodedHeight);
  OwnedFd target(targetBytes >= rows ? NewSizedMemory("pellumbra-pixels", targetBytes) : -1);
  if (target.get() >= 0 && !LimitAddressSpace(decoding + PageRounded(targetBytes))) return Fail();
  Request write;
  write.op = target.get() >= 0 ? Op::kWrite : Op::kAbort;
  if (!SendRequest(write, target.get()) || !AwaitReply(deadline, whileWaiting, reply)) {
    return Fail();
  }
  if (reply.status == Status::kDone && target.get() >= 0) {
    if (!ReceiveProfile(deadline, whileWaiting, reply.profileBytes, profile)) return Fail();
    // Refused while any process still maps it for writing: a decoder that
    // kept hold of the pixels fails the file and is ended.
    if (fcntl(target.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
      profile.clear();
      return Fail();
    }
    pixels.Reset(target.release(), decodedWidth, decodedHeight);
    return DecodeResult::kDecoded;
  }
  if (reply.status != Status::kFailed) return Fail();
  return DecodeResult::kFailed;
}

bool DecoderClient::ProbeSandbox(const DecodeLimits& limits, int (&errnos)[protocol::kProbeCount]) {
  const Clock::time_point deadline = Clock::now() + limits.wallTime;
  // The file memory goes along for the decoder to try to grow it.
  const std::uint8_t byte = 0;
  if (busy_ || !EnsureRunning(limits, 0, deadline, WhileWaiting()) || !FillInput(&byte, 1)) {
    return false;
  }
  Request request;
  request.op = Op::kProbe;
  Reply reply;
  if (!SendRequest(request, input_) || !AwaitReply(deadline, WhileWaiting(), reply) ||
      reply.status != Status::kProbed) {
    Stop();
    return false;
  }
  std::copy(std::begin(reply.probe), std::end(reply.probe), std::begin(errnos));
  return true;
}

int DecoderClient::ProbeSystemCall(const DecodeLimits& limits, long nr) {
  const Clock::time_point deadline = Clock::now() + limits.wallTime;
  if (busy_ || !EnsureRunning(limits, 0, deadline, WhileWaiting())) return -1;
  Request request;
  request.op = Op::kProbeCall;
  request.format = static_cast<std::int32_t>(nr);
  Reply reply;
  if (!SendRequest(request, -1) || !AwaitReply(deadline, WhileWaiting(), reply) ||
      reply.status != Status::kProbed) {
    Stop();
    return -1;
  }
  return reply.probe[0];
}

}  // namespace decoder
