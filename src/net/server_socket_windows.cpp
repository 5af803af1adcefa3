// Server socket calls on Windows (Winsock, started by httplib).
#include "net/server_socket.h"
#include "base/win.h"

namespace navo::serversock {
int pollSocket(socket_t s, bool forWrite, int ms) {
  WSAPOLLFD p{};
  p.fd = s;
  p.events = forWrite ? POLLOUT : POLLRDNORM;
  const int r = WSAPoll(&p, 1, ms);
  if (r < 0) return -1;
  return r > 0 ? 1 : 0;
}

long recvSome(socket_t s, char* p, std::size_t n) {
  const int r = recv(s, p, static_cast<int>(n > 0x7fffffff ? 0x7fffffff : n), 0);
  return r == SOCKET_ERROR ? -1 : r;
}

long sendSome(socket_t s, const char* p, std::size_t n) {
  const int r = send(s, p, static_cast<int>(n > 0x7fffffff ? 0x7fffffff : n), 0);
  return r == SOCKET_ERROR ? -1 : r;
}

void setNoDelay(socket_t s) {
  BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
}

void soleListener(socket_t) {}

// WSAECONNRESET: the client reset a connection still pending. Winsock
// never sets errno; its own code is the one to read. WSAEMFILE,
// WSAENOBUFS, WSAENETDOWN: a shortage that passes, after a pause.
AcceptFailure acceptFailureOf(int code) {
  return acceptFailureOf(code, {WSAECONNRESET, WSAEINTR, WSAEWOULDBLOCK, WSAEINPROGRESS},
                         {WSAENOTSOCK, WSAEINVAL, WSAEOPNOTSUPP, WSANOTINITIALISED, WSAEFAULT});
}

socket_t acceptSocket(socket_t listener, AcceptFailure& failure) {
  const SOCKET s = accept(listener, nullptr, nullptr);
  if (s != INVALID_SOCKET) {
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return s;
  }
  failure = acceptFailureOf(WSAGetLastError());
  return INVALID_SOCKET;
}

std::string lastSocketError() { return systemMessage(static_cast<unsigned long>(WSAGetLastError())); }

void shutdownSocket(socket_t s) { shutdown(s, SD_BOTH); }
void closeSocket(socket_t s) { closesocket(s); }

const int kListenerWaitMs = 50;

}  // namespace navo::serversock
