// Handle probes on POSIX: descriptors.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/printing/handle_probe.h"

namespace navo {

bool socketUsable(std::intptr_t s) {
  int type = 0;
  socklen_t len = sizeof type;
  return ::getsockopt(static_cast<int>(s), SOL_SOCKET, SO_TYPE, &type, &len) == 0;
}

std::optional<std::intptr_t> openInheritableHandle() {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;  // kept until the test ends
  return fds[1];
}

bool inheritableHandleUsable(std::intptr_t h) {
  struct stat st {};
  return ::fstat(static_cast<int>(h), &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace navo
