// Who is at the other end of a loopback connection, and who listens on a
// loopback port: a program of this user, one of another user of this PC, or
// unknown (the lookup failed, and why).
//
// Linux: the socket's entry in /proc/net/tcp (and tcp6) and its uid.
// Windows: the owning process from the TCP table (GetExtendedTcpTable) and
// the user SID of its token.
#pragma once

#include <cstdint>
#include <string>

namespace navo {

struct PeerOwner {
  enum Kind { self, other, unknown } kind = unknown;
  std::string detail;  // other: who it is; unknown: why the lookup failed
};

// The owner of the far end of an accepted loopback connection.
PeerOwner connectionOwner(std::intptr_t sock);

// The owner of the listener on 127.0.0.1:port (or on every address).
PeerOwner listenerOwner(int port);

}  // namespace navo
