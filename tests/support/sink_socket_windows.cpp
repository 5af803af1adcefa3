// Listening sockets for the TCP sink on Windows (Winsock 2).
#define FD_SETSIZE 1024
#include "base/win.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "tests/support/sink_socket.h"

namespace navo::sinksock {
namespace {

std::string lastSocketError() { return systemMessage(static_cast<unsigned long>(WSAGetLastError())); }

// A fresh TCP socket, Winsock started on first use.
Result<SOCKET> newSocket() {
  static const int started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) return failf("starting Winsock: %s", systemMessage(static_cast<unsigned long>(started)));
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return failf("socket: %s", lastSocketError());
  return s;
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

Result<Socket> listenLoopback(int port) {
  const SOCKET s = TRY(newSocket());
  const sockaddr_in a = loopback(port);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 64) != 0) {
    const std::string e = lastSocketError();
    ::closesocket(s);
    return failf("listening on 127.0.0.1:%d: %s", port, e);
  }
  return static_cast<Socket>(s);
}

int localPort(Socket s) {
  sockaddr_in a{};
  int len = sizeof a;
  if (::getsockname(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

std::vector<std::size_t> readable(const std::vector<Socket>& socks, std::chrono::milliseconds timeout) {
  fd_set rd;
  FD_ZERO(&rd);
  for (Socket s : socks) FD_SET(static_cast<SOCKET>(s), &rd);
  timeval tv;
  tv.tv_sec = static_cast<long>(timeout.count() / 1000);
  tv.tv_usec = static_cast<long>(timeout.count() % 1000 * 1000);
  std::vector<std::size_t> out;
  if (::select(0, &rd, nullptr, nullptr, &tv) <= 0) return out;
  for (std::size_t i = 0; i < socks.size(); ++i)
    if (FD_ISSET(static_cast<SOCKET>(socks[i]), &rd)) out.push_back(i);
  return out;
}

Socket acceptOne(Socket listener) {
  const SOCKET s = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? invalid : static_cast<Socket>(s);
}

long receive(Socket s, char* buf, std::size_t n) {
  const int len = n > (1u << 30) ? (1 << 30) : static_cast<int>(n);
  return ::recv(static_cast<SOCKET>(s), buf, len, 0);
}

void closeSocket(Socket s) {
  if (s != invalid) ::closesocket(static_cast<SOCKET>(s));
}

void resetSocket(Socket s) {
  if (s == invalid) return;
  const linger hard{1, 0};
  ::setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
  ::closesocket(static_cast<SOCKET>(s));
}

void endSending(Socket s) { ::shutdown(static_cast<SOCKET>(s), SD_SEND); }

namespace {

// A socket connected to, or only bound to, 127.0.0.1:port.
Result<Socket> loopbackSocket(int port, bool connectIt) {
  const SOCKET s = TRY(newSocket());
  const sockaddr_in a = loopback(port);
  const auto* addr = reinterpret_cast<const sockaddr*>(&a);
  if ((connectIt ? ::connect(s, addr, sizeof a) : ::bind(s, addr, sizeof a)) != 0) {
    const std::string e = lastSocketError();
    ::closesocket(s);
    return failf("%s 127.0.0.1:%d: %s", connectIt ? "connecting to" : "binding", port, e);
  }
  return static_cast<Socket>(s);
}

}  // namespace

Result<Socket> connectLoopback(int port) { return loopbackSocket(port, true); }
Result<Socket> bindLoopback(int port) { return loopbackSocket(port, false); }

bool sendAll(Socket s, std::string_view data) {
  while (!data.empty()) {
    const int n = data.size() > (1u << 30) ? (1 << 30) : static_cast<int>(data.size());
    const int r = ::send(static_cast<SOCKET>(s), data.data(), n, 0);
    if (r <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(r));
  }
  return true;
}

}  // namespace navo::sinksock
