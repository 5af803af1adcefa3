// The socket seam for network label printers: one outgoing TCP connection
// with a connect time limit and a single deadline for its I/O.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
  // to the first of its addresses that answers, all within `timeout`.
  static Result<TcpConn> dial(const std::string& host, std::int64_t port, Clock::duration timeout);

  // Every later read and write fails once `deadline` has passed.
  Result<> setDeadline(Clock::time_point deadline);

  // Sends all of `data` or fails; a passed deadline is a failure.
  Result<> writeAll(std::string_view data);

  void close();
  bool isOpen() const { return sock_ != -1; }

 private:
  std::intptr_t sock_ = -1;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace navo
