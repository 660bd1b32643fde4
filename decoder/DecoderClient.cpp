#include "decoder/DecoderClient.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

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
// CPU seconds one decoder may use in all; it is replaced before a request
// could run into this.
constexpr std::uint64_t kCpuSeconds = 600;
constexpr std::chrono::milliseconds kWaitSlice{50};

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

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
                          std::uint64_t cpuSeconds) {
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
  cpuMillis_ = 0;
  return true;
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

bool DecoderClient::EnsureRunning(const DecodeLimits& limits, std::size_t inputBytes) {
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
  return Start(limits.maxPixels, std::max(inputAllowance, startedInput_), cpuSeconds);
}

bool DecoderClient::FillInput(const std::uint8_t* bytes, std::size_t size) {
  if (input_ < 0) {
    input_ = memfd_create("pellumbra-file", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (input_ < 0) return false;
    // It only grows, so no mapping of it can ever lose pages.
    fcntl(input_, F_ADD_SEALS, F_SEAL_SHRINK);
  }
  if (size > inputCapacity_) {
    const std::size_t capacity = std::max(size, inputCapacity_ + inputCapacity_ / 2);
    UnmapInput();
    if (ftruncate(input_, static_cast<off_t>(capacity)) != 0) return false;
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
                                   const WhileWaiting& whileWaiting,
                                   std::vector<std::uint8_t>* profile) {
  std::vector<std::uint8_t> unwanted;
  std::vector<std::uint8_t>& received = profile ? *profile : unwanted;
  received.clear();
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
      DecodeOnce(format, bytes, size, limits, deadline, prepare, whileWaiting, received);
  if (result != DecodeResult::kFailed || fresh || !crashed_) return result;
  return DecodeOnce(format, bytes, size, limits, deadline, prepare, whileWaiting, received);
}

DecodeResult DecoderClient::DecodeOnce(int format, const std::uint8_t* bytes, std::size_t size,
                                       const DecodeLimits& limits, Clock::time_point deadline,
                                       const PrepareTarget& prepare,
                                       const WhileWaiting& whileWaiting,
                                       std::vector<std::uint8_t>& profile) {
  if (!EnsureRunning(limits, size) || !FillInput(bytes, size)) return Fail();

  Request request;
  request.op = Op::kDecode;
  request.format = format;
  request.inputBytes = size;
  request.maxPixels = limits.maxPixels;
  Reply reply;
  if (!SendRequest(request, input_) || !AwaitReply(deadline, whileWaiting, reply)) return Fail();
  if (reply.status == Status::kHeader) {
    const std::int64_t width = reply.width;
    const std::int64_t height = reply.height;
    DecodeResult refusal = DecodeResult::kFailed;
    bool go = width >= 1 && height >= 1;
    if (go && limits.acceptSize) {
      // The caller may wait here (for memory); that is not the decoder's time.
      const Clock::time_point asked = Clock::now();
      go = limits.acceptSize(width, height);
      deadline += Clock::now() - asked;
    }
    if (go && width * height > limits.maxPixels) {
      go = false;
      refusal = DecodeResult::kTooLarge;
    }
    Request answer;
    answer.op = go ? Op::kContinue : Op::kAbort;
    if (!SendRequest(answer, -1) || !AwaitReply(deadline, whileWaiting, reply)) return Fail();
    if (!go) return reply.status == Status::kFailed ? refusal : Fail();
  }
  if (reply.status == Status::kFailed) return DecodeResult::kFailed;
  const std::int64_t width = reply.width;
  const std::int64_t height = reply.height;
  if (reply.status != Status::kSize || width < 1 || height < 1 ||
      width * height > limits.maxPixels) {
    return Fail();
  }

  int target = -1;
  try {
    target = prepare(static_cast<int>(width), static_cast<int>(height));
  } catch (...) {
    Stop();
    throw;
  }
  Request write;
  write.op = target >= 0 ? Op::kWrite : Op::kAbort;
  if (!SendRequest(write, target) || !AwaitReply(deadline, whileWaiting, reply)) return Fail();
  if (reply.status == Status::kDone && target >= 0) {
    if (!ReceiveProfile(deadline, whileWaiting, reply.profileBytes, profile)) return Fail();
    return DecodeResult::kDecoded;
  }
  if (reply.status != Status::kFailed) return Fail();
  return DecodeResult::kFailed;
}

bool DecoderClient::ProbeSandbox(const DecodeLimits& limits, int (&errnos)[protocol::kProbeCount]) {
  if (busy_ || !EnsureRunning(limits, 0)) return false;
  Request request;
  request.op = Op::kProbe;
  Reply reply;
  if (!SendRequest(request, -1) ||
      !AwaitReply(Clock::now() + limits.wallTime, WhileWaiting(), reply) ||
      reply.status != Status::kProbed) {
    Stop();
    return false;
  }
  std::copy(std::begin(reply.probe), std::end(reply.probe), std::begin(errnos));
  return true;
}

}  // namespace decoder
