// Socket owners on Windows: the owning process from the TCP table, then the
// user SID of that process's token against our own.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "base/win.h"

#include <iphlpapi.h>

#include <atomic>
#include <cstddef>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <optional>
#include <vector>

#include "base/format.h"
#include "base/result.h"
#include "ui/owner_lookups.h"
#include "ui/peer.h"

namespace navo {
namespace {

struct Endpoint {
  DWORD addr = 0, port = 0;  // as the table holds them: network order
};

std::optional<Endpoint> endpoint(SOCKET s, bool peer) {
  sockaddr_in a{};
  int len = sizeof a;
  const int r = peer ? getpeername(s, reinterpret_cast<sockaddr*>(&a), &len)
                     : getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  if (r != 0 || a.sin_family != AF_INET) return std::nullopt;
  return Endpoint{a.sin_addr.s_addr, a.sin_port};
}

// One call in the usual case: the buffer starts at the size that the last
// table needed, with room for a few more rows, since every call walks the
// system's whole table (under Wine every process's descriptors), and a call
// that only asks the size costs the same walk.
Result<std::vector<MIB_TCPROW_OWNER_PID>> tcpTable(TCP_TABLE_CLASS kind) {
  static std::atomic<DWORD> lastNeeded{sizeof(MIB_TCPTABLE_OWNER_PID)};
  DWORD size = lastNeeded;
  // Wine serves the table from a device driver in a process of its own;
  // once, on a busy two-core machine, the call failed at once with "file
  // not found" and every connection of that run was refused. That failure
  // is asked again a few times (under a second in all, within a lookup's
  // limit) before the connection is refused; slow failures are not.
  int failures = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::vector<unsigned char> buf(size + 16 * sizeof(MIB_TCPROW_OWNER_PID));
    size = static_cast<DWORD>(buf.size());
    const DWORD r = GetExtendedTcpTable(buf.data(), &size, FALSE, AF_INET, kind, 0);
    if (r == ERROR_INSUFFICIENT_BUFFER) continue;  // `size` now holds what it needs
    if (r == ERROR_FILE_NOT_FOUND && ++failures < 5) {
      Sleep(150);
      size = lastNeeded;
      --attempt;  // a failed read says nothing of the table's growth
      continue;
    }
    if (r != NO_ERROR) return failf("GetExtendedTcpTable: %s", systemMessage(r));
    const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buf.data());
    // What this table took, not the buffer it came in: that would grow by
    // the spare rows on every call.
    lastNeeded = static_cast<DWORD>(offsetof(MIB_TCPTABLE_OWNER_PID, table) +
                                    t->dwNumEntries * sizeof(MIB_TCPROW_OWNER_PID));
    return std::vector<MIB_TCPROW_OWNER_PID>(t->table, t->table + t->dwNumEntries);
  }
  return fail("GetExtendedTcpTable: the table keeps growing");
}

// The token user SID of a process as bytes; empty, with the error code in
// `err`, when it cannot be read.
std::vector<unsigned char> userSid(HANDLE process, DWORD& err) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) {
    err = GetLastError();
    return {};
  }
  UniqueHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buf(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buf.data(), size, &size)) {
    err = GetLastError();
    return {};
  }
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(buf.data())->User.Sid;
  const auto* p = static_cast<const unsigned char*>(sid);
  return std::vector<unsigned char>(p, p + GetLengthSid(sid));
}

// Lookups read the TCP table on a worker thread: a slow answer must not
// stall the page. Wine's first answer of a run comes after several seconds
// (up to a minute on a cold prefix), and its table of every connection walks
// every process's descriptors: tens of seconds while the machine holds
// thousands of connections. Its listener table stays quick.
OwnerLookups& lookups() {
  static OwnerLookups* l = new OwnerLookups(std::chrono::seconds(2), std::chrono::seconds(10));
  return *l;
}
constexpr const char* kNoOwners = "the TCP table names no owning processes on this system";

// The owner of a row. Process 0 (the idle process) owns the rows of sockets
// no program holds any more (closed, waiting out their time); on a row that
// a program must hold (a live connection, a listener) it means this system
// (Wine, for one) does not tell owners, and asking again would only cost
// time.
PeerOwner byProcess(DWORD pid, DWORD state) {
  if (pid == 0) {
    if (state != MIB_TCP_STATE_ESTAB && state != MIB_TCP_STATE_LISTEN)
      return {PeerOwner::unknown, "the connection is held by no program any more"};
    lookups().markUntold(kNoOwners);
    return {PeerOwner::untold, kNoOwners};
  }
  static DWORD ourErr = 0;
  static const std::vector<unsigned char> ours = userSid(GetCurrentProcess(), ourErr);
  if (ours.empty()) return {PeerOwner::unknown, "our own user: " + systemMessage(ourErr)};
  DWORD err = 0;
  std::vector<unsigned char> sid;
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (process.valid()) sid = userSid(process.get(), err);
  else err = GetLastError();
  if (!sid.empty()) {
    if (sid == ours) return {PeerOwner::self, {}};
    return {PeerOwner::other, format("process %d", pid)};
  }
  // A process we may not even look at runs for someone else: our own are
  // open to us.
  if (err == ERROR_ACCESS_DENIED) return {PeerOwner::other, format("process %d", pid)};
  return {PeerOwner::unknown, format("process %d: %s", pid, systemMessage(err))};
}

}  // namespace

PeerOwner connectionOwner(std::intptr_t sock) {
  const SOCKET s = static_cast<SOCKET>(sock);
  const auto peer = endpoint(s, true);
  const auto self = endpoint(s, false);
  // An accepted connection whose far end is already gone (reset) has no
  // peer address any more.
  if (!peer || !self) return {PeerOwner::unknown, "the connection has no IPv4 peer any more"};
  return lookups().run([peer = *peer, self = *self]() -> PeerOwner {
    auto table = tcpTable(TCP_TABLE_OWNER_PID_ALL);
    if (!table) return {PeerOwner::unknown, table.error().message()};
    for (const auto& row : *table)
      if (row.dwLocalAddr == peer.addr && (row.dwLocalPort & 0xffff) == peer.port &&
          row.dwRemoteAddr == self.addr && (row.dwRemotePort & 0xffff) == self.port)
        return byProcess(row.dwOwningPid, row.dwState);
    return {PeerOwner::unknown, "the connection is not in the TCP table"};
  });
}

// Waited for, within the first lookup's limit: were it left to run beside
// the first connections, one of them could take the one worker first and
// walk the whole connection table, which under Wine on a busy machine took
// 20 to 60 s, far past that limit, so the connection would be refused; the
// listener's own row comes at once and tells as much.
void prepareOwnerLookups(int port) { (void)listenerOwner(port); }

PeerOwner listenerOwner(int port) {
  return lookups().run([port]() -> PeerOwner {
    auto table = tcpTable(TCP_TABLE_OWNER_PID_LISTENER);
    if (!table) return {PeerOwner::unknown, table.error().message()};
    const DWORD wanted = htons(static_cast<u_short>(port));
    for (const auto& row : *table)
      if ((row.dwLocalPort & 0xffff) == wanted &&
          (row.dwLocalAddr == htonl(INADDR_LOOPBACK) || row.dwLocalAddr == htonl(INADDR_ANY)))
        return byProcess(row.dwOwningPid, row.dwState);
    return {PeerOwner::unknown, "the listener is not in the TCP table"};
  });
}

}  // namespace navo
