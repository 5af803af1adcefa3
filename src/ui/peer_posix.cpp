// Socket owners on Linux: a connection's from the kernel's socket
// diagnostics (one question about one socket), else, like a listener's,
// from the kernel's TCP tables in /proc/net.
#include "ui/peer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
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

std::optional<sockaddr_in> socketAddress(int fd, bool peer) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  const int r = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
                     : getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (r != 0 || a.sin_family != AF_INET) return std::nullopt;
  return a;
}
Forms forms(const sockaddr_in& a) { return forms(a.sin_addr.s_addr, ntohs(a.sin_port)); }

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The kernel's socket diagnostics about the one TCP socket whose own end is
// `local` and far end `remote`: its uid, and whether a program holds it
// (inode not 0). Asking costs the same however many sockets the system has,
// where the tables are printed in full. Nothing when the kernel did not
// answer with exactly that socket (no diagnostics here, or no such socket):
// the tables decide then.
std::optional<Row> askKernel(const sockaddr_in& local, const sockaddr_in& remote) {
  const Fd nl{socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
  if (nl.fd < 0) return std::nullopt;
  const timeval limit{1, 0};  // the kernel answers at once; never wait long
  (void)setsockopt(nl.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  struct {
    nlmsghdr head;
    inet_diag_req_v2 req;
  } ask{};
  ask.head.nlmsg_len = sizeof ask;
  ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.head.nlmsg_flags = NLM_F_REQUEST;
  ask.req.sdiag_family = AF_INET;
  ask.req.sdiag_protocol = IPPROTO_TCP;
  ask.req.idiag_states = ~0u;
  ask.req.id.idiag_sport = local.sin_port;
  ask.req.id.idiag_dport = remote.sin_port;
  ask.req.id.idiag_src[0] = local.sin_addr.s_addr;
  ask.req.id.idiag_dst[0] = remote.sin_addr.s_addr;
  ask.req.id.idiag_cookie[0] = ask.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(nl.fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) != sizeof ask)
    return std::nullopt;
  alignas(nlmsghdr) char buf[4096];
  const ssize_t n = recv(nl.fd, buf, sizeof buf, 0);
  const auto* h = reinterpret_cast<const nlmsghdr*>(buf);
  if (n < 0 || !NLMSG_OK(h, static_cast<unsigned>(n)) || h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
    return std::nullopt;
  const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
  if (m->id.idiag_sport != local.sin_port || m->id.idiag_dport != remote.sin_port ||
      m->id.idiag_src[0] != local.sin_addr.s_addr || m->id.idiag_dst[0] != remote.sin_addr.s_addr)
    return std::nullopt;
  Row row;
  row.uid = static_cast<long>(m->idiag_uid);
  row.held = m->idiag_inode != 0;
  return row;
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
  const auto peerAddr = socketAddress(fd, true);
  const auto selfAddr = socketAddress(fd, false);
  // An accepted connection whose far end is already gone (reset) has no
  // peer address any more.
  if (!peerAddr || !selfAddr) return {PeerOwner::unknown, "the connection has no IPv4 peer any more"};
  // The far end is the socket whose own end is our peer's address.
  if (const auto row = askKernel(*peerAddr, *selfAddr)) {
    if (!row->held) return {PeerOwner::unknown, "the connection is held by no program any more"};
    return byUid(row->uid);
  }
  const Forms peer = forms(*peerAddr), self = forms(*selfAddr);
  return find([&](const Row& r, bool v6) {
    return v6 ? r.local == peer.v6 && r.remote == self.v6 : r.local == peer.v4 && r.remote == self.v4;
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
