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

// What a decoder needs beside the picture: its code, its libraries and
// FreeImage's bookkeeping (it starts at about 130 MB of address space).
constexpr std::uint64_t kFixedAllowance = 512ull << 20;
// Per pixel: FreeImage's own picture (up to 16 bytes for floating-point
// colour), its conversions to 24 bits and the shared target. The limit is
// lowered further for each step, to what that picture needs.
constexpr std::uint64_t kBytesPerPixel = 28;
// The address space a picture's work may take in the decoder beside what
// it used when it was ready and the file's bytes: its working memory
// (FreeImage's and the libraries') before the pixels, and per pixel
// FreeImage's own picture and its conversions to 24 bits; the memory the
// pixels go to comes on top.
constexpr std::uint64_t kWorkAllowance = 256ull << 20;
constexpr std::uint64_t kDecodeBytesPerPixel = 24;
constexpr std::chrono::milliseconds kWaitSlice{50};
// How long the launcher may take to fork or end a decoder before it is
// given up for hung and replaced.
constexpr std::chrono::seconds kLauncherTime{5};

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
  EndDecoder();
  StopLauncher();
  UnmapInput();
  CloseFd(input_);
}

bool DecoderClient::StartLauncher(Clock::time_point deadline, const WhileWaiting& whileWaiting) {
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
  std::string serve = "--serve";
  char* const argv[] = {executable_.data(), serve.data(), nullptr};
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
  // may have opened it so), never reaches the launcher.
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
  launcher_ = pid;
  launcherSocket_ = pair[0];
  // It says when FreeImage is set up.
  Reply ready;
  bool started = false;
  try {
    started = AwaitReply(launcherSocket_, deadline, whileWaiting, ready) &&
              ready.status == Status::kReady;
  } catch (...) {
    StopLauncher();
    throw;
  }
  if (!started) StopLauncher();
  return started;
}

void DecoderClient::StopLauncher() {
  // Its decoders die with it (they have it as their parent-death signal).
  CloseFd(launcherSocket_);
  if (launcher_ > 0) {
    kill(launcher_, SIGKILL);  // no effect on one that has died already
    while (waitpid(launcher_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  launcher_ = 0;
}

bool DecoderClient::SpawnDecoder(const Request& spawn) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
  OwnedFd ours(pair[0]);
  const bool sent = SendMessage(launcherSocket_, &spawn, sizeof spawn, pair[1]);
  // Only the decoder keeps its end: the socket closes when it dies.
  close(pair[1]);
  if (!sent) {
    StopLauncher();
    return false;
  }
  // It answers at once; a launcher that does not is out of step (its
  // answer would come to the next request) and replaced.
  Reply reply;
  if (!AwaitReply(launcherSocket_, Clock::now() + kLauncherTime, WhileWaiting(), reply)) {
    StopLauncher();
    return false;
  }
  if (reply.status != Status::kSpawned || reply.pid <= 0) return false;
  decoder_ = reply.pid;
  socket_ = ours.release();
  return true;
}

bool DecoderClient::StartDecoder(std::int64_t maxPixels, std::chrono::milliseconds wallTime,
                                 Clock::time_point deadline, const WhileWaiting& whileWaiting) {
  Request spawn;
  spawn.op = Op::kSpawn;
  spawn.addressSpace =
      kFixedAllowance + inputCapacity_ + static_cast<std::uint64_t>(maxPixels) * kBytesPerPixel;
  spawn.cpuSeconds = static_cast<std::uint64_t>(wallTime.count() + 999) / 1000;
  // A launcher that has died (killed from outside) is replaced once.
  for (int attempt = 0; attempt < 2 && decoder_ == 0; ++attempt) {
    if (launcher_ > 0 && waitpid(launcher_, nullptr, WNOHANG) == launcher_) {
      launcher_ = 0;
      StopLauncher();
    }
    if (launcher_ == 0 && !StartLauncher(deadline, whileWaiting)) return false;
    if (!SpawnDecoder(spawn) && launcher_ > 0) return false;
  }
  if (decoder_ == 0) return false;
  hardAddressSpace_ = spawn.addressSpace;
  // It says when it has entered its sandbox, before it reads anything sent.
  Reply ready;
  if (!AwaitReply(socket_, deadline, whileWaiting, ready) || ready.status != Status::kReady) {
    EndDecoder();
    return false;
  }
  baseAddressSpace_ = std::min(ready.addressSpace, hardAddressSpace_);
  return true;
}

void DecoderClient::EndDecoder() {
  CloseFd(socket_);
  if (decoder_ == 0) return;
  Request reap;
  reap.op = Op::kReap;
  reap.pid = decoder_;
  decoder_ = 0;
  Reply reply;
  if (!SendMessage(launcherSocket_, &reap, sizeof reap) ||
      !AwaitReply(launcherSocket_, Clock::now() + kLauncherTime, WhileWaiting(), reply) ||
      reply.status != Status::kReaped) {
    StopLauncher();  // the decoder dies with it
  }
}

// Sets the running decoder's soft address-space limit to bytes (at most
// its hard limit, which it was started with and cannot raise).
bool DecoderClient::LimitAddressSpace(std::uint64_t bytes) {
  const rlimit limit{static_cast<rlim_t>(std::min(bytes, hardAddressSpace_)),
                     static_cast<rlim_t>(hardAddressSpace_)};
  return decoder_ > 0 && prlimit(decoder_, RLIMIT_AS, &limit, nullptr) == 0;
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

// Waits until a message is there on socket; false past the deadline or on
// an error.
bool DecoderClient::AwaitMessage(int socket, Clock::time_point deadline,
                                 const WhileWaiting& whileWaiting) {
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{socket, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min(left, kWaitSlice).count()));
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0) return true;
    if (whileWaiting) whileWaiting();  // may throw; Decode ends the decoder then
  }
}

bool DecoderClient::AwaitReply(int socket, Clock::time_point deadline,
                               const WhileWaiting& whileWaiting, Reply& reply) {
  if (!AwaitMessage(socket, deadline, whileWaiting)) return false;
  // Neither the launcher nor a decoder sends descriptors; any that came are
  // closed.
  int fd;
  const bool received = ReceiveMessage(socket, &reply, sizeof reply, MSG_DONTWAIT, fd);
  if (fd >= 0) close(fd);
  return received && reply.magic == protocol::kMagic;
}

DecodeResult DecoderClient::Decode(int format, const std::uint8_t* bytes, std::size_t size,
                                   const DecodeLimits& limits, const PrepareTarget& prepare,
                                   SealedPixels& pixels, const WhileWaiting& whileWaiting) {
  pixels.Reset();
  if (busy_ || size == 0 || limits.maxPixels < 1) return DecodeResult::kFailed;
  busy_ = true;
  // Whatever the outcome, and on an exception from a callback, the
  // request's decoder is ended before this returns.
  struct Over {
    DecoderClient& client;
    ~Over() {
      client.EndDecoder();
      client.busy_ = false;
    }
  } over{*this};
  const Clock::time_point deadline = Clock::now() + limits.wallTime;
  return DecodeOnce(format, bytes, size, limits, deadline, prepare, pixels, whileWaiting);
}

DecodeResult DecoderClient::DecodeOnce(int format, const std::uint8_t* bytes, std::size_t size,
                                       const DecodeLimits& limits, Clock::time_point deadline,
                                       const PrepareTarget& prepare, SealedPixels& pixels,
                                       const WhileWaiting& whileWaiting) {
  if (!FillInput(bytes, size) ||
      !StartDecoder(limits.maxPixels, limits.wallTime, deadline, whileWaiting)) {
    return DecodeResult::kFailed;
  }
  // The header read gets its working memory beside the file's bytes.
  const std::uint64_t base = baseAddressSpace_ + inputCapacity_ + kWorkAllowance;
  if (!LimitAddressSpace(base)) return DecodeResult::kFailed;

  Request request;
  request.op = Op::kDecode;
  request.format = format;
  request.inputBytes = size;
  request.maxPixels = limits.maxPixels;
  Reply reply;
  if (!SendRequest(request, input_) || !AwaitReply(socket_, deadline, whileWaiting, reply) ||
      reply.status != Status::kHeader) {
    return DecodeResult::kFailed;  // no pixels before the header's answer
  }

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
  if (!go) return refusal;
  const std::uint64_t decoding =
      base + static_cast<std::uint64_t>(width * height) * kDecodeBytesPerPixel;
  Request answer;
  answer.op = Op::kContinue;
  if (!LimitAddressSpace(decoding) || !SendRequest(answer, -1) ||
      !AwaitReply(socket_, deadline, whileWaiting, reply)) {
    return DecodeResult::kFailed;
  }
  // The picture fits what was accepted (and reserved), side by side.
  if (reply.status != Status::kSize || reply.width < 1 || reply.height < 1 || reply.width > width ||
      reply.height > height) {
    return DecodeResult::kFailed;
  }
  const int decodedWidth = reply.width;
  const int decodedHeight = reply.height;

  const std::size_t targetBytes = prepare(decodedWidth, decodedHeight);
  // Fresh memory for every picture: the decoder never sees memory this
  // process uses, and it can be sealed once the decoder is done with it.
  const std::size_t rows = RowBytes(decodedWidth) * static_cast<std::size_t>(decodedHeight);
  OwnedFd target(targetBytes >= rows ? NewSizedMemory("pellumbra-pixels", targetBytes) : -1);
  if (target.get() < 0 || !LimitAddressSpace(decoding + PageRounded(targetBytes))) {
    return DecodeResult::kFailed;
  }
  Request write;
  write.op = Op::kWrite;
  if (!SendRequest(write, target.get()) || !AwaitReply(socket_, deadline, whileWaiting, reply) ||
      reply.status != Status::kDone) {
    return DecodeResult::kFailed;
  }
  // Refused while any process still maps it for writing: a decoder that
  // kept hold of the pixels fails the file. Once sealed, nobody can change
  // a byte of it, whatever the decoder does before it is ended.
  if (fcntl(target.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    return DecodeResult::kFailed;
  }
  pixels.Reset(target.release(), decodedWidth, decodedHeight);
  return DecodeResult::kDecoded;
}

bool DecoderClient::ProbeSandbox(const DecodeLimits& limits, int (&errnos)[protocol::kProbeCount]) {
  const Clock::time_point deadline = Clock::now() + limits.wallTime;
  // The file memory goes along for the decoder to try to grow it.
  const std::uint8_t byte = 0;
  if (busy_ || !FillInput(&byte, 1) ||
      !StartDecoder(limits.maxPixels, limits.wallTime, deadline, WhileWaiting())) {
    return false;
  }
  Request request;
  request.op = Op::kProbe;
  Reply reply;
  const bool answered = SendRequest(request, input_) &&
                        AwaitReply(socket_, deadline, WhileWaiting(), reply) &&
                        reply.status == Status::kProbed;
  EndDecoder();
  if (answered) std::copy(std::begin(reply.probe), std::end(reply.probe), std::begin(errnos));
  return answered;
}

int DecoderClient::ProbeSystemCall(const DecodeLimits& limits, long nr) {
  const Clock::time_point deadline = Clock::now() + limits.wallTime;
  if (busy_ || !StartDecoder(limits.maxPixels, limits.wallTime, deadline, WhileWaiting())) {
    return -1;
  }
  Request request;
  request.op = Op::kProbeCall;
  request.format = static_cast<std::int32_t>(nr);
  Reply reply;
  const bool answered = SendRequest(request, -1) &&
                        AwaitReply(socket_, deadline, WhileWaiting(), reply) &&
                        reply.status == Status::kProbed;
  EndDecoder();
  return answered ? reply.probe[0] : -1;
}

}  // namespace decoder
