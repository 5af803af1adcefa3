// The TCP sink's serving loop: one thread that accepts and reads.
#include "tests/support/tcp_sink.h"

#include "tests/support/sink_socket.h"

namespace navo {

using namespace sinksock;

Result<std::unique_ptr<TcpSink>> TcpSink::start(Options options) {
  auto l = listenLoopback(options.port);
  if (!l) return fail(l.error());
  std::unique_ptr<TcpSink> sink(new TcpSink());
  sink->options_ = options;
  sink->listener_ = *l;
  sink->port_ = localPort(*l);
  sink->thread_ = std::thread([s = sink.get()] { s->serve(); });
  return sink;
}

TcpSink::~TcpSink() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  if (thread_.joinable()) thread_.join();
  for (auto& c : conns_)
    if (c.sock != invalid) closeSocket(c.sock);
  closeSocket(listener_);
}

void TcpSink::serve() {
  std::vector<char> buf(64 * 1024);
  for (;;) {
    std::vector<Socket> socks{listener_};
    std::vector<std::size_t> which;  // socks[i + 1] is conns_[which[i]]
    {
      std::lock_guard lock(mu_);
      if (stop_) return;
      if (!options_.stall) {
        for (std::size_t i = 0; i < conns_.size(); ++i) {
          if (conns_[i].done) continue;
          socks.push_back(conns_[i].sock);
          which.push_back(i);
        }
      }
    }
    // A short wait keeps the stop request prompt.
    for (std::size_t r : readable(socks, std::chrono::milliseconds(20))) {
      if (r == 0) {
        const Socket s = acceptOne(listener_);
        if (s == invalid) continue;
        std::lock_guard lock(mu_);
        conns_.push_back(Conn{s, {}, false});
        changed_.notify_all();
        continue;
      }
      const std::size_t idx = which[r - 1];
      const long n = receive(socks[r], buf.data(), buf.size());
      std::lock_guard lock(mu_);
      Conn& c = conns_[idx];
      if (n > 0) {
        c.bytes.append(buf.data(), static_cast<std::size_t>(n));
        continue;
      }
      // The end of the stream, or a reset: what came is what there is.
      c.done = true;
      closeSocket(c.sock);
      c.sock = invalid;
      changed_.notify_all();
    }
  }
}

std::size_t TcpSink::connections() const {
  std::lock_guard lock(mu_);
  return conns_.size();
}

std::vector<std::string> TcpSink::payloads() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& c : conns_)
    if (c.done) out.push_back(c.bytes);
  return out;
}

std::vector<std::string> TcpSink::waitForPayloads(std::size_t n, std::chrono::milliseconds timeout) const {
  {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, timeout, [&] {
      std::size_t done = 0;
      for (const auto& c : conns_) done += c.done ? 1 : 0;
      return done >= n;
    });
  }
  return payloads();
}

}  // namespace navo
