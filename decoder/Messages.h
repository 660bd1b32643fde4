// One fixed-size message over a SOCK_SEQPACKET socket, with at most one
// descriptor riding along (SCM_RIGHTS): the one way both sides of the
// decoder talk.
#pragma once

#include <cstddef>

namespace decoder {

// Sends size bytes and, when fd >= 0, a copy of fd. No SIGPIPE. Returns
// false unless the whole message went.
bool SendMessage(int socket, const void* data, std::size_t size, int fd = -1);

// Receives one message of exactly size bytes into data (flags as for
// recvmsg). fd gets the first descriptor that came with it, or -1; further
// ones are closed, so none leaks. Returns false at the end of the
// connection, on an error, or for a message of another size or cut short
// (fd is then -1).
bool ReceiveMessage(int socket, void* data, std::size_t size, int flags, int& fd);

}  // namespace decoder
