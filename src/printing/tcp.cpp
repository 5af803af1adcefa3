// The parts of a TCP connection that are the same on every OS.
#include "printing/tcp.h"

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

Result<> TcpConn::setDeadline(Clock::time_point deadline) {
  if (sock_ == -1) return fail("connection is closed");
  deadline_ = deadline;
  return {};
}

}  // namespace navo
