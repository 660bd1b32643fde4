#include "decoder/Launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include "decoder/DecoderProtocol.h"
#include "decoder/Messages.h"
#include "decoder/Sandbox.h"

namespace decoder {

namespace {

using protocol::kMagic;
using protocol::kSocketFd;
using protocol::Op;
using protocol::Reply;
using protocol::Request;
using protocol::Status;

std::int32_t g_window = 0;
std::uint64_t g_addressSpace = 0;

std::uint64_t AddressSpaceInUse() {
  std::FILE* statm = std::fopen("/proc/self/statm", "re");
  if (!statm) return 0;
  unsigned long long pages = 0;
  if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
  std::fclose(statm);
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// The forked decoder: takes socket as its one channel, enters its sandbox
// with the limits the window asked for, says it is ready and serves one
// request. Never returns.
[[noreturn]] void RunDecoder(int socket, const Request& spawn, pid_t launcher,
                             ServeOneRequest serve) {
  // Dies with the launcher, which dies with the window; a launcher gone
  // before this was set would leave it to nobody.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != launcher) _exit(1);
  // Its socket replaces the launcher's, which it must not keep.
  if (dup2(socket, kSocketFd) != kSocketFd) _exit(1);
  g_addressSpace = spawn.addressSpace;
  SandboxLimits limits;
  limits.addressSpaceBytes = spawn.addressSpace;
  limits.cpuSeconds = spawn.cpuSeconds;
  Reply ready;
  ready.status = Status::kReady;
  ready.addressSpace = AddressSpaceInUse();
  if (!EnterSandbox(kSocketFd, limits)) _exit(3);
  // From here on the window sets the limits: it knows what the next step
  // may need, and nothing in here can change them.
  if (SendMessage(kSocketFd, &ready, sizeof ready)) serve();
  _exit(0);
}

bool WriteText(const char* path, const char* text, std::size_t length) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text, length) == static_cast<ssize_t>(length);
  close(fd);
  return written;
}

void Reap(pid_t pid) {
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::int32_t WindowProcess() { return g_window; }

std::uint64_t DecoderAddressSpace() { return g_addressSpace; }

int RunLauncher(ServeOneRequest serve) {
  g_window = getppid();
  const pid_t self = getpid();
  // The window's memory is the user's run: when memory runs out, the
  // kernel takes a decoder (or this process) first.
  WriteText("/proc/self/oom_score_adj", "1000", 4);
  const rlimit noCore{0, 0};
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != g_window ||
      setrlimit(RLIMIT_CORE, &noCore) != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      !CloseDescriptorsAbove(kSocketFd)) {
    return 3;
  }
  Reply ready;
  ready.status = Status::kReady;
  if (!SendMessage(kSocketFd, &ready, sizeof ready)) return 0;

  std::set<pid_t> decoders;
  while (true) {
    Request request;
    int fd = -1;
    if (!ReceiveMessage(kSocketFd, &request, sizeof request, 0, fd)) break;
    Reply reply;
    reply.status = Status::kFailed;
    if (request.magic != kMagic || (request.op != Op::kSpawn && request.op != Op::kReap)) {
      if (fd >= 0) close(fd);
      break;  // out of step with the window
    }
    if (request.op == Op::kSpawn && fd >= 0 && request.addressSpace > 0 && request.cpuSeconds > 0) {
      const pid_t pid = fork();
      if (pid == 0) RunDecoder(fd, request, self, serve);
      if (pid > 0) {
        decoders.insert(pid);
        reply.status = Status::kSpawned;
        reply.pid = pid;
      }
    } else if (request.op == Op::kReap && decoders.erase(request.pid) == 1) {
      Reap(request.pid);
      reply.status = Status::kReaped;
    }
    // The decoder's end of its socket stays with the decoder alone, so
    // that the window sees the socket close when the decoder dies.
    if (fd >= 0) close(fd);
    if (!SendMessage(kSocketFd, &reply, sizeof reply)) break;
  }
  // The window has gone or broke off: so do the decoders.
  for (const pid_t pid : decoders) Reap(pid);
  return 0;
}

}  // namespace decoder
