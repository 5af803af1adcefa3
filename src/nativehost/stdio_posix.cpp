// Standard input and output on POSIX: read(2) and write(2) on fds 0 and 1.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "nativehost/stream.h"

namespace navo {
namespace {

class FdInput final : public InputStream {
 public:
  Result<std::size_t> read(char* buf, std::size_t n) override {
    for (;;) {
      const ssize_t got = ::read(0, buf, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return failf("reading standard input: %s", std::strerror(errno));
    }
  }
};

class FdOutput final : public OutputStream {
 public:
  FdOutput() {
    // A browser that has gone away must show up as a failed write, not as
    // a silent death by SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
  }
  Result<> write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(1, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return failf("writing standard output: %s", std::strerror(errno));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
};

}  // namespace

InputStream& standardInput() {
  static FdInput in;
  return in;
}

OutputStream& standardOutput() {
  static FdOutput out;
  return out;
}

}  // namespace navo
