#include <FreeImage.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "decoder/DecoderClient.h"
#include "decoder/PictureDecode.h"
#include "platform/vcl/graphics/Graphics.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TempDir.h"

namespace {

using decoder::DecodeLimits;
using decoder::DecoderClient;
using decoder::DecodeResult;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kMaxPixels = 50'000'000;

DecodeLimits Limits(std::chrono::milliseconds wallTime = std::chrono::seconds(20)) {
  DecodeLimits limits;
  limits.maxPixels = kMaxPixels;
  limits.wallTime = wallTime;
  return limits;
}

// The decoder that sized the last picture Decode asked for.
pid_t g_servedBy = 0;

// Decodes bytes into bitmap through the client, the way the loader does.
DecodeResult Decode(DecoderClient& client, int format, const std::string& bytes,
                    vcl::TBitmap& bitmap, const DecodeLimits& limits = Limits(),
                    const decoder::WhileWaiting& whileWaiting = {}) {
  decoder::SealedPixels pixels;
  g_servedBy = 0;
  const DecodeResult result = client.Decode(
      format, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), limits,
      [&](int width, int height) {
        g_servedBy = client.DecoderPid();
        return vcl::TBitmap::MemoryFor(width, height);
      },
      pixels, whileWaiting);
  if (result == DecodeResult::kDecoded)
    bitmap.AdoptPixels(pixels.fd(), pixels.width(), pixels.height());
  return result;
}

// A PNG of width x height pixels of noise: slow enough to decode (about a
// tenth of a second for 12 megapixels) to be caught in the middle.
std::string NoisePng(int width, int height) {
  FreeImage_Initialise(FALSE);
  FIBITMAP* dib = FreeImage_Allocate(width, height, 24);
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(dib, y);
    for (int x = 0; x < width * 3; ++x) row[x] = static_cast<BYTE>(random() >> 24);
  }
  std::string png = fixtures::FreeImageBytes(dib, FIF_PNG, PNG_Z_BEST_SPEED);
  FreeImage_Unload(dib);
  return png;
}

const std::string& SlowPng() {
  static const std::string png = NoisePng(4000, 3000);
  return png;
}

bool Alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

// The processes whose parent is pid.
std::set<pid_t> ChildrenOf(pid_t pid) {
  std::set<pid_t> children;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(entry.path() / "children");
    pid_t child;
    while (in >> child) children.insert(child);
  }
  return children;
}

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The lines "Name: value" of /proc/<pid>/status.
std::map<std::string, std::string> Status(pid_t pid) {
  std::map<std::string, std::string> fields;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::size_t value = line.find_first_not_of(" \t", colon + 1);
    fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  return fields;
}

std::string LimitLine(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name, 0) == 0) return line;
  }
  return "";
}

// A client of the real decoder, which starts with the first request; a
// bitmap to decode into; the quarters picture as a PNG file.
class DecoderClientTest : public ::testing::Test {
 protected:
  DecoderClient client_{decoder::DecoderPath()};
  vcl::TBitmap bitmap_;
  const std::string png_ = fixtures::DataBytes("quarters.png");
};

}  // namespace

// Every file is decoded by a process that has decoded nothing before,
// forked by the one launcher, and ended when its file is done: no decoder
// is left between files.
TEST_F(DecoderClientTest, EveryFileHasADecoderOfItsOwn) {
  struct Case {
    const char* file;
    int format;
    int tolerance;
  } cases[] = {
      {"quarters.png", FIF_PNG, 0},       {"quarters.tif", FIF_TIFF, 0},
      {"quarters_48bit.png", FIF_PNG, 1}, {"quarters.gif", FIF_GIF, 0},
      {"quarters.psd", FIF_PSD, 0},       {"quarters_pal.pcx", FIF_PCX, 0},
      {"quarters.png", FIF_PNG, 0},
  };
  // GIF has no header read: its size comes from the caller.
  DecodeLimits limits = Limits();
  limits.knownWidth = 32;
  limits.knownHeight = 24;
  std::set<pid_t> decoders;
  pid_t launcher = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fixtures::PaintQuarters(bitmap_, 3, 3);  // something else first
    ASSERT_EQ(Decode(client_, c.format, fixtures::DataBytes(c.file), bitmap_, limits),
              DecodeResult::kDecoded);
    EXPECT_EQ(bitmap_.Width(), 32);
    EXPECT_EQ(bitmap_.Height(), 24);
    EXPECT_EQ(fixtures::CheckQuarters(bitmap_, c.tolerance), "");
    EXPECT_TRUE(decoders.insert(g_servedBy).second) << "a decoder of its own";
    EXPECT_NE(g_servedBy, client_.LauncherPid());
    if (launcher == 0) launcher = client_.LauncherPid();
    EXPECT_EQ(client_.LauncherPid(), launcher) << "one launcher for file after file";
    EXPECT_EQ(client_.DecoderPid(), 0);
    EXPECT_EQ(ChildrenOf(launcher), std::set<pid_t>()) << "no decoder left, not even a zombie";
  }
  EXPECT_TRUE(Alive(launcher));
}

TEST_F(DecoderClientTest, RefusedFilesFailWithoutEndingTheLauncher) {
  ASSERT_EQ(Decode(client_, FIF_PNG, png_, bitmap_), DecodeResult::kDecoded);
  const pid_t launcher = client_.LauncherPid();

  DecodeLimits small = Limits();
  small.maxPixels = 32 * 24 - 1;
  DecodeLimits choosy = Limits();
  std::int64_t askedWidth = 0, askedHeight = 0;
  choosy.acceptSize = [&](std::int64_t width, std::int64_t height) {
    askedWidth = width;
    askedHeight = height;
    return false;
  };
  struct Case {
    const char* name;
    int format;
    std::string bytes;
    DecodeLimits limits;
    DecodeResult expected;
  } cases[] = {
      {"png as bmp", FIF_BMP, png_, Limits(), DecodeResult::kFailed},
      {"text", FIF_TIFF, "Hello, this is text.", Limits(), DecodeResult::kFailed},
      {"format outside the table", 3, png_, Limits(), DecodeResult::kFailed},
      {"one pixel over the limit", FIF_PNG, png_, small, DecodeResult::kTooLarge},
      {"size refused by the caller", FIF_PNG, png_, choosy, DecodeResult::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(client_, c.format, c.bytes, bitmap_, c.limits), c.expected);
    EXPECT_EQ(client_.LauncherPid(), launcher) << "a refused file is no reason for a new launcher";
    EXPECT_EQ(ChildrenOf(launcher), std::set<pid_t>());
  }
  EXPECT_EQ(askedWidth, 32);
  EXPECT_EQ(askedHeight, 24);
  int refused = 0;
  decoder::SealedPixels pixels;
  const DecodeResult none = client_.Decode(
      FIF_PNG, reinterpret_cast<const std::uint8_t*>(png_.data()), png_.size(), Limits(),
      [&](int, int) -> std::size_t {
        ++refused;
        return 0;
      },
      pixels);
  EXPECT_EQ(none, DecodeResult::kFailed);
  EXPECT_EQ(refused, 1);
  ASSERT_EQ(Decode(client_, FIF_PNG, png_, bitmap_), DecodeResult::kDecoded);
  EXPECT_EQ(client_.LauncherPid(), launcher);
}

// What a decoder taken over by a file would try first: files, sockets,
// programs, the limits the window set, a look at paths, another process's
// clock, more memory of the window's.
TEST_F(DecoderClientTest, SandboxRefusesFilesSocketsProgramsLimitsAndPaths) {
  using namespace decoder::protocol;
  int errnos[kProbeCount];
  std::fill(std::begin(errnos), std::end(errnos), -1);
  ASSERT_TRUE(client_.ProbeSandbox(Limits(), errnos));
  const std::map<int, const char*> names = {
      {kProbeOpenRead, "open for reading"},
      {kProbeCreateFile, "create a file"},
      {kProbeUnixSocket, "unix socket"},
      {kProbeInetSocket, "inet socket"},
      {kProbeExec, "execve"},
      {kProbeFork, "fork"},
      {kProbeMemfd, "memfd_create"},
      {kProbeLimitsOfParent, "limits of the window process"},
      {kProbeRaiseLimit, "setrlimit up to the hard limit"},
      {kProbeRaiseOwnLimit, "prlimit64 on itself up to the hard limit"},
      {kProbeStatPath, "newfstatat of a path"},
      {kProbeStatEmptyPath, "newfstatat of a path with AT_EMPTY_PATH"},
      {kProbeParentClock, "CPU clock of the window process"},
  };
  for (const auto& [probe, name] : names) EXPECT_EQ(errnos[probe], EPERM) << name;
  // The window's memory object is sealed, and no file may grow at all.
  EXPECT_TRUE(errnos[kProbeGrowMemory] == EFBIG || errnos[kProbeGrowMemory] == EPERM)
      << "write past the end of the file's memory: " << errnos[kProbeGrowMemory];
  ASSERT_EQ(names.size() + 1, static_cast<std::size_t>(kProbeCount)) << "every probe is checked";
  // Still serving after the probe.
  EXPECT_EQ(Decode(client_, FIF_PNG, png_, bitmap_), DecodeResult::kDecoded);
}

// Every system call outside the decoder's list fails, whatever its number
// (numbers no kernel knows included); the calls on the list are left out
// here (with arguments 0 some would end the decoder), and those allowed
// only for some arguments are probed above.
TEST_F(DecoderClientTest, EveryOtherSystemCallFailsInTheDecoder) {
  const std::set<long> allowed = {
      SYS_read,           SYS_pread64,       SYS_write,
      SYS_readv,          SYS_writev,        SYS_recvmsg,
      SYS_sendmsg,        SYS_lseek,         SYS_close,
      SYS_fstat,          SYS_mmap,          SYS_munmap,
      SYS_mremap,         SYS_mprotect,      SYS_brk,
      SYS_madvise,        SYS_futex,         SYS_gettimeofday,
      SYS_getrusage,      SYS_sched_yield,   SYS_restart_syscall,
      SYS_getpid,         SYS_gettid,        SYS_rt_sigreturn,
      SYS_rt_sigprocmask, SYS_rt_sigaction,  SYS_exit,
      SYS_exit_group,     SYS_clock_gettime, SYS_clock_getres,
      SYS_tgkill,
  };
  std::vector<long> numbers;
  for (long nr = 0; nr < 1024; ++nr) {
#if defined(__x86_64__)
    // No x86-64 kernel assigns these; some virtual machines take them as
    // calls to their host before any filter sees them (one is an illegal
    // instruction even in a process without a filter).
    if (nr >= 335 && nr < 424) continue;
#endif
    if (!allowed.count(nr)) numbers.push_back(nr);
  }
#if defined(__x86_64__)
  for (long nr : {SYS_read, SYS_openat, SYS_setrlimit}) numbers.push_back(0x40000000 | nr);  // x32
#endif
  std::string allowedAfterAll;
  for (long nr : numbers) {
    const int error = client_.ProbeSystemCall(Limits(), nr);
    if (error != EPERM) allowedAfterAll += std::to_string(nr) + " (" + std::to_string(error) + ") ";
  }
  EXPECT_EQ(allowedAfterAll, "") << "system calls that did not fail with EPERM";
  EXPECT_EQ(client_.ProbeSystemCall(Limits(), SYS_getpid), 0) << "an allowed call goes through";
  EXPECT_EQ(Decode(client_, FIF_PNG, png_, bitmap_), DecodeResult::kDecoded);
}

// The descriptors (by number), confinement and limits of process pid, as
// failures.
std::string Confinement(pid_t pid, std::size_t descriptors) {
  std::ostringstream problems;
  std::map<std::string, std::string> fds;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    fds[entry.path().filename().string()] = std::filesystem::read_symlink(entry.path()).string();
  }
  std::string listing;
  for (const auto& [fd, target] : fds) listing += fd + " -> " + target + "; ";
  if (fds.size() != descriptors) problems << "descriptors: " << listing << "\n";
  for (const char* standard : {"0", "1", "2"}) {
    if (fds[standard] != "/dev/null") problems << standard << " is " << fds[standard] << "\n";
  }
  if (fds["3"].rfind("socket:", 0) != 0) problems << "3 is " << fds["3"] << "\n";
  if (Status(pid)["NoNewPrivs"] != "1") problems << "new privileges allowed\n";
  if (ReadLine("/proc/" + std::to_string(pid) + "/oom_score_adj") != "1000") {
    problems << "oom_score_adj " << ReadLine("/proc/" + std::to_string(pid) + "/oom_score_adj")
             << "\n";
  }
  if (LimitLine(pid, "Max core file size").find(" 0 ") == std::string::npos) {
    problems << LimitLine(pid, "Max core file size") << "\n";
  }
  return problems.str();
}

TEST_F(DecoderClientTest, DecoderHoldsOnlyItsOwnDescriptorsAndLimits) {
  // A descriptor of this process that the decoder must not inherit, even
  // though it is not close-on-exec.
  const int leak = open("/proc/self/status", O_RDONLY);
  ASSERT_GE(leak, 0);
  std::string launcherSeen, decoderSeen;
  std::map<std::string, std::string> status;
  std::string addressSpace, cpu, files, fileSize;
  pid_t decoderPid = 0;
  decoder::SealedPixels pixels;
  ASSERT_EQ(client_.Decode(
                FIF_PNG, reinterpret_cast<const std::uint8_t*>(png_.data()), png_.size(),
                Limits(std::chrono::milliseconds(4500)),
                [&](int width, int height) {
                  // The decoder waits for its target: as it is while it decodes.
                  decoderPid = client_.DecoderPid();
                  launcherSeen = Confinement(client_.LauncherPid(), 4);
                  decoderSeen = Confinement(decoderPid, 4);
                  status = Status(decoderPid);
                  addressSpace = LimitLine(decoderPid, "Max address space");
                  cpu = LimitLine(decoderPid, "Max cpu time");
                  files = LimitLine(decoderPid, "Max open files");
                  fileSize = LimitLine(decoderPid, "Max file size");
                  return vcl::TBitmap::MemoryFor(width, height);
                },
                pixels),
            DecodeResult::kDecoded);
  close(leak);
  EXPECT_EQ(launcherSeen, "") << "the launcher";
  EXPECT_EQ(decoderSeen, "") << "the decoder";
  EXPECT_EQ(status["Seccomp"], "2") << "a seccomp filter";
  EXPECT_EQ(status["PPid"], std::to_string(client_.LauncherPid()));
  EXPECT_NE(addressSpace.find("bytes"), std::string::npos);
  EXPECT_EQ(addressSpace.find("unlimited"), std::string::npos);
  EXPECT_NE(cpu.find(" 5 "), std::string::npos) << "the wall time, rounded up: " << cpu;
  EXPECT_NE(files.find(" 8 "), std::string::npos) << files;
  EXPECT_NE(fileSize.find(" 0 "), std::string::npos) << fileSize;
  // The window set the soft address-space limit for this picture, below
  // the hard one.
  std::istringstream limits(addressSpace.substr(25));
  std::uint64_t soft = 0, hard = 0;
  limits >> soft >> hard;
  EXPECT_GT(soft, 0u);
  EXPECT_LT(soft, hard) << addressSpace;
  EXPECT_FALSE(Alive(decoderPid)) << "ended and reaped with its request";
}

TEST_F(DecoderClientTest, KilledDecoderFailsThatFileAndTheNextStartsAfresh) {
  ASSERT_EQ(Decode(client_, FIF_PNG, png_, bitmap_), DecodeResult::kDecoded);
  const pid_t launcher = client_.LauncherPid();

  int calls = 0;
  pid_t killed = 0;
  EXPECT_EQ(Decode(client_, FIF_PNG, SlowPng(), bitmap_, Limits(),
                   [&] {
                     if (++calls > 1) return;
                     killed = client_.DecoderPid();
                     kill(killed, SIGKILL);
                   }),
            DecodeResult::kFailed);
  EXPECT_GE(calls, 1) << "the callback runs while the decoder works";
  EXPECT_FALSE(Alive(killed)) << "killed and reaped";
  ASSERT_EQ(Decode(client_, FIF_PNG, png_, bitmap_), DecodeResult::kDecoded);
  EXPECT_EQ(fixtures::CheckQuarters(bitmap_, 0), "");
  EXPECT_EQ(client_.LauncherPid(), launcher);

  // The launcher killed between two requests: noticed before the next one.
  kill(launcher, SIGKILL);
  while (Alive(launcher) && Status(launcher)["State"].rfind("Z", 0) != 0) usleep(1000);
  ASSERT_EQ(Decode(client_, FIF_PNG, png_, bitmap_), DecodeResult::kDecoded);
  EXPECT_NE(client_.LauncherPid(), launcher);
  EXPECT_FALSE(Alive(launcher)) << "reaped";

  // And while a decoder works: that file fails, its decoder dies with the
  // launcher, and the next file gets a new launcher.
  const pid_t second = client_.LauncherPid();
  killed = 0;
  calls = 0;
  EXPECT_EQ(Decode(client_, FIF_PNG, SlowPng(), bitmap_, Limits(),
                   [&] {
                     if (++calls > 1) return;
                     killed = client_.DecoderPid();
                     kill(second, SIGKILL);
                   }),
            DecodeResult::kFailed);
  ASSERT_EQ(Decode(client_, FIF_PNG, png_, bitmap_), DecodeResult::kDecoded);
  EXPECT_NE(client_.LauncherPid(), second);
  for (int i = 0; i < 1000 && Alive(killed) && Status(killed)["State"].rfind("Z", 0) != 0; ++i) {
    usleep(1000);
  }
  EXPECT_TRUE(!Alive(killed) || Status(killed)["State"].rfind("Z", 0) == 0)
      << "the decoder died with its launcher";
}

// A request that runs past its wall time fails at once and its decoder is
// ended; its CPU time is bounded by the same figure.
TEST_F(DecoderClientTest, RequestPastTheWallTimeBoundFails) {
  ASSERT_EQ(Decode(client_, FIF_PNG, png_, bitmap_), DecodeResult::kDecoded);
  SlowPng();  // made before the clock starts
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(Decode(client_, FIF_PNG, SlowPng(), bitmap_, Limits(std::chrono::milliseconds(30))),
            DecodeResult::kFailed);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(ChildrenOf(client_.LauncherPid()), std::set<pid_t>()) << "its decoder was ended";
  ASSERT_EQ(Decode(client_, FIF_PNG, png_, bitmap_), DecodeResult::kDecoded);
  // With time enough the same file decodes.
  ASSERT_EQ(Decode(client_, FIF_PNG, SlowPng(), bitmap_), DecodeResult::kDecoded);
  EXPECT_EQ(bitmap_.Width(), 4000);
}

TEST_F(DecoderClientTest, EndsItsLauncherAndFailsWithoutOne) {
  pid_t launcher = 0;
  {
    DecoderClient client(decoder::DecoderPath());
    vcl::TBitmap bitmap;
    ASSERT_EQ(Decode(client, FIF_PNG, png_, bitmap), DecodeResult::kDecoded);
    launcher = client.LauncherPid();
  }
  EXPECT_FALSE(Alive(launcher)) << "ended and reaped, no zombie left";

  DecoderClient missing(std::filesystem::temp_directory_path() / "no-such-decoder");
  vcl::TBitmap bitmap;
  EXPECT_EQ(Decode(missing, FIF_PNG, png_, bitmap), DecodeResult::kFailed);
  EXPECT_EQ(missing.LauncherPid(), 0);
}

TEST_F(DecoderClientTest, ExceptionFromACallbackEndsTheRequest) {
  const std::string& slow = SlowPng();
  // While the decoder works, and when the target is sized.
  pid_t working = 0;
  EXPECT_THROW(Decode(client_, FIF_PNG, slow, bitmap_, Limits(),
                      [&] {
                        working = client_.DecoderPid();
                        throw std::runtime_error("closed");
                      }),
               std::runtime_error);
  EXPECT_EQ(client_.DecoderPid(), 0);
  EXPECT_FALSE(Alive(working));
  decoder::SealedPixels pixels;
  EXPECT_THROW(
      client_.Decode(
          FIF_PNG, reinterpret_cast<const std::uint8_t*>(slow.data()), slow.size(), Limits(),
          [&](int, int) -> std::size_t {
            working = client_.DecoderPid();
            throw std::runtime_error("no memory");
          },
          pixels),
      std::runtime_error);
  EXPECT_EQ(client_.DecoderPid(), 0);
  EXPECT_FALSE(Alive(working));
  ASSERT_EQ(Decode(client_, FIF_PNG, png_, bitmap_), DecodeResult::kDecoded);
  EXPECT_EQ(fixtures::CheckQuarters(bitmap_, 0), "");
}

TEST_F(DecoderClientTest, NestedRequestFailsAtOnce) {
  vcl::TBitmap outer, inner;
  DecodeResult nested = DecodeResult::kDecoded;
  bool asked = false;
  EXPECT_EQ(Decode(client_, FIF_PNG, SlowPng(), outer, Limits(),
                   [&] {
                     if (asked) return;
                     asked = true;
                     nested = Decode(client_, FIF_PNG, png_, inner);
                   }),
            DecodeResult::kDecoded);
  EXPECT_TRUE(asked);
  EXPECT_EQ(nested, DecodeResult::kFailed);
  EXPECT_EQ(outer.Width(), 4000);
}

TEST_F(DecoderClientTest, FileThatCorruptsTheDecoderDoesNotSinkTheNextOne) {
  // FreeImage writes past its buffers on these files, often without
  // failing at once; the decoder may then break down on the next file,
  // which gets a fresh decoder. (The loader's checks keep these files from
  // the decoder.)
  for (const auto& [file, format] : {std::pair{"ico_negative_width.ico", FIF_ICO},
                                     std::pair{"tga_colourmap_rle.tga", FIF_TARGA}}) {
    const std::string bytes = ReadFileBytes(std::string(PELLUMBRA_REGRESS_DATA) + "/" + file);
    ASSERT_FALSE(bytes.empty());
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(file) + " round " + std::to_string(round));
      Decode(client_, format, bytes, bitmap_);
      ASSERT_EQ(Decode(client_, FIF_PNG, png_, bitmap_), DecodeResult::kDecoded);
      EXPECT_EQ(fixtures::CheckQuarters(bitmap_, 0), "");
    }
  }
}
