// The window process's side of the decoder process: starts
// `pellumbra-decoder` from the program folder, keeps it alive from one
// picture to the next, hands it a file's bytes and gets the pixels back in
// the caller's shared memory. A decoder that crashes, breaks one of its
// limits, sends nonsense or runs past the wall-time bound is killed; that
// file fails (a crash of a decoder that had served other files first gets
// the file one more try on a fresh one) and the next request starts a fresh
// decoder.
//
// Not thread-safe; one request at a time (a request made from inside the
// whileWaiting callback of another fails at once).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decoder/DecoderProtocol.h"

namespace decoder {

struct DecodeLimits {
  // Pictures with more pixels are refused after the header read, before
  // their pixels are decoded. Also sets the decoder's address-space limit.
  std::int64_t maxPixels = 0;
  // Longest time one request may take, start-up of a decoder included.
  std::chrono::milliseconds wallTime{20000};
  // Optional: asked with the size a file's header claims before its pixels
  // are decoded (before maxPixels is applied); false refuses the file. The
  // time it takes does not count against wallTime.
  std::function<bool(std::int64_t width, std::int64_t height)> acceptSize;
};

// Sizes the caller's target for width x height pixels and returns a memfd
// of at least RowBytes(width) * height bytes (PictureDecode.h) that the
// decoder writes the rows into from offset 0; -1 to give up. It may throw;
// the decoder is then ended and the exception passes on.
using PrepareTarget = std::function<int(int width, int height)>;

// Called about every 50 ms while the decoder works. It may throw; the
// decoder is then ended and the exception passes on.
using WhileWaiting = std::function<void()>;

enum class DecodeResult {
  kDecoded,   // the target holds the picture
  kTooLarge,  // the header claims more than maxPixels pixels
  kFailed,    // unreadable, not of that format, refused by acceptSize, or
              // the decoder failed; the target's contents are unspecified
};

class DecoderClient {
 public:
  // executable: the decoder program (DecoderPath() in the program).
  explicit DecoderClient(std::string executable);
  // Ends the decoder and waits for it.
  ~DecoderClient();
  DecoderClient(const DecoderClient&) = delete;
  DecoderClient& operator=(const DecoderClient&) = delete;

  // Decodes size bytes (a whole file) as FreeImage format `format` into the
  // target that prepare provides. bytes must stay valid during the call.
  // profile (when set) gets the picture's embedded colour profile when it
  // is decoded and has one that suits a 24-bit RGB copy and is at most
  // protocol::kMaxProfileBytes long; it is emptied otherwise.
  DecodeResult Decode(int format, const std::uint8_t* bytes, std::size_t size,
                      const DecodeLimits& limits, const PrepareTarget& prepare,
                      const WhileWaiting& whileWaiting = {},
                      std::vector<std::uint8_t>* profile = nullptr);

  // Process id of the running decoder; 0 when none runs.
  pid_t DecoderPid() const { return pid_; }

  // Asks the decoder (started with limits) to try what its sandbox forbids;
  // fills errnos (indexed by protocol::Probe, 0 where a call succeeded).
  // Returns false when the decoder did not answer.
  bool ProbeSandbox(const DecodeLimits& limits, int (&errnos)[protocol::kProbeCount]);

 private:
  DecodeResult DecodeOnce(int format, const std::uint8_t* bytes, std::size_t size,
                          const DecodeLimits& limits,
                          std::chrono::steady_clock::time_point deadline,
                          const PrepareTarget& prepare, const WhileWaiting& whileWaiting,
                          std::vector<std::uint8_t>& profile);
  bool EnsureRunning(const DecodeLimits& limits, std::size_t inputBytes);
  bool Start(std::int64_t maxPixels, std::uint64_t inputAllowance, std::uint64_t cpuSeconds);
  void Stop();
  bool FillInput(const std::uint8_t* bytes, std::size_t size);
  void UnmapInput();
  bool SendRequest(const protocol::Request& request, int fd);
  bool AwaitMessage(std::chrono::steady_clock::time_point deadline,
                    const WhileWaiting& whileWaiting);
  bool AwaitReply(std::chrono::steady_clock::time_point deadline, const WhileWaiting& whileWaiting,
                  protocol::Reply& reply);
  bool ReceiveProfile(std::chrono::steady_clock::time_point deadline,
                      const WhileWaiting& whileWaiting, std::size_t bytes,
                      std::vector<std::uint8_t>& profile);
  DecodeResult Fail();

  std::string executable_;
  pid_t pid_ = 0;
  int socket_ = -1;
  // What the running decoder's limits were made for.
  std::int64_t startedPixels_ = 0;
  std::uint64_t startedInput_ = 0;
  std::uint64_t startedCpuSeconds_ = 0;
  std::int64_t cpuMillis_ = 0;
  // The file bytes go here (a memfd, mapped), reused from request to
  // request.
  int input_ = -1;
  std::uint8_t* inputMap_ = nullptr;
  std::size_t inputCapacity_ = 0;
  bool busy_ = false;
  bool crashed_ = false;  // the last decoder ended died of a fault or an abort
};

// The decoder program beside the running executable.
std::string DecoderPath();

}  // namespace decoder
