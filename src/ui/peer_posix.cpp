// Socket owners on Linux, from the kernel's TCP tables in /proc/net.
#include "ui/peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "base/format.h"
#include "base/text.h"

namespace navo {
namespace {

// The kernel prints an address as its 32 bits in memory order, and a port
// in host order.
std::string hex8(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}
std::string hex4(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

// One table row: addresses as the kernel prints them ("0100007F:B8A3").
// A socket that no program holds any more (closed, waiting out its time)
// has inode 0, and its uid then means nothing.
struct Row {
  std::string_view local, remote, state;
  long uid = -1;
  bool held = false;
};

enum class Scan { found, absent, failed, missing };

// Reads `path` a line at a time (the table may be long) until `match`
// accepts a row; found then, with that row in `row`.
Scan scanTable(const std::string& path, const std::function<bool(const Row&)>& match, Row& row,
               std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": " + std::strerror(errno);
    return errno == ENOENT ? Scan::missing : Scan::failed;
  }
  std::string line;
  std::getline(in, line);  // the heading
  std::vector<std::string_view> f;
  while (std::getline(in, line)) {
    f.clear();
    for (const auto w : split(line, ' '))
      if (!w.empty() && f.size() < 10) f.push_back(w);
    std::int64_t uid = 0, inode = 0;
    if (f.size() < 10 || !parseInt64(f[7], uid) || !parseInt64(f[9], inode)) continue;
    const Row r{f[1], f[2], f[3], static_cast<long>(uid), inode != 0};
    if (match(r)) {
      row = r;
      return Scan::found;
    }
  }
  return Scan::absent;
}

// An IPv4 address and port in the forms of tcp and of tcp6 (IPv4-mapped).
struct Forms {
  std::string v4, v6;
};
Forms forms(std::uint32_t rawAddr, int port) {
  return {format("%s:%s", hex8(rawAddr), hex4(port)),
          format("0000000000000000FFFF0000%s:%s", hex8(rawAddr), hex4(port))};
}

std::optional<Forms> socketAddress(int fd, bool peer) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  const int r = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
                     : getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (r != 0 || a.sin_family != AF_INET) return std::nullopt;
  return forms(a.sin_addr.s_addr, ntohs(a.sin_port));
}

PeerOwner byUid(long uid) {
  if (uid == static_cast<long>(geteuid())) return {PeerOwner::self, {}};
  return {PeerOwner::other, format("uid %d", uid)};
}

// The first row of tcp, then tcp6, that `match` accepts. A row whose socket
// no program holds has no owner to tell: its far end is gone.
PeerOwner find(const std::function<bool(const Row&, bool v6)>& match, const std::string& what) {
  std::string error;
  int missing = 0;
  for (const bool v6 : {false, true}) {
    Row row;
    switch (scanTable(v6 ? "/proc/net/tcp6" : "/proc/net/tcp", [&](const Row& r) { return match(r, v6); }, row, &error)) {
      case Scan::found:
        if (!row.held) return {PeerOwner::unknown, what + " is held by no program any more"};
        return byUid(row.uid);
      case Scan::missing:
        ++missing;
        break;
      case Scan::failed:
      case Scan::absent:
        break;
    }
  }
  if (missing == 2) return {PeerOwner::untold, error};
  return {PeerOwner::unknown, error.empty() ? what + " is not in /proc/net/tcp" : error};
}

}  // namespace

PeerOwner connectionOwner(std::intptr_t sock) {
  const int fd = static_cast<int>(sock);
  const auto peer = socketAddress(fd, true);
  const auto self = socketAddress(fd, false);
  // An accepted connection whose far end is already gone (reset) has no
  // peer address any more.
  if (!peer || !self) return {PeerOwner::unknown, "the connection has no IPv4 peer any more"};
  return find([&](const Row& r, bool v6) {
    return v6 ? r.local == peer->v6 && r.remote == self->v6 : r.local == peer->v4 && r.remote == self->v4;
  }, "the connection");
}

// The tables answer at once here.
void prepareOwnerLookups(int) {}

PeerOwner listenerOwner(int port) {
  const Forms loopback = forms(htonl(INADDR_LOOPBACK), port);
  const Forms any = forms(htonl(INADDR_ANY), port);
  const std::string anyV6 = format("00000000000000000000000000000000:%s", hex4(port));
  constexpr const char* kListen = "0A";
  return find([&](const Row& r, bool v6) {
    if (r.state != kListen) return false;
    return v6 ? r.local == loopback.v6 || r.local == anyV6 : r.local == loopback.v4 || r.local == any.v4;
  }, "the listener");
}

}  // namespace navo
