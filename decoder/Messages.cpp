/*
 * Sends or receives one message with at most one attached descriptor over a socket, using sendmsg
 * and recvmsg with SCM_RIGHTS control data. Both calls retry when a signal interrupts them. The
 * receiver keeps the first descriptor it gets and closes every other one. It also closes the kept
 * one when the message has the wrong size or is cut short.
 */
#include "decoder/Messages.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace decoder {

bool SendMessage(int socket, const void* data, std::size_t size, int fd) {
  iovec io{const_cast<void*>(data), size};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  // The control buffer is attached only when fd >= 0. Otherwise msg_control stays null from the
  // value-initialised msghdr.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  if (fd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  ssize_t n;
  do {
    n = sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(size);
}

bool ReceiveMessage(int socket, void* data, std::size_t size, int flags, int& fd) {
  fd = -1;
  // Has room for four descriptors. If a sender attaches more, MSG_CTRUNC is set and the call
  // returns false.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  iovec io{data, size};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = recvmsg(socket, &message, flags | MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  // After a failed recvmsg, control data is not read, so fd stays -1.
  for (cmsghdr* c = n >= 0 ? CMSG_FIRSTHDR(&message) : nullptr; c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int received;
      std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
      if (fd < 0) {
        fd = received;
      } else {
        close(received);
      }
    }
  }
  // A short read, such as 3 of 8 bytes, or any truncation flag fails the call, so the caller never
  // owns a descriptor on failure.
  if (n == static_cast<ssize_t>(size) && !(message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
    return true;
  }
  if (fd >= 0) close(fd);
  fd = -1;
  return false;
}

}  // namespace decoder
