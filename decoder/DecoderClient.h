// The window process's side of the decoder: starts `pellumbra-decoder`
// (its launcher) from the program folder and keeps it for the next
// picture; every request is served by a decoder process of its own, which
// the launcher forks for it and ends when the request is over, so that no
// decoder outlives its picture and no file reaches another. It hands the
// decoder a file's bytes and gets the pixels back in a fresh memory object,
// which is sealed against every change before the caller sees it. A
// decoder that crashes, breaks one of its limits, answers out of the
// protocol's order, sends a size it was not allowed, keeps hold of the
// pixels or runs past the wall-time bound fails its file. The decoder's
// address-space limit is set from here for each step of a request: what
// the header read needs, then what the accepted picture needs; its CPU time
// is bounded by the request's wall time.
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
  // Longest time one request may take, start-up of a decoder included;
  // also the decoder's CPU time (rounded up to whole seconds).
  std::chrono::milliseconds wallTime{20000};
  // The picture's sides as the caller read them from the file's bytes; 0
  // where it could not. A format without a header read (the decoder then
  // reports 0 x 0) is decoded only with these: a picture whose size is
  // known nowhere before its pixels is refused.
  std::int64_t knownWidth = 0;
  std::int64_t knownHeight = 0;
  // Optional: asked with the size that the file's header (or else
  // knownWidth x knownHeight) claims, before its pixels are decoded and
  // before maxPixels is applied; false refuses the file. The decoded
  // picture may be no wider and no higher than what was accepted. The time
  // it takes does not count against wallTime.
  std::function<bool(std::int64_t width, std::int64_t height)> acceptSize;
};

// Told the sides of the decoded picture before its pixels are written;
// returns the bytes of memory to give them (RowBytes(width) * height
// (PictureDecode.h) at least; the rest stays zero), or 0 to give up. It may
// throw; the decoder is then ended and the exception passes on.
using PrepareTarget = std::function<std::size_t(int width, int height)>;

// A decoded picture: its rows, RowBytes(width) apart and row 0 on top, from
// offset 0 of a memfd that is sealed against writes and resizing
// (F_SEAL_WRITE, F_SEAL_GROW, F_SEAL_SHRINK and F_SEAL_SEAL), so that no
// process can change a byte of it any more. Owns the descriptor.
class SealedPixels {
 public:
  SealedPixels() = default;
  ~SealedPixels() { Reset(); }
  SealedPixels(const SealedPixels&) = delete;
  SealedPixels& operator=(const SealedPixels&) = delete;

  int fd() const { return fd_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Closes what is held and takes fd (-1 for none).
  void Reset(int fd = -1, int width = 0, int height = 0);

 private:
  int fd_ = -1;
  int width_ = 0;
  int height_ = 0;
};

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
  // Ends the launcher and waits for it.
  ~DecoderClient();
  DecoderClient(const DecoderClient&) = delete;
  DecoderClient& operator=(const DecoderClient&) = delete;

  // Decodes size bytes (a whole file) as FreeImage format `format`; pixels
  // gets the picture when the result is kDecoded (prepare says how much
  // memory it gets) and holds nothing otherwise. bytes must stay valid
  // during the call.
  DecodeResult Decode(int format, const std::uint8_t* bytes, std::size_t size,
                      const DecodeLimits& limits, const PrepareTarget& prepare,
                      SealedPixels& pixels, const WhileWaiting& whileWaiting = {});

  // Process id of the decoder serving the request in progress (from the
  // callbacks); 0 when none does.
  pid_t DecoderPid() const { return decoder_; }
  // Process id of the launcher; 0 when none runs.
  pid_t LauncherPid() const { return launcher_; }

  // Asks a decoder (made for limits) to try what its sandbox forbids;
  // fills errnos (indexed by protocol::Probe, 0 where a call succeeded).
  // Returns false when the decoder did not answer.
  bool ProbeSandbox(const DecodeLimits& limits, int (&errnos)[protocol::kProbeCount]);

  // Asks a decoder (made for limits) to make system call nr with every
  // argument 0; the errno it got (0 for success), or -1 when the decoder
  // did not answer.
  int ProbeSystemCall(const DecodeLimits& limits, long nr);

 private:
  DecodeResult DecodeOnce(int format, const std::uint8_t* bytes, std::size_t size,
                          const DecodeLimits& limits,
                          std::chrono::steady_clock::time_point deadline,
                          const PrepareTarget& prepare, SealedPixels& pixels,
                          const WhileWaiting& whileWaiting);
  bool StartLauncher(std::chrono::steady_clock::time_point deadline,
                     const WhileWaiting& whileWaiting);
  void StopLauncher();
  // A fresh decoder for one request, with the limits for maxPixels and
  // the file memory as it is now; false when none could be had.
  bool StartDecoder(std::int64_t maxPixels, std::chrono::milliseconds wallTime,
                    std::chrono::steady_clock::time_point deadline,
                    const WhileWaiting& whileWaiting);
  bool SpawnDecoder(const protocol::Request& spawn);
  // Has the launcher kill and reap the decoder, whatever state it is in.
  void EndDecoder();
  bool LimitAddressSpace(std::uint64_t bytes);
  bool FillInput(const std::uint8_t* bytes, std::size_t size);
  void UnmapInput();
  bool SendRequest(const protocol::Request& request, int fd);
  bool AwaitMessage(int socket, std::chrono::steady_clock::time_point deadline,
                    const WhileWaiting& whileWaiting);
  bool AwaitReply(int socket, std::chrono::steady_clock::time_point deadline,
                  const WhileWaiting& whileWaiting, protocol::Reply& reply);

  std::string executable_;
  pid_t launcher_ = 0;
  int launcherSocket_ = -1;
  // The decoder of the request in progress and the window's end of its
  // socket.
  pid_t decoder_ = 0;
  int socket_ = -1;
  // Its hard address-space limit, and what it used when it was ready.
  std::uint64_t hardAddressSpace_ = 0;
  std::uint64_t baseAddressSpace_ = 0;
  // The file bytes go here (a memfd, mapped, sealed against resizing),
  // reused from request to request while they fit.
  int input_ = -1;
  std::uint8_t* inputMap_ = nullptr;
  std::size_t inputCapacity_ = 0;
  bool busy_ = false;
};

// The decoder program beside the running executable.
std::string DecoderPath();

}  // namespace decoder
