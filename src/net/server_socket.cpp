// The server socket calls that read the same on every system.
#include "net/server_socket.h"

namespace navo::serversock {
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

void peerAddress(socket_t s, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t len = sizeof(a);
  if (getpeername(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) describe(a, ip, port);
}

void localAddress(socket_t s, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t len = sizeof(a);
  if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) describe(a, ip, port);
}

AcceptFailure acceptFailureOf(int code, std::initializer_list<int> passing, std::initializer_list<int> fatal) {
  for (int c : passing)
    if (c == code) return AcceptFailure::passing;
  for (int c : fatal)
    if (c == code) return AcceptFailure::fatal;
  return AcceptFailure::pause;
}

bool peerClosed(socket_t s) {
  const int r = pollSocket(s, false, 0);
  if (r == 0) return false;
  if (r < 0) return true;
  char byte;
  return recv(s, &byte, 1, MSG_PEEK) <= 0;
}

}  // namespace navo::serversock
