// The decoder program's first process. It sets up FreeImage once and then
// never reads a picture: for every request of the window process it forks a
// decoder that has decoded nothing before, confines it (Sandbox.h), lets it
// serve exactly one request and has it killed and reaped when the window
// says the request is over. Whatever a file makes of its decoder, it dies
// with it: no later file, and no memory the window handed it, stays within
// its reach. The messages are in DecoderProtocol.h.
#pragma once

#include <cstdint>

namespace decoder {

// Serves the one request of a decoder whose socket is on
// protocol::kSocketFd, after its sandbox is in place and it has said
// kReady. The process exits when it returns.
using ServeOneRequest = void (*)();

// Runs the launcher on protocol::kSocketFd until the window closes that
// socket: makes itself the first process the kernel kills when memory runs
// out (decoders inherit that), dies with the window, and forks a decoder
// running serve for every kSpawn. Returns the program's exit code.
int RunLauncher(ServeOneRequest serve);

// The window process's id, as the launcher saw it when it started (the
// decoders' probe of what they may not touch of it).
std::int32_t WindowProcess();

// The hard address-space limit the running decoder was given (for the
// probes).
std::uint64_t DecoderAddressSpace();

}  // namespace decoder
