// The TCP sink's serving loop: one thread that accepts and reads.
#include "tests/support/tcp_sink.h"

#include "tests/support/sink_socket.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string_view>

namespace navo {

using namespace sinksock;

namespace {

// A listener on a port no earlier sink of this process had: the printing
// code remembers printers by address for the whole run (whether they
// answer), so a new sink on an old sink's port would start with that
// sink's history. The system may hand out a port again once it is free.
Result<Socket> listenOnNewPort(int port) {
  static std::mutex mu;
  static std::set<int> used;
  std::lock_guard lock(mu);
  std::vector<Socket> held;  // ports handed out before, kept busy meanwhile
  Result<Socket> l = fail("no new port");
  for (int tries = 0; tries < 100; ++tries) {
    l = listenLoopback(port);
    if (!l || port != 0 || used.insert(localPort(*l)).second) break;
    held.push_back(*l);
    l = fail("no new port");
  }
  for (Socket s : held) closeSocket(s);
  return l;
}

}  // namespace

Result<std::unique_ptr<TcpSink>> TcpSink::start(Options options) {
  auto l = listenOnNewPort(options.port);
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
      sendOwed();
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
        handle(c);
        continue;
      }
      // The end of the stream, or a reset: what came is what there is.
      c.done = true;
      Printer& p = options_.printer;
      if (!c.query && p.labelsLeft > 0 && --p.labelsLeft == 0) p.paperOut = true;
      closeSocket(c.sock);
      c.sock = invalid;
      changed_.notify_all();
    }
  }
}

namespace {

std::string hostQueryErrorsReply(const TcpSink::Printer& p) {
  unsigned bits = 0;
  if (p.paperOut) bits |= 0x1;
  if (p.ribbonOut) bits |= 0x2;
  if (p.headOpen) bits |= 0x4;
  if (p.paused) bits |= 0x10000;
  char line[64];
  std::snprintf(line, sizeof line, "   ERRORS:         %d 00000000 %08X\r\n", bits ? 1 : 0, bits);
  return std::string("\x02\r\n  PRINTER STATUS\r\n") + line +
         "   WARNINGS:       0 00000000 00000000\r\n\x03\r\n";
}

std::string hostStatusReply(const TcpSink::Printer& p) {
  auto flag = [](bool b) { return b ? "1" : "0"; };
  return std::string("\x02") + "030," + flag(p.paperOut) + "," + flag(p.paused) +
         ",1245,000,0,0,0,000,0,0,0\x03\r\n\x02" + "000,0," + flag(p.headOpen) + "," + flag(p.ribbonOut) +
         ",0,2,4,0,00000000,1,000\x03\r\n\x02" + "1234,0\x03\r\n";
}

}  // namespace

void TcpSink::handle(Conn& c) {
  const Printer& p = options_.printer;
  if (!c.query && c.answered == 0 && c.bytes.size() >= 2 && c.bytes.compare(0, 2, "~H") == 0) {
    c.query = true;
    ++queries_;
    changed_.notify_all();
  }
  if (!c.query && !c.label && c.bytes.size() >= 2) {
    c.label = true;
    for (const auto& o : conns_) {
      if (o.query && !o.done) {
        ++behind_;
        break;
      }
    }
  }
  if (c.query) {
    // Each complete command is answered once, in order; a printer with its
    // paper out or head open doesn't answer ~HS (the ZPL guide says it may not).
    for (;;) {
      const std::string_view rest = std::string_view(c.bytes).substr(c.answered);
      if (rest.starts_with("~HQES")) {
        c.answered += 5;
        if (!p.silent) reply(c, hostQueryErrorsReply(p));
      } else if (rest.starts_with("~HS")) {
        c.answered += 3;
        if (!p.silent && !p.paperOut && !p.headOpen) reply(c, hostStatusReply(p));
      } else if (rest.size() >= 5 || (!rest.empty() && rest[0] != '~')) {
        c.answered += 1;  // something else: passed over
      } else {
        return;
      }
    }
  }
  if (p.resetAfter > 0 && c.bytes.size() >= p.resetAfter) {
    resetSocket(c.sock);
    c.sock = invalid;
    c.done = true;
    changed_.notify_all();
  }
}

void TcpSink::reply(Conn& c, const std::string& text) {
  const auto delay = options_.printer.answerAfter;
  if (delay.count() <= 0 && c.owed.empty()) {
    sendAll(c.sock, text);
    return;
  }
  if (c.owed.empty()) c.owedAt = std::chrono::steady_clock::now() + delay;
  c.owed += text;
}

void TcpSink::sendOwed() {
  const auto now = std::chrono::steady_clock::now();
  for (auto& c : conns_) {
    if (c.owed.empty() || now < c.owedAt) continue;
    if (c.sock != invalid) sendAll(c.sock, c.owed);
    c.owed.clear();
  }
}

void TcpSink::setPrinter(const Printer& p) {
  std::lock_guard lock(mu_);
  options_.printer = p;
}

std::size_t TcpSink::queries() const {
  std::lock_guard lock(mu_);
  return queries_;
}

std::size_t TcpSink::labelsBehindQueries() const {
  std::lock_guard lock(mu_);
  return behind_;
}

std::size_t TcpSink::waitForQueries(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, timeout, [&] { return queries_ >= n; });
  return queries_;
}

std::size_t TcpSink::connections() const {
  std::lock_guard lock(mu_);
  return conns_.size();
}

std::vector<std::string> TcpSink::payloads() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& c : conns_)
    if (c.done && !c.query) out.push_back(c.bytes);
  return out;
}

std::vector<std::string> TcpSink::waitForPayloads(std::size_t n, std::chrono::milliseconds timeout) const {
  {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, timeout, [&] {
      std::size_t done = 0;
      for (const auto& c : conns_) done += c.done && !c.query ? 1 : 0;
      return done >= n;
    });
  }
  return payloads();
}

}  // namespace navo
