// Handle probes on Windows: sockets and events.
#include "base/win.h"

#include <winsock2.h>

#include "tests/printing/handle_probe.h"

namespace navo {

bool socketUsable(std::intptr_t s) {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  int type = 0;
  int len = sizeof type;
  return started &&
         ::getsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len) == 0;
}

std::optional<std::intptr_t> openInheritableHandle() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE h = CreateEventW(&sa, TRUE, TRUE, nullptr);  // manual reset, signalled
  if (!h) return std::nullopt;
  return reinterpret_cast<std::intptr_t>(h);  // kept until the test ends
}

bool inheritableHandleUsable(std::intptr_t h) {
  return WaitForSingleObject(reinterpret_cast<HANDLE>(h), 0) == WAIT_OBJECT_0;
}

}  // namespace navo
