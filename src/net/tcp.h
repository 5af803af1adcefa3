// The outgoing TCP seam (network label printers, the page's port check): one
// connection with a connect time limit and a single deadline for its I/O.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace navo {

// A connected stream, closed when it goes out of scope (close errors are
// of no interest to a sender that only writes).
class TcpConn {
 public:
  using Clock = std::chrono::steady_clock;

  TcpConn() = default;
  TcpConn(TcpConn&& o) noexcept;
  TcpConn& operator=(TcpConn&& o) noexcept;
  TcpConn(const TcpConn&) = delete;
  TcpConn& operator=(const TcpConn&) = delete;
  ~TcpConn() { close(); }

  // Resolves `host` (a name or an IP literal without brackets) and connects
  // to the first of its addresses that answers, all within `timeout`: the
  // name lookup counts against it too, and gives up at once when ctx ends.
  static Result<TcpConn> dial(const Context& ctx, const std::string& host, std::int64_t port,
                              Clock::duration timeout);

  // Every later read and write fails once `deadline` has passed.
  Result<> setDeadline(Clock::time_point deadline);

  // Sends all of `data` or fails; a passed deadline is a failure.
  Result<> writeAll(std::string_view data);

  // Reads what has come, at most `n` bytes, waiting until the deadline; 0
  // at the end of the stream. A passed deadline fails with errTimedOut().
  Result<std::size_t> readSome(char* buf, std::size_t n);

  // Ends the sending half: the peer reads the end of the stream.
  Result<> closeWrite();

  void close();
  bool isOpen() const { return sock_ != -1; }
  // The socket's value, for diagnostics and tests.
  std::intptr_t native() const { return sock_; }

 private:
  std::intptr_t sock_ = -1;
  std::optional<Clock::time_point> deadline_;
};

// A read that reached the connection's deadline.
const Error& errTimedOut();

// One address of a host, as the system's resolver gave it.
struct ResolvedAddr {
  int family = 0, socktype = 0, protocol = 0;
  std::string sockaddr;  // the raw socket address
};

// The system's lookup, blocking for as long as the resolver takes (per OS).
// `literalOnly` answers only for an IP literal, at once, without asking a
// name server.
Result<std::vector<ResolvedAddr>> resolveHost(const std::string& host, std::int64_t port,
                                              bool literalOnly);

// One attempt at one address, bounded by `until`; the open socket (per OS).
Result<std::intptr_t> connectAddr(const ResolvedAddr& addr, std::chrono::steady_clock::time_point until);

// The lookup as dial makes it: a literal at once, a name on a worker thread
// that the caller stops waiting for at `until` or when ctx ends (the worker
// then finishes on its own).
Result<std::vector<ResolvedAddr>> lookupHost(const Context& ctx, const std::string& host,
                                             std::int64_t port, Clock::time_point until);

}  // namespace navo
