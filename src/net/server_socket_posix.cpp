// Server socket calls on POSIX.
#include "net/server_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace navo::serversock {
int pollSocket(socket_t s, bool forWrite, int ms) {
  pollfd p{s, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  for (;;) {
    const int r = poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    return r > 0 ? 1 : 0;
  }
}

long recvSome(socket_t s, char* p, std::size_t n) {
  for (;;) {
    const ssize_t r = recv(s, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    return static_cast<long>(r);
  }
}

long sendSome(socket_t s, const char* p, std::size_t n) {
  for (;;) {
    const ssize_t r = send(s, p, n, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    return static_cast<long>(r);
  }
}

void setNoDelay(socket_t s) {
  int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

void soleListener(socket_t s) {
  int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
}

// EPERM: a firewall rule refused that one connection. EMFILE, ENFILE,
// ENOBUFS, ENOMEM: a shortage that passes, after a pause.
AcceptFailure acceptFailureOf(int code) {
  return acceptFailureOf(code, {EINTR, EAGAIN, EWOULDBLOCK, ECONNABORTED, EPROTO, EPERM},
                         {EBADF, ENOTSOCK, EINVAL, EOPNOTSUPP, EFAULT});
}

socket_t acceptSocket(socket_t listener, AcceptFailure& failure) {
  const int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (s >= 0) return s;
  failure = acceptFailureOf(errno);
  return INVALID_SOCKET;
}

std::string lastSocketError() { return std::strerror(errno); }

void shutdownSocket(socket_t s) { shutdown(s, SHUT_RDWR); }
void closeSocket(socket_t s) { close(s); }

const int kListenerWaitMs = -1;

}  // namespace navo::serversock
