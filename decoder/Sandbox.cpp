#include "decoder/Sandbox.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

namespace decoder {

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "the decoder's seccomp filter knows x86-64 and AArch64 only"
#endif

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "argument words are read little-endian");

// The system calls the decoder makes once it serves files. Everything else
// fails with EPERM, among it every way to open or create a file (open,
// openat, creat, memfd_create, mknod, link, rename, truncate, ftruncate),
// to look at one by its path (stat, lstat, newfstatat, statx, access,
// readlink), every socket call but sendmsg/recvmsg on descriptors it
// already holds (socket, socketpair, connect, bind, accept), process
// creation and program loading (clone, clone3, fork, vfork, execve,
// execveat), ptrace, kill of any other process, ioctl, fcntl, prctl, mount,
// and every change of a resource limit (setrlimit, prlimit64: the window
// process sets them).
//
//   reading the request and the file, answering:  read, pread64, write,
//     readv, writev, recvmsg, sendmsg, lseek, close, fstat (a descriptor
//     only; glibc's fstat() goes through newfstatat, which takes a path
//     and is refused)
//   memory (FreeImage's buffers, the shared mappings):  mmap, munmap,
//     mremap, mprotect, brk, madvise
//   the C and C++ runtime:  futex, gettimeofday, getrusage, sched_yield,
//     restart_syscall, getpid, gettid, rt_sigreturn, rt_sigprocmask,
//     rt_sigaction, exit, exit_group
//   clock_gettime and clock_getres, only on the system's clocks and this
//     process's own CPU clocks (a clock id naming another process would
//     tell whether it exists and how busy it is)
//   abort() on a detected heap corruption:  tgkill, only on this process
//     (its first argument must be this process's id)
//
// Denied calls return EPERM rather than killing the process: a library
// that probes for something optional goes on, and the probe requests of
// the tests can report what was refused.
const long kAllowed[] = {
    SYS_read,           SYS_pread64,      SYS_write,
    SYS_readv,          SYS_writev,       SYS_recvmsg,
    SYS_sendmsg,        SYS_lseek,        SYS_close,
    SYS_fstat,          SYS_mmap,         SYS_munmap,
    SYS_mremap,         SYS_mprotect,     SYS_brk,
    SYS_madvise,        SYS_futex,        SYS_gettimeofday,
    SYS_getrusage,      SYS_sched_yield,  SYS_restart_syscall,
    SYS_getpid,         SYS_gettid,       SYS_rt_sigreturn,
    SYS_rt_sigprocmask, SYS_rt_sigaction, SYS_exit,
    SYS_exit_group,
};

constexpr std::uint32_t kDeny = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);

// Clock ids (the low word of the first argument) that name no other
// process: the system's clocks (CLOCK_REALTIME to CLOCK_TAI, below 16) and
// the CPU clocks with process id 0, which the kernel encodes as -8 to -1.
constexpr std::uint32_t kSystemClocksBelow = 16;
constexpr std::uint32_t kOwnCpuClocksFrom = 0xFFFFFFF8u;

bool InstallFilter() {
  std::vector<sock_filter> program;
  auto statement = [&](std::uint16_t code, std::uint32_t k) {
    program.push_back(sock_filter{code, 0, 0, k});
  };
  auto jump = [&](std::uint16_t test, std::uint32_t k, std::uint8_t yes, std::uint8_t no) {
    program.push_back(sock_filter{static_cast<std::uint16_t>(BPF_JMP | test | BPF_K), yes, no, k});
  };
  auto jumpIfEqual = [&](std::uint32_t k, std::uint8_t yes, std::uint8_t no) {
    jump(BPF_JEQ, k, yes, no);
  };
  statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  jumpIfEqual(kArch, 1, 0);
  statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
  statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
#if defined(__x86_64__)
  // x32 system calls share the numbers with a high bit set.
  jump(BPF_JGE, 0x40000000, 0, 1);
  statement(BPF_RET | BPF_K, kDeny);
#endif
  for (long nr : kAllowed) {
    jumpIfEqual(static_cast<std::uint32_t>(nr), 0, 1);
    statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  }
  // clock_gettime, clock_getres: only clocks that name no other process.
  jumpIfEqual(SYS_clock_gettime, 1, 0);
  jumpIfEqual(SYS_clock_getres, 0, 5);
  statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args));
  jump(BPF_JGE, kSystemClocksBelow, 0, 1);
  jump(BPF_JGE, kOwnCpuClocksFrom, 0, 1);
  statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  statement(BPF_RET | BPF_K, kDeny);
  // tgkill: only this process.
  const auto self = static_cast<std::uint32_t>(getpid());
  jumpIfEqual(SYS_tgkill, 0, 3);
  statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args));
  jumpIfEqual(self, 0, 1);
  statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  statement(BPF_RET | BPF_K, kDeny);

  sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
  return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &fprog) == 0;
}

bool Limit(int resource, std::uint64_t value) {
  const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  return setrlimit(resource, &limit) == 0;
}

}  // namespace

bool CloseDescriptorsAbove(int keepFd) { return syscall(SYS_close_range, keepFd + 1, ~0U, 0) == 0; }

bool EnterSandbox(int keepFd, const SandboxLimits& limits) {
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || !CloseDescriptorsAbove(keepFd)) return false;
  // No file may grow by a write of this process (the memory objects the
  // window hands over are sealed besides); such a write fails with EFBIG.
  signal(SIGXFSZ, SIG_IGN);
  if (!Limit(RLIMIT_AS, limits.addressSpaceBytes) || !Limit(RLIMIT_CPU, limits.cpuSeconds) ||
      !Limit(RLIMIT_CORE, 0) || !Limit(RLIMIT_FSIZE, 0) ||
      !Limit(RLIMIT_NOFILE, limits.descriptors)) {
    return false;
  }
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return InstallFilter();
}

}  // namespace decoder
