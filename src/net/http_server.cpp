// The connection loop of httpServer over httplib's request parser.
#include "net/http_server.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>

#include "base/text.h"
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
    bodyUnsized_ = false;
  }
  // The headers are in; what follows is the body the request declares.
  void startBody(const httplib::Request& req) {
    inBody_ = true;
    if (req.has_header("Transfer-Encoding")) {
      bodyUnsized_ = true;
    } else if (req.has_header("Content-Length")) {
      std::int64_t n = 0;
      if (!parseInt64(req.get_header_value("Content-Length"), n) || n < 0) bodyUnsized_ = true;
      bodyLeft_ = static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0));
    }
  }
  bool bodySized() const { return !bodyUnsized_; }
  std::uint64_t bodyLeft() const { return bodyLeft_; }
  // True when the request's body was not read to its end.
  bool bodyPending() const { return bodyUnsized_ || bodyLeft_ > 0; }

  bool buffered() const { return off_ < buf_.size(); }
  void drop() {
    broken_ = true;
    shutdownSocket(sock_);
  }
  bool broken() const { return broken_; }
  socket_t sock() const { return sock_; }

  bool is_readable() const override { return !broken_ && (buffered() || waitRead() > 0); }
  bool is_writable() const override {
    return !broken_ && (limits_.write.count() == 0 || pollSocket(sock_, true, waitMs(limits_.write)) > 0);
  }

  ssize_t read(char* p, size_t n) override {
    if (broken_) return -1;
    if (!buffered()) {
      if (waitRead() <= 0) return fault();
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

  ssize_t write(const char* p, size_t n) override {
    if (!is_writable()) return fault();
    const long sent = sendSome(sock_, p, n);
    return sent < 0 ? fault() : sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { peerAddress(sock_, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { localAddress(sock_, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  static constexpr std::size_t kChunk = 4096;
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

  socket_t sock_;
  const httpServer::Limits& limits_;
  std::string buf_;
  std::size_t off_ = 0;
  bool broken_ = false;
  Clock::time_point headerDeadline_{};
  bool inBody_ = false;
  std::uint64_t bodyLeft_ = 0;
  bool bodyUnsized_ = false;
};

thread_local ConnStream* current = nullptr;

// Every connection on a thread of its own, taken from threads that finished
// their last connection when there are any: a burst of connections then
// reuses the threads (and their stacks and heaps) of the one before.
// Threads idle for a while end. shutdown() waits until every one has.
// The state lives apart from the queue, which httplib frees after shutdown().
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(state_->mu);
    state_->jobs.push_back(std::move(fn));
    if (state_->jobs.size() <= state_->idle) {
      state_->work.notify_one();
      return;
    }
    ++state_->threads;
    std::thread([state = state_] { work(*state); }).detach();
  }
  void shutdown() override {
    std::unique_lock lock(state_->mu);
    state_->closing = true;
    state_->work.notify_all();
    state_->ended.wait(lock, [&] { return state_->threads == 0; });
  }

 private:
  static constexpr auto kLinger = std::chrono::seconds(30);
  struct State {
    std::mutex mu;
    std::condition_variable work, ended;
    std::deque<std::function<void()>> jobs;
    std::size_t idle = 0;
    int threads = 0;
    bool closing = false;
  };

  static void work(State& s) {
    std::unique_lock lock(s.mu);
    for (;;) {
      if (s.jobs.empty() && !s.closing) {
        ++s.idle;
        s.work.wait_for(lock, kLinger, [&] { return !s.jobs.empty() || s.closing; });
        --s.idle;
      }
      if (s.jobs.empty()) break;  // idle too long, or closing
      auto fn = std::move(s.jobs.front());
      s.jobs.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
    if (--s.threads == 0) s.ended.notify_all();
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

httpServer::httpServer(Limits limits) : limits_(limits) {
  new_task_queue = [] { return new ConnectionThreads; };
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

Result<> httpServer::serve() {
  {
    std::lock_guard lock(served_->mu);
    served_->running = true;
  }
  const bool ok = listen_after_bind();
  const std::string why = ok ? std::string() : lastSocketError();
  std::lock_guard lock(served_->mu);
  served_->running = false;
  served_->cv.notify_all();
  if (!ok) return fail(why);
  return {};
}

bool httpServer::shutdown(millis limit) {
  stopping_ = true;
  const auto until = Clock::now() + limit;
  std::unique_lock lock(served_->mu);
  // stop() acts only once the accept loop runs; a serve() just begun gets
  // there within moments.
  while (served_->running && !is_running() && Clock::now() < until) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.lock();
  }
  stop();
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
    bool ready = strm.buffered();
    const auto until = Clock::now() + limits_.keepAlive;
    while (!ready && !stopped() && Clock::now() < until) {
      const int r = pollSocket(sock, false, kSliceMs);
      if (r < 0) break;
      ready = r > 0;
    }
    if (!ready || stopped()) break;
    strm.startRequest();
    bool closed = false;
    const bool last = limits_.maxRequests != 0 && n + 1 == limits_.maxRequests;
    const bool ok = process_request(strm, last, closed, [&](httplib::Request& req) {
      // Replies are whole: a Range header is not honoured.
      req.ranges.clear();
      strm.startBody(req);
    });
    if (!ok || closed || strm.broken() || strm.bodyPending()) break;
  }
  current = nullptr;
  shutdownSocket(sock);
  closeSocket(sock);
  return true;
}

Result<std::string> httpServer::readBody(const httplib::Request&, std::size_t limit) {
  ConnStream* s = current;
  if (!s) return fail("no connection");
  if (!s->bodySized()) return fail("a body without a length");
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
