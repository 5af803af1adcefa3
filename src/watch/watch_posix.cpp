// The folder watch on Linux: the default folder in the home folder, and the
// write probe built on read leases.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>

#include "base/files.h"
#include "base/process.h"
#include "watch/watch.h"

namespace navo {

std::string defaultWatchDir() { return joinPath(homeDir(), "Navo Invoices"); }

namespace {

// A program that opens the file for writing while we hold the lease breaks
// it, and the kernel tells the holder with SIGIO, whose default action ends
// the process. The lease is dropped at once anyway, so the signal carries no
// news: ignore it unless someone else already handles it.
void ignoreLeaseBreaks() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old{};
    if (::sigaction(SIGIO, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      struct sigaction ign{};
      ign.sa_handler = SIG_IGN;
      ::sigemptyset(&ign.sa_mask);
      ::sigaction(SIGIO, &ign, nullptr);
    }
  });
}

}  // namespace

bool closedForWriting(const std::string& path) {
  ignoreLeaseBreaks();
  // O_NONBLOCK: a file under another program's write lease fails at once
  // instead of waiting for that lease.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // A read lease is refused (EAGAIN) while any process has the file open for
  // writing. EACCES (not our file, no CAP_LEASE) and EINVAL (no leases on
  // this file system) leave the question open: false.
  const bool closed = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (closed) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  ::close(fd);
  return closed;
}

}  // namespace navo
