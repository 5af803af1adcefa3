// Links and FIFOs on Linux.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/watch/odd_entries.h"

namespace navo {

Result<> makeLink(const std::string& target, const std::string& link) {
  // The target isn't looked at, so a link to a missing file can be made; an entry already at
  // `link` makes the call fail.
  if (::symlink(target.c_str(), link.c_str()) != 0) return failf("symlink %s: %s", link, std::strerror(errno));
  return {};
}

Result<> makeFifo(const std::string& path) {
  if (::mkfifo(path.c_str(), 0644) != 0) return failf("mkfifo %s: %s", path, std::strerror(errno));
  return {};
}

Result<> setFolderTime(const std::string& dir, TimePoint t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // Access and modification time get the same value, split into seconds and the rest: 1500000000
  // ns becomes 1 s and 500000000 ns.
  const struct timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
  if (::utimensat(AT_FDCWD, dir.c_str(), times, 0) != 0) return failf("utimensat %s: %s", dir, std::strerror(errno));
  return {};
}

}  // namespace navo
