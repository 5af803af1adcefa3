// An httplib server whose accept loop and connections are our own: each
// connection on a thread of its own (at most 64 open at once), an admission
// check before a byte of it is read, one time limit for a request's line
// and headers, a strict check of that head (request_head.h) before httplib
// parses it, bodies read by the handler itself through a size limit, and
// stopping that ends idle keep-alive connections at once while requests in
// progress finish. A failed accept that only concerns one connection never
// closes the listener.
//
// httplib still parses the checked head and writes the replies; a reply's
// head waits for its first body bytes (or the reply's end) so that both go
// out in one send. A request whose body was not read to its end closes its
// connection after the reply, so the unread bytes are never taken for the
// next request; a head that fails the check is answered 400 and its
// connection closed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <httplib.h>

#include "base/result.h"
#include "net/connection_threads.h"

namespace navo {

class httpServer : public httplib::Server {
 public:
  using millis = std::chrono::milliseconds;
  struct Limits {
    millis header{10000};    // from a request's first byte to the end of its headers
    millis read{0};          // each wait for body bytes; 0: no limit
    millis write{0};         // each wait to write; 0: no limit
    millis keepAlive{5000};  // an idle connection waits this long for its next request
    int maxRequests = 0;     // per connection; 0: no limit
    std::size_t maxConnections = 64;  // open at once; the next is closed at once
  };

  explicit httpServer(Limits limits);
  httpServer() : httpServer(Limits{}) {}

  // Asked with each accepted connection before anything is read from it;
  // false closes it. Set before serving starts.
  void setAdmission(std::function<bool(socket_t)> admit) { admit_ = std::move(admit); }
  // Told, at most once a minute for each kind, of connections the server
  // closed by itself (over the cap, no thread). Set before serving starts.
  void setNote(std::function<void(const std::string&)> note) { note_ = std::move(note); }
  // How connection threads start (tests make it fail). Set before serving.
  void setThreadStarter(ConnectionThreads::StartThread start);

  // Binds and listens on host:port (port 0: a free one) as the port's only
  // listener; the port, or why not.
  Result<int> listenOn(const std::string& host, int port);
  int port() const { return port_; }

  // Accepts and serves until stopped; an error when the listener failed.
  Result<> serve();
  // Stops accepting and ends idle connections; requests in progress go on.
  // Then waits up to `limit` for them; true when serving ended in time.
  bool shutdown(millis limit);
  // Idle connections close and no further request is read from them,
  // without closing the listener (stop() does that).
  void beginStop() { stopping_ = true; }
  void resume() { stopping_ = false; }

  // From inside a handler, about the connection of the request in hand.
  // The body, read to its end through `limit` bytes: a longer body, a
  // body in chunks or a broken connection fail (and the connection closes
  // after the reply).
  static Result<std::string> readBody(const httplib::Request& req, std::size_t limit);
  // Closes the connection; nothing of the reply reaches the client.
  static void dropConnection();
  // True once the client has closed its end; safe from another thread while
  // the handler runs.
  static std::function<bool()> clientGoneProbe();

 private:
  bool process_and_close_socket(socket_t sock) override;
  Result<> acceptLoop();
  void hand(socket_t sock);
  void closeListener();

  struct Served {
    std::mutex mu;
    std::condition_variable cv;
    bool running = false;
  };

  Limits limits_;
  int port_ = 0;
  std::function<bool(socket_t)> admit_;
  std::function<void(const std::string&)> note_;
  std::mutex noteMu_;
  std::optional<std::chrono::steady_clock::time_point> lastFull_, lastNoThread_;
  std::unique_ptr<ConnectionThreads> threads_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> closing_{false};  // the accept loop ends
  std::shared_ptr<Served> served_ = std::make_shared<Served>();
};

}  // namespace navo
