// The socket seam on POSIX: getaddrinfo, a non-blocking connect bounded by
// poll, and writes that stop at the deadline.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/tcp.h"

namespace navo {
namespace {

using Clock = TcpConn::Clock;

const char* timedOut = "timed out";

int millisUntil(Clock::time_point t) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Waits for `events` on fd until `until`; 1 ready, 0 timed out, -1 error.
int waitFor(int fd, short events, Clock::time_point until) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, millisUntil(until));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r;
    return 1;
  }
}

}  // namespace

Result<std::intptr_t> connectAddr(const ResolvedAddr& ai, Clock::time_point until) {
  sockaddr_storage addr{};
  if (ai.sockaddr.size() > sizeof addr) return fail("address too long");
  std::memcpy(&addr, ai.sockaddr.data(), ai.sockaddr.size());
  const int fd = ::socket(ai.family, ai.socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.protocol);
  if (fd < 0) return fail(std::strerror(errno));
  int r;
  do r = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), static_cast<socklen_t>(ai.sockaddr.size()));
  while (r < 0 && errno == EINTR);
  if (r < 0 && errno != EINPROGRESS) {
    const int err = errno;
    ::close(fd);
    return fail(std::strerror(err));
  }
  if (r < 0) {
    const int w = waitFor(fd, POLLOUT, until);
    if (w <= 0) {
      const int err = errno;
      ::close(fd);
      return fail(w == 0 ? std::string(timedOut) : std::strerror(err));
    }
    int soErr = 0;
    socklen_t len = sizeof soErr;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0) soErr = errno;
    if (soErr != 0) {
      ::close(fd);
      return fail(std::strerror(soErr));
    }
  }
  return fd;
}

void TcpConn::close() {
  if (sock_ != -1) ::close(static_cast<int>(sock_));
  sock_ = -1;
}

Result<std::vector<ResolvedAddr>> resolveHost(const std::string& host, std::int64_t port,
                                              bool literalOnly) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (literalOnly ? AI_NUMERICHOST : 0);
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int g = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (g != 0) {
    if (g == EAI_SYSTEM) return fail(std::strerror(errno));
    return failf("lookup %s: %s", host, ::gai_strerror(g));
  }
  std::vector<ResolvedAddr> out;
  for (const addrinfo* ai = list; ai; ai = ai->ai_next)
    out.push_back({ai->ai_family, ai->ai_socktype, ai->ai_protocol,
                   std::string(reinterpret_cast<const char*>(ai->ai_addr), ai->ai_addrlen)});
  ::freeaddrinfo(list);
  return out;
}

Result<> TcpConn::writeAll(std::string_view data) {
  if (sock_ == -1) return fail("connection is closed");
  const int fd = static_cast<int>(sock_);
  const auto until = deadline_.value_or(Clock::time_point::max());
  while (!data.empty()) {
    if (deadline_ && Clock::now() >= until) return fail(timedOut);
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int w = waitFor(fd, POLLOUT, until);
      if (w == 0) return fail(timedOut);
      if (w < 0) return fail(std::strerror(errno));
      continue;
    }
    return fail(std::strerror(errno));
  }
  return {};
}

Result<std::size_t> TcpConn::readSome(char* buf, std::size_t n) {
  if (sock_ == -1) return fail("connection is closed");
  const int fd = static_cast<int>(sock_);
  const auto until = deadline_.value_or(Clock::time_point::max());
  for (;;) {
    const ssize_t r = ::recv(fd, buf, n, 0);
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(std::strerror(errno));
    const int w = waitFor(fd, POLLIN, until);
    if (w == 0) return fail(errTimedOut());
    if (w < 0) return fail(std::strerror(errno));
  }
}

Result<> TcpConn::closeWrite() {
  if (sock_ == -1) return fail("connection is closed");
  if (::shutdown(static_cast<int>(sock_), SHUT_WR) != 0) return fail(std::strerror(errno));
  return {};
}

}  // namespace navo
