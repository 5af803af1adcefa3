// Handle probes on POSIX: descriptors.
#include <sys/socket.h>

#include "tests/printing/handle_probe.h"

namespace navo {

bool socketUsable(std::intptr_t s) {
  int type = 0;
  socklen_t len = sizeof type;
  return ::getsockopt(static_cast<int>(s), SOL_SOCKET, SO_TYPE, &type, &len) == 0;
}

std::optional<std::intptr_t> openInheritableHandle() { return std::nullopt; }

bool signalledHandleUsable(std::intptr_t) { return false; }

}  // namespace navo
