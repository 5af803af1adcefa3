// Socket calls of the simulator on Windows (Winsock, started by httplib).
#include "sim_socket.h"

namespace navo::hubsim_detail {
namespace {

void describe(const sockaddr_storage& a, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof(text));
    port = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof(text));
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

}  // namespace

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

void peerAddress(socket_t s, std::string& ip, int& port) {
  sockaddr_storage a{};
  int len = sizeof(a);
  if (getpeername(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) describe(a, ip, port);
}

void localAddress(socket_t s, std::string& ip, int& port) {
  sockaddr_storage a{};
  int len = sizeof(a);
  if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) describe(a, ip, port);
}

void setNoDelay(socket_t s) {
  BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
}

void shutdownSocket(socket_t s) { shutdown(s, SD_BOTH); }
void closeSocket(socket_t s) { closesocket(s); }

}  // namespace navo::hubsim_detail
