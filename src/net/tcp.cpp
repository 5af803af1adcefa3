// The parts of a TCP connection that are the same on every OS: moves, the
// deadline, and a name lookup that the caller can stop waiting for.
#include "net/tcp.h"

#include <condition_variable>
#include <mutex>

#include "base/thread.h"

namespace navo {

TcpConn::TcpConn(TcpConn&& o) noexcept : sock_(o.sock_), deadline_(o.deadline_) { o.sock_ = -1; }

TcpConn& TcpConn::operator=(TcpConn&& o) noexcept {
  if (this != &o) {
    close();
    sock_ = o.sock_;
    deadline_ = o.deadline_;
    o.sock_ = -1;
  }
  return *this;
}

const Error& errTimedOut() {
  static const Error e = Error::sentinel("timed out");
  return e;
}

Result<> TcpConn::setDeadline(Clock::time_point deadline) {
  if (sock_ == -1) return fail("connection is closed");
  deadline_ = deadline;
  return {};
}

Result<TcpConn> TcpConn::dial(const Context& ctx, const std::string& host, std::int64_t port,
                              Clock::duration timeout) {
  if (port < 1 || port > 65535) return failf("invalid port %d", port);
  const auto until = Clock::now() + timeout;
  auto looked = lookupHost(ctx, host, port, until);
  if (!looked) {
    const Error& e = looked.error();
    return fail(ctx.done() ? e : e.withKind(Clock::now() >= until ? ErrorKind::timeout : ErrorKind::lookup));
  }
  const auto addrs = std::move(*looked);
  // Addresses are tried in the resolver's order, sharing the time limit, as
  // a printer name may resolve to an address that no longer answers.
  Error last("no address for " + host);
  for (const ResolvedAddr& ai : addrs) {
    if (Clock::now() >= until) {
      last = Error("timed out");
      break;
    }
    auto sock = connectAddr(ai, until);
    if (sock) {
      TcpConn c;
      c.sock_ = *sock;
      return c;
    }
    last = sock.error();
  }
  return fail(last.withKind(Clock::now() >= until ? ErrorKind::timeout : ErrorKind::connect));
}

Result<std::vector<ResolvedAddr>> lookupHost(const Context& ctx, const std::string& host,
                                             std::int64_t port, Clock::time_point until) {
  if (auto literal = resolveHost(host, port, true)) return literal;
  if (const auto d = ctx.deadline(); d && *d < until) until = *d;

  // A name server that never answers holds getaddrinfo for as long as the
  // resolver's own settings say (30 s and more); the worker may outlive
  // this call, so what it shares with it is reference-counted.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false, stopped = false;
    Result<std::vector<ResolvedAddr>> result{std::vector<ResolvedAddr>{}};
  };
  auto shared = std::make_shared<Shared>();
  const bool started = startDetachedThread([shared, host, port] {
    auto r = resolveHost(host, port, false);
    {
      std::lock_guard lock(shared->mu);
      shared->result = std::move(r);
      shared->done = true;
    }
    shared->cv.notify_all();
  });
  if (!started) return failf("lookup %s: no thread could start for it", host);
  // The hook only marks and wakes; it never reads the context under our lock.
  CancelHook hook = ctx.onCancel([shared] {
    {
      std::lock_guard lock(shared->mu);
      shared->stopped = true;
    }
    shared->cv.notify_all();
  });
  std::unique_lock lock(shared->mu);
  shared->cv.wait_until(lock, until, [&] { return shared->done || shared->stopped; });
  if (shared->done) return std::move(shared->result);
  if (shared->stopped) return failf("lookup %s: %v", host, errCanceled());
  return failf("lookup %s: timed out", host);
}

}  // namespace navo
