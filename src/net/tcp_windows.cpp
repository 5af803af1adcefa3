// The socket seam on Windows: Winsock 2 (started once per process),
// GetAddrInfoW, a non-blocking connect bounded by select, and writes that
// stop at the deadline. Sockets are never inheritable.
#include "base/win.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>

#include "net/tcp.h"

namespace navo {
namespace {

using Clock = TcpConn::Clock;

const char* timedOut = "timed out";

// WSAStartup once for the whole process; Winsock stays up until exit.
Result<> startWinsock() {
  static const int err = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (err != 0) return failf("starting Winsock: %s", systemMessage(static_cast<unsigned long>(err)));
  return {};
}

timeval timeLeft(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::microseconds>(until - Clock::now()).count();
  const long long us = std::clamp<long long>(left, 0, 1ll << 40);
  timeval tv;
  tv.tv_sec = static_cast<long>(us / 1000000);
  tv.tv_usec = static_cast<long>(us % 1000000);
  return tv;
}

std::string lastSocketError() { return systemMessage(static_cast<unsigned long>(WSAGetLastError())); }

}  // namespace

Result<std::intptr_t> connectAddr(const ResolvedAddr& ai, Clock::time_point until) {
  sockaddr_storage addr{};
  if (ai.sockaddr.size() > sizeof addr) return fail("address too long");
  std::memcpy(&addr, ai.sockaddr.data(), ai.sockaddr.size());
  // Not inheritable: a program we start must not keep a printer's connection open.
  SOCKET s = ::WSASocketW(ai.family, ai.socktype, ai.protocol, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return fail(lastSocketError());
  u_long nonBlocking = 1;
  if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    const std::string e = lastSocketError();
    ::closesocket(s);
    return fail(e);
  }
  if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), static_cast<int>(ai.sockaddr.size())) == 0)
    return static_cast<std::intptr_t>(s);
  if (WSAGetLastError() != WSAEWOULDBLOCK) {
    const std::string e = lastSocketError();
    ::closesocket(s);
    return fail(e);
  }
  // A refused connect shows in the exception set, a finished one in the write set.
  fd_set wr, ex;
  FD_ZERO(&wr);
  FD_ZERO(&ex);
  FD_SET(s, &wr);
  FD_SET(s, &ex);
  timeval tv = timeLeft(until);
  const int r = ::select(0, nullptr, &wr, &ex, &tv);
  if (r <= 0) {
    const std::string e = r == 0 ? std::string(timedOut) : lastSocketError();
    ::closesocket(s);
    return fail(e);
  }
  int soErr = 0;
  int len = sizeof soErr;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soErr), &len) != 0)
    soErr = WSAGetLastError();
  if (soErr == 0 && FD_ISSET(s, &ex)) soErr = WSAECONNREFUSED;
  if (soErr != 0) {
    ::closesocket(s);
    return fail(systemMessage(static_cast<unsigned long>(soErr)));
  }
  return static_cast<std::intptr_t>(s);
}

void TcpConn::close() {
  if (sock_ != -1) ::closesocket(static_cast<SOCKET>(sock_));
  sock_ = -1;
}

Result<std::vector<ResolvedAddr>> resolveHost(const std::string& host, std::int64_t port,
                                              bool literalOnly) {
  TRY(startWinsock());
  addrinfoW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = literalOnly ? AI_NUMERICHOST : 0;
  addrinfoW* list = nullptr;
  const std::wstring whost = widen(host);
  const std::wstring service = std::to_wstring(port);
  if (::GetAddrInfoW(whost.c_str(), service.c_str(), &hints, &list) != 0)
    return failf("lookup %s: %s", host, lastSocketError());
  std::vector<ResolvedAddr> out;
  for (const addrinfoW* ai = list; ai; ai = ai->ai_next)
    out.push_back({ai->ai_family, ai->ai_socktype, ai->ai_protocol,
                   std::string(reinterpret_cast<const char*>(ai->ai_addr), ai->ai_addrlen)});
  ::FreeAddrInfoW(list);
  return out;
}

Result<> TcpConn::writeAll(std::string_view data) {
  if (sock_ == -1) return fail("connection is closed");
  const SOCKET s = static_cast<SOCKET>(sock_);
  while (!data.empty()) {
    if (deadline_ && Clock::now() >= *deadline_) return fail(timedOut);
    const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20));
    const int n = ::send(s, data.data(), chunk, 0);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      fd_set wr;
      FD_ZERO(&wr);
      FD_SET(s, &wr);
      timeval tv{};
      timeval* limit = nullptr;
      if (deadline_) {
        tv = timeLeft(*deadline_);
        limit = &tv;
      }
      const int r = ::select(0, nullptr, &wr, nullptr, limit);
      if (r == 0) return fail(timedOut);
      if (r < 0) return fail(lastSocketError());
      continue;
    }
    return fail(lastSocketError());
  }
  return {};
}

Result<std::size_t> TcpConn::readSome(char* buf, std::size_t n) {
  if (sock_ == -1) return fail("connection is closed");
  const SOCKET s = static_cast<SOCKET>(sock_);
  const int len = static_cast<int>(std::min<std::size_t>(n, 1 << 20));
  for (;;) {
    const int r = ::recv(s, buf, len, 0);
    if (r >= 0) return static_cast<std::size_t>(r);
    if (WSAGetLastError() != WSAEWOULDBLOCK) return fail(lastSocketError());
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(s, &rd);
    timeval tv{};
    timeval* limit = nullptr;
    if (deadline_) {
      tv = timeLeft(*deadline_);
      limit = &tv;
    }
    const int w = ::select(0, &rd, nullptr, nullptr, limit);
    if (w == 0) return fail(errTimedOut());
    if (w < 0) return fail(lastSocketError());
  }
}

Result<> TcpConn::closeWrite() {
  if (sock_ == -1) return fail("connection is closed");
  if (::shutdown(static_cast<SOCKET>(sock_), SD_SEND) != 0) return fail(lastSocketError());
  return {};
}

}  // namespace navo
