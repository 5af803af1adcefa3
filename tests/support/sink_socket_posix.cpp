// Listening sockets for the TCP sink on POSIX.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/sink_socket.h"

namespace navo::sinksock {

Result<Socket> listenLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failf("socket: %s", std::strerror(errno));
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
    const int err = errno;
    ::close(fd);
    return failf("listening on 127.0.0.1:%d: %s", port, std::strerror(err));
  }
  return fd;
}

int localPort(Socket s) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

std::vector<std::size_t> readable(const std::vector<Socket>& socks, std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  for (Socket s : socks) fds.push_back(pollfd{static_cast<int>(s), POLLIN, 0});
  std::vector<std::size_t> out;
  if (::poll(fds.data(), fds.size(), static_cast<int>(timeout.count())) <= 0) return out;
  for (std::size_t i = 0; i < fds.size(); ++i)
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) out.push_back(i);
  return out;
}

Socket acceptOne(Socket listener) {
  const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? invalid : fd;
}

long receive(Socket s, char* buf, std::size_t n) {
  ssize_t r;
  do r = ::recv(static_cast<int>(s), buf, n, 0);
  while (r < 0 && errno == EINTR);
  return static_cast<long>(r);
}

void closeSocket(Socket s) {
  if (s != invalid) ::close(static_cast<int>(s));
}

void resetSocket(Socket s) {
  if (s == invalid) return;
  const linger hard{1, 0};
  ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(static_cast<int>(s));
}

void endSending(Socket s) { ::shutdown(static_cast<int>(s), SHUT_WR); }

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

namespace {

// A socket connected to, or only bound to, 127.0.0.1:port.
Result<Socket> loopbackSocket(int port, bool connectIt) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failf("socket: %s", std::strerror(errno));
  const sockaddr_in a = loopback(port);
  const auto* addr = reinterpret_cast<const sockaddr*>(&a);
  if ((connectIt ? ::connect(fd, addr, sizeof a) : ::bind(fd, addr, sizeof a)) != 0) {
    const int err = errno;
    ::close(fd);
    return failf("%s 127.0.0.1:%d: %s", connectIt ? "connecting to" : "binding", port, std::strerror(err));
  }
  return fd;
}

}  // namespace

Result<Socket> connectLoopback(int port) { return loopbackSocket(port, true); }
Result<Socket> bindLoopback(int port) { return loopbackSocket(port, false); }

bool sendAll(Socket s, std::string_view data) {
  while (!data.empty()) {
    const ssize_t r = ::send(static_cast<int>(s), data.data(), data.size(), MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(r));
  }
  return true;
}

}  // namespace navo::sinksock
