// The connection loop of httpServer over httplib's request parser.
#include "net/http_server.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>

#include "base/format.h"
#include "base/text.h"
#include "net/request_head.h"
#include "net/server_socket.h"

namespace navo {
namespace {

using namespace serversock;
using Clock = std::chrono::steady_clock;

constexpr int kSliceMs = 50;  // how soon an idle connection sees a stop

// Waits on the socket until `until` (none: without limit); 1 ready, 0 timed
// out, -1 error.
int waitUntil(socket_t s, bool forWrite, std::optional<Clock::time_point> until) {
  if (!until) return pollSocket(s, forWrite, -1);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
  return pollSocket(s, forWrite, static_cast<int>(std::clamp<long long>(left, 0, 1 << 30)));
}

class ConnStream final : public httplib::Stream {
 public:
  ConnStream(socket_t s, const httpServer::Limits& limits) : sock_(s), limits_(limits) {}

  // A new request: its line and headers must arrive within the header limit.
  void startRequest() {
    headerDeadline_ = Clock::now() + limits_.header;
    inBody_ = false;
    bodyLeft_ = 0;
    holdNext_ = true;
  }
  // The head is in; what follows is the body it declares (the head check
  // has refused any other framing).
  void startBody(const RequestHead& head) {
    inBody_ = true;
    bodyLeft_ = head.contentLength;
  }
  std::uint64_t bodyLeft() const { return bodyLeft_; }
  // True when the request's body was not read to its end.
  bool bodyPending() const { return bodyLeft_ > 0; }

  // Reads until the buffer holds the whole head of the next request, its
  // bytes counted as they come (never more than the head's limit), and
  // checks it. Nothing when the head did not come whole in time or the
  // client closed: such a connection just closes. `readable`: the socket
  // was just seen readable, so the first read need not wait for it.
  std::optional<Result<RequestHead>> readHead(bool readable) {
    buf_.erase(0, off_);
    off_ = 0;
    for (;;) {
      auto end = headEnd(buf_);
      if (!end) return Result<RequestHead>(fail(end.error()));
      if (*end > 0) return checkRequestHead(std::string_view(buf_).substr(0, *end));
      if (!readable && waitRead() <= 0) return std::nullopt;
      readable = false;
      const std::size_t had = buf_.size();
      buf_.resize(kMaxHeadBytes);
      const long got = recvSome(sock_, buf_.data() + had, kMaxHeadBytes - had);
      buf_.resize(had + static_cast<std::size_t>(std::max(got, 0L)));
      if (got <= 0) return std::nullopt;
    }
  }

  bool buffered() const { return off_ < buf_.size(); }
  void drop() {
    broken_ = true;
    shutdownSocket(sock_);
  }
  socket_t sock() const { return sock_; }

  bool is_readable() const override { return !broken_ && (buffered() || waitRead() > 0); }
  bool is_writable() const override {
    return !broken_ && (limits_.write.count() == 0 || pollSocket(sock_, true, waitMs(limits_.write)) > 0);
  }

  ssize_t read(char* p, size_t n) override {
    if (broken_) return -1;
    if (!buffered()) {
      // What the client may be waiting for (a 100 Continue) goes out
      // before we wait for it.
      if (!flush() || waitRead() <= 0) return fault();
      buf_.resize(kChunk);
      const long got = recvSome(sock_, buf_.data(), buf_.size());
      if (got <= 0) {
        buf_.clear();
        off_ = 0;
        return got < 0 ? fault() : 0;
      }
      buf_.resize(static_cast<std::size_t>(got));
      off_ = 0;
    }
    const std::size_t k = std::min(n, buf_.size() - off_);
    std::memcpy(p, buf_.data() + off_, k);
    off_ += k;
    if (inBody_) bodyLeft_ -= std::min<std::uint64_t>(bodyLeft_, k);
    return static_cast<ssize_t>(k);
  }

  // A reply's first write (its head) is held until the next one (its body)
  // and both go out in one send: one segment for the client to wake to
  // instead of two. Held bytes also go out before any wait to read and at
  // the request's end (flush()).
  ssize_t write(const char* p, size_t n) override {
    if (broken_) return -1;
    if (holdNext_ && n <= kHoldMax) {
      holdNext_ = false;
      held_.assign(p, n);
      return static_cast<ssize_t>(n);
    }
    holdNext_ = false;
    if (!held_.empty() && held_.size() + n <= kJoinMax) {
      held_.append(p, n);
      return flush() ? static_cast<ssize_t>(n) : -1;
    }
    if (!flush() || !is_writable()) return fault();
    const long sent = sendSome(sock_, p, n);
    return sent < 0 ? fault() : sent;
  }

  // Sends what is held; false when the connection failed.
  bool flush() {
    std::size_t done = 0;
    while (done < held_.size()) {
      const long sent = is_writable() ? sendSome(sock_, held_.data() + done, held_.size() - done) : -1;
      if (sent < 0) {
        held_.clear();
        fault();
        return false;
      }
      done += static_cast<std::size_t>(sent);
    }
    held_.clear();
    return !broken_;
  }

  // A connection's addresses don't change while it is open: asked once.
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    if (!peer_) peer_ = address(peerAddress);
    ip = peer_->first;
    port = peer_->second;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    if (!local_) local_ = address(localAddress);
    ip = local_->first;
    port = local_->second;
  }
  socket_t socket() const override { return sock_; }

 private:
  using Address = std::pair<std::string, int>;
  static constexpr std::size_t kChunk = 4096;
  static constexpr std::size_t kHoldMax = 16 * 1024, kJoinMax = 64 * 1024;
  static int waitMs(httpServer::millis d) { return static_cast<int>(d.count()); }

  int waitRead() const {
    if (!inBody_) return waitUntil(sock_, false, headerDeadline_);
    if (limits_.read.count() == 0) return waitUntil(sock_, false, std::nullopt);
    return pollSocket(sock_, false, waitMs(limits_.read));
  }
  // A failed read or write leaves nothing sound on the connection.
  ssize_t fault() {
    broken_ = true;
    return -1;
  }
  Address address(void (*ask)(socket_t, std::string&, int&)) const {
    Address a{std::string(), 0};
    ask(sock_, a.first, a.second);
    return a;
  }

  socket_t sock_;
  const httpServer::Limits& limits_;
  std::string buf_;
  std::size_t off_ = 0;
  bool broken_ = false;
  Clock::time_point headerDeadline_{};
  bool inBody_ = false;
  std::uint64_t bodyLeft_ = 0;
  bool holdNext_ = false;
  std::string held_;
  mutable std::optional<Address> peer_, local_;
};

thread_local ConnStream* current = nullptr;

// The headers exactly as they were sent (httplib percent-decodes values),
// after the addresses httplib adds, which are taken from the connection
// itself so that a header of the same name can't stand in for them.
void keepRawHeaders(httplib::Request& req, const RequestHead& head) {
  httplib::Headers kept;
  kept.emplace("REMOTE_ADDR", req.remote_addr);
  kept.emplace("REMOTE_PORT", std::to_string(req.remote_port));
  kept.emplace("LOCAL_ADDR", req.local_addr);
  kept.emplace("LOCAL_PORT", std::to_string(req.local_port));
  for (const auto& [k, v] : head.headers) kept.emplace(k, v);
  req.headers = std::move(kept);
}

// Said at most once a minute for each `last`.
bool dueOncePerMinute(std::mutex& mu, std::optional<Clock::time_point>& last) {
  std::lock_guard lock(mu);
  const auto now = Clock::now();
  if (last && now - *last < std::chrono::minutes(1)) return false;
  last = now;
  return true;
}

constexpr std::string_view kBadRequestReply =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 12\r\nConnection: close\r\n\r\nbad request\n";

}  // namespace

httpServer::httpServer(Limits limits)
    : limits_(limits), threads_(std::make_unique<ConnectionThreads>(limits.maxConnections)) {
  // Our stream does the waiting; the socket itself never times out.
  set_read_timeout(0, 0);
  set_write_timeout(0, 0);
  // What the replies' Keep-Alive header tells the client.
  set_keep_alive_timeout(std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(limits_.keepAlive).count()));
  set_keep_alive_max_count(limits_.maxRequests > 0 ? limits_.maxRequests : 1000000);
}

Result<int> httpServer::listenOn(const std::string& host, int port) {
  set_socket_options(soleListener);
  const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  if (bound < 0) return fail(lastSocketError());
  port_ = bound;
  return bound;
}

void httpServer::setThreadStarter(ConnectionThreads::StartThread start) {
  threads_ = std::make_unique<ConnectionThreads>(limits_.maxConnections, std::move(start));
}

Result<> httpServer::serve() {
  {
    std::lock_guard lock(served_->mu);
    if (closing_) return {};
    served_->running = true;
  }
  auto served = acceptLoop();
  closeListener();
  threads_->shutdown();
  std::lock_guard lock(served_->mu);
  served_->running = false;
  served_->cv.notify_all();
  return served;
}

// Accepts until shutdown() or a failure of the listener itself; a failure
// that concerns one connection, or a shortage that passes, goes by.
Result<> httpServer::acceptLoop() {
  constexpr auto kShortagePause = std::chrono::milliseconds(100);
  while (!closing_) {
    const int ready = pollSocket(svr_sock_, false, kListenerWaitMs);
    if (closing_) break;
    if (ready == 0) continue;
    if (ready < 0) return fail(lastSocketError());
    AcceptFailure failure = AcceptFailure::passing;
    const socket_t sock = acceptSocket(svr_sock_, failure);
    if (sock != INVALID_SOCKET) {
      hand(sock);
      continue;
    }
    if (closing_) break;
    if (failure == AcceptFailure::fatal) return fail(lastSocketError());
    if (failure == AcceptFailure::pause) std::this_thread::sleep_for(kShortagePause);
  }
  return {};
}

// Gives an accepted connection its thread, or closes it at once.
void httpServer::hand(socket_t sock) {
  const auto added = threads_->add([this, sock] { process_and_close_socket(sock); });
  if (added == ConnectionThreads::Added::running) return;
  closeSocket(sock);
  if (!note_) return;
  if (added == ConnectionThreads::Added::full && dueOncePerMinute(noteMu_, lastFull_))
    note_(format("closed a connection: %d are open already", limits_.maxConnections));
  if (added == ConnectionThreads::Added::noThread && dueOncePerMinute(noteMu_, lastNoThread_))
    note_("closed a connection: no thread could start for it");
}

// The loop's own socket is closed only by the loop (or here when no loop
// runs), never while it may still be waiting on it.
void httpServer::closeListener() {
  const socket_t s = svr_sock_.exchange(INVALID_SOCKET);
  if (s != INVALID_SOCKET) closeSocket(s);
}

bool httpServer::shutdown(millis limit) {
  stopping_ = true;
  const auto until = Clock::now() + limit;
  std::unique_lock lock(served_->mu);
  closing_ = true;
  if (!served_->running) {
    closeListener();
    return true;
  }
  // Wakes the loop's wait on Linux; elsewhere it sees the flag within a slice.
  shutdownSocket(svr_sock_);
  return served_->cv.wait_until(lock, until, [&] { return !served_->running; });
}

bool httpServer::process_and_close_socket(socket_t sock) {
  if (admit_ && !admit_(sock)) {
    closeSocket(sock);
    return false;
  }
  setNoDelay(sock);
  ConnStream strm(sock, limits_);
  current = &strm;
  auto stopped = [&] { return stopping_ || svr_sock_ == INVALID_SOCKET; };
  for (int n = 0; limits_.maxRequests == 0 || n < limits_.maxRequests; ++n) {
    // Wait for the next request in short slices so that a stop is seen.
    const bool buffered = strm.buffered();
    bool ready = buffered;
    const auto until = Clock::now() + limits_.keepAlive;
    while (!ready && !stopped() && Clock::now() < until) {
      const int r = pollSocket(sock, false, kSliceMs);
      if (r < 0) break;
      ready = r > 0;
    }
    if (!ready || stopped()) break;
    strm.startRequest();
    auto head = strm.readHead(!buffered);
    if (!head) break;  // too slow, or closed
    if (!*head) {
      (void)strm.write(kBadRequestReply.data(), kBadRequestReply.size());
      (void)strm.flush();
      break;
    }
    bool closed = false;
    const bool last = limits_.maxRequests != 0 && n + 1 == limits_.maxRequests;
    const bool ok = process_request(strm, last, closed, [&](httplib::Request& req) {
      // Replies are whole: a Range header is not honoured.
      req.ranges.clear();
      keepRawHeaders(req, **head);
      strm.startBody(**head);
    });
    if (!strm.flush() || !ok || closed || strm.bodyPending()) break;
  }
  current = nullptr;
  shutdownSocket(sock);
  closeSocket(sock);
  return true;
}

Result<std::string> httpServer::readBody(const httplib::Request&, std::size_t limit) {
  ConnStream* s = current;
  if (!s) return fail("no connection");
  if (s->bodyLeft() > limit) return fail("body too large");
  std::string body(static_cast<std::size_t>(s->bodyLeft()), '\0');
  std::size_t got = 0;
  while (got < body.size()) {
    const ssize_t r = s->read(body.data() + got, body.size() - got);
    if (r <= 0) return fail("body cut short");
    got += static_cast<std::size_t>(r);
  }
  return body;
}

void httpServer::dropConnection() {
  if (current) current->drop();
}

std::function<bool()> httpServer::clientGoneProbe() {
  if (!current) return [] { return false; };
  return [sock = current->sock()] { return peerClosed(sock); };
}

}  // namespace navo
