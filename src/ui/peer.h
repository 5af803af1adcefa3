// Who is at the other end of a loopback connection, and who listens on a
// loopback port: a program of this user, one of another user of this PC,
// unknown (the lookup failed, or the far end is already gone, and why), or
// untold (this system can't name owners at all).
//
// Linux: the socket's uid and inode (0 once no program holds the socket),
// for a connection's far end from the kernel's socket diagnostics (one
// question, however many sockets the system has), and otherwise (a listener,
// or a kernel without them) from its entry in /proc/net/tcp (and tcp6). No
// /proc/net/tcp at all is untold.
// Windows: the owning process from the TCP table (GetExtendedTcpTable) and
// the user SID of its token. A table that names no owners (Wine's), or that
// twice takes longer than 2 s to answer, is untold for the rest of the run.
#pragma once

#include <cstdint>
#include <string>

namespace navo {

struct PeerOwner {
  enum Kind { self, other, unknown, untold } kind = unknown;
  std::string detail;  // other: who it is; unknown, untold: why
};

// The owner of the far end of an accepted loopback connection.
PeerOwner connectionOwner(std::intptr_t sock);

// Asks who owns our own listener on `port`, before the first connection is
// accepted: where the system names no owners, that is known before any
// connection's lookup would have to find out on its own (which costs far
// more). Waits at most the first lookup's limit; a no-op on Linux.
void prepareOwnerLookups(int port);

// The owner of the listener on 127.0.0.1:port (or on every address).
PeerOwner listenerOwner(int port);

}  // namespace navo
