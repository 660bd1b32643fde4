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

// Decodes bytes into bitmap through the client, the way the loader does.
DecodeResult Decode(DecoderClient& client, int format, const std::string& bytes,
                    vcl::TBitmap& bitmap, const DecodeLimits& limits = Limits(),
                    const decoder::WhileWaiting& whileWaiting = {},
                    std::vector<unsigned char>* profile = nullptr) {
  decoder::SealedPixels pixels;
  const DecodeResult result = client.Decode(
      format, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), limits,
      [](int width, int height) { return vcl::TBitmap::MemoryFor(width, height); }, pixels,
      whileWaiting, profile);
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

TEST_F(DecoderClientTest, DecodesFileAfterFileWithOneDecoder) {
  struct Case {
    const char* file;
    int format;
    int tolerance;
  } cases[] = {
      {"quarters.png", FIF_PNG, 0},       {"quarters.tif", FIF_TIFF, 0},
      {"quarters_48bit.png", FIF_PNG, 1}, {"quarters.gif", FIF_GIF, 0},
      {"quarters.psd", FIF_PSD, 0},       {"quarters_pal.pcx", FIF_PCX, 0},
  };
  // GIF has no header read: its size comes from the caller.
  DecodeLimits limits = Limits();
  limits.knownWidth = 32;
  limits.knownHeight = 24;
  pid_t decoderPid = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fixtures::PaintQuarters(bitmap_, 3, 3);  // something else first
    ASSERT_EQ(Decode(client_, c.format, fixtures::DataBytes(c.file), bitmap_, limits),
              DecodeResult::kDecoded);
    EXPECT_EQ(bitmap_.Width(), 32);
    EXPECT_EQ(bitmap_.Height(), 24);
    EXPECT_EQ(fixtures::CheckQuarters(bitmap_, c.tolerance), "");
    if (decoderPid == 0) decoderPid = client_.DecoderPid();
    EXPECT_EQ(client_.DecoderPid(), decoderPid) << "one decoder serves file after file";
  }
  EXPECT_TRUE(Alive(decoderPid));
}

// The embedded colour profile comes back with the pixels when it suits the
// 24-bit copy and is at most 1 MB; any other is dropped and the picture
// still decodes, on the same decoder.
TEST_F(DecoderClientTest, HandsBackTheColourProfileWithinItsBound) {
  using Profile = std::vector<unsigned char>;
  constexpr std::size_t kBound = decoder::protocol::kMaxProfileBytes;
  const Profile small = fixtures::MakeProfile(3000, 0x11);
  const Profile other = fixtures::MakeProfile(500, 0x22);
  const Profile atBound = fixtures::MakeProfile(kBound, 0x33);
  const Profile overBound = fixtures::MakeProfile(kBound + 1, 0x44);
  const Profile gray = fixtures::MakeProfile(600, 0x55, "GRAY");
  Profile unsigned_ = small;
  unsigned_[36] = 'x';  // no "acsp"
  Profile longerThanItsData = small;
  longerThanItsData[1] = 0x10;  // claims 1 MB and more

  struct Case {
    const char* name;
    int format;
    const Profile& embedded;
    const Profile& expected;
    bool damage = false;  // a byte of the compressed profile changed
  } cases[] = {
      {"png", FIF_PNG, small, small},
      {"untagged png after it", FIF_PNG, {}, {}},
      {"png at the bound", FIF_PNG, atBound, atBound},
      {"png over the bound", FIF_PNG, overBound, {}},
      {"png with a damaged profile", FIF_PNG, small, {}, true},
      {"tiff", FIF_TIFF, other, other},
      {"tiff at the bound", FIF_TIFF, atBound, atBound},
      {"tiff over the bound", FIF_TIFF, overBound, {}},
      {"grey profile", FIF_TIFF, gray, {}},
      {"without signature", FIF_TIFF, unsigned_, {}},
      {"longer than its data", FIF_TIFF, longerThanItsData, {}},
      {"untagged tiff", FIF_TIFF, {}, {}},
  };
  pid_t decoderPid = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = fixtures::QuartersWithProfile(c.format, c.embedded);
    if (c.damage) file[file.find("iCCP") + 40] ^= 0x5A;
    Profile profile{1, 2, 3};
    ASSERT_EQ(Decode(client_, c.format, file, bitmap_, Limits(), {}, &profile),
              DecodeResult::kDecoded);
    EXPECT_EQ(fixtures::CheckQuarters(bitmap_, 0), "");
    EXPECT_TRUE(profile == c.expected) << "got " << profile.size() << " bytes";
    if (decoderPid == 0) decoderPid = client_.DecoderPid();
    EXPECT_EQ(client_.DecoderPid(), decoderPid) << "a dropped profile is no error";
  }

  Profile profile{1, 2, 3};
  const std::string broken = "\x89PNG\r\n\x1a\nnot a picture";
  EXPECT_EQ(Decode(client_, FIF_PNG, broken, bitmap_, Limits(), {}, &profile),
            DecodeResult::kFailed);
  EXPECT_TRUE(profile.empty());
}

TEST_F(DecoderClientTest, RefusedFilesFailWithoutEndingTheDecoder) {
  ASSERT_EQ(Decode(client_, FIF_PNG, png_, bitmap_), DecodeResult::kDecoded);
  const pid_t decoderPid = client_.DecoderPid();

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
    EXPECT_EQ(client_.DecoderPid(), decoderPid) << "a refused file is no reason for a new decoder";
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
  EXPECT_EQ(client_.DecoderPid(), decoderPid);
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

TEST_F(DecoderClientTest, DecoderHoldsOnlyItsOwnDescriptorsAndLimits) {
  // A descriptor of this process that the decoder must not inherit, even
  // though it is not close-on-exec.
  const int leak = open("/proc/self/status", O_RDONLY);
  ASSERT_GE(leak, 0);
  ASSERT_EQ(Decode(client_, FIF_PNG, png_, bitmap_), DecodeResult::kDecoded);
  const pid_t pid = client_.DecoderPid();
  close(leak);

  std::map<std::string, std::string> fds;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    fds[entry.path().filename().string()] = std::filesystem::read_symlink(entry.path()).string();
  }
  std::string listing;
  for (const auto& [fd, target] : fds) listing += fd + " -> " + target + "\n";
  ASSERT_EQ(fds.size(), 4u) << listing;
  for (const char* standard : {"0", "1", "2"}) EXPECT_EQ(fds[standard], "/dev/null") << standard;
  EXPECT_EQ(fds["3"].rfind("socket:", 0), 0u) << fds["3"];

  std::map<std::string, std::string> status = Status(pid);
  EXPECT_EQ(status["NoNewPrivs"], "1");
  EXPECT_EQ(status["Seccomp"], "2") << "a seccomp filter";
  EXPECT_NE(LimitLine(pid, "Max address space").find("bytes"), std::string::npos);
  EXPECT_EQ(LimitLine(pid, "Max address space").find("unlimited"), std::string::npos);
  EXPECT_EQ(LimitLine(pid, "Max cpu time").find("unlimited"), std::string::npos);
  EXPECT_NE(LimitLine(pid, "Max core file size").find(" 0 "), std::string::npos)
      << LimitLine(pid, "Max core file size");
  EXPECT_NE(LimitLine(pid, "Max file size").find(" 0 "), std::string::npos)
      << LimitLine(pid, "Max file size");
  // The window set the soft address-space limit for the last picture,
  // below the hard one.
  std::istringstream addressSpace(LimitLine(pid, "Max address space").substr(25));
  std::uint64_t soft = 0, hard = 0;
  addressSpace >> soft >> hard;
  EXPECT_GT(soft, 0u);
  EXPECT_LT(soft, hard) << LimitLine(pid, "Max address space");
}

TEST_F(DecoderClientTest, KilledDecoderFailsThatFileAndTheNextStartsAfresh) {
  ASSERT_EQ(Decode(client_, FIF_PNG, png_, bitmap_), DecodeResult::kDecoded);
  const pid_t first = client_.DecoderPid();

  int calls = 0;
  EXPECT_EQ(Decode(client_, FIF_PNG, SlowPng(), bitmap_, Limits(),
                   [&] {
                     if (++calls == 1) kill(client_.DecoderPid(), SIGKILL);
                   }),
            DecodeResult::kFailed);
  EXPECT_GE(calls, 1) << "the callback runs while the decoder works";
  EXPECT_FALSE(Alive(first)) << "killed and reaped";

  ASSERT_EQ(Decode(client_, FIF_PNG, png_, bitmap_), DecodeResult::kDecoded);
  EXPECT_NE(client_.DecoderPid(), first);
  EXPECT_EQ(fixtures::CheckQuarters(bitmap_, 0), "");

  // Killed between two requests: noticed before the next one is sent.
  const pid_t second = client_.DecoderPid();
  kill(second, SIGKILL);
  while (Alive(second) && Status(second)["State"].rfind("Z", 0) != 0) usleep(1000);
  ASSERT_EQ(Decode(client_, FIF_PNG, png_, bitmap_), DecodeResult::kDecoded);
  EXPECT_NE(client_.DecoderPid(), second);
}

TEST_F(DecoderClientTest, RequestPastTheWallTimeBoundFails) {
  ASSERT_EQ(Decode(client_, FIF_PNG, png_, bitmap_), DecodeResult::kDecoded);
  const pid_t first = client_.DecoderPid();
  int calls = 0;
  SlowPng();  // made before the clock starts
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(Decode(client_, FIF_PNG, SlowPng(), bitmap_, Limits(std::chrono::milliseconds(30)),
                   [&] { ++calls; }),
            DecodeResult::kFailed);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_FALSE(Alive(first));
  ASSERT_EQ(Decode(client_, FIF_PNG, png_, bitmap_), DecodeResult::kDecoded);
  // With time enough the same file decodes.
  ASSERT_EQ(Decode(client_, FIF_PNG, SlowPng(), bitmap_), DecodeResult::kDecoded);
  EXPECT_EQ(bitmap_.Width(), 4000);
}

TEST_F(DecoderClientTest, EndsItsDecoderAndFailsWithoutOne) {
  pid_t pid = 0;
  {
    DecoderClient client(decoder::DecoderPath());
    vcl::TBitmap bitmap;
    ASSERT_EQ(Decode(client, FIF_PNG, png_, bitmap), DecodeResult::kDecoded);
    pid = client.DecoderPid();
  }
  EXPECT_FALSE(Alive(pid)) << "ended and reaped, no zombie left";

  DecoderClient missing(std::filesystem::temp_directory_path() / "no-such-decoder");
  vcl::TBitmap bitmap;
  EXPECT_EQ(Decode(missing, FIF_PNG, png_, bitmap), DecodeResult::kFailed);
  EXPECT_EQ(missing.DecoderPid(), 0);
}

TEST_F(DecoderClientTest, ExceptionFromACallbackEndsTheRequest) {
  const std::string& slow = SlowPng();
  // While the decoder works, and when the target is sized.
  EXPECT_THROW(
      Decode(client_, FIF_PNG, slow, bitmap_, Limits(), [] { throw std::runtime_error("closed"); }),
      std::runtime_error);
  EXPECT_EQ(client_.DecoderPid(), 0);
  decoder::SealedPixels pixels;
  EXPECT_THROW(
      client_.Decode(
          FIF_PNG, reinterpret_cast<const std::uint8_t*>(slow.data()), slow.size(), Limits(),
          [](int, int) -> std::size_t { throw std::runtime_error("no memory"); }, pixels),
      std::runtime_error);
  EXPECT_EQ(client_.DecoderPid(), 0);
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
