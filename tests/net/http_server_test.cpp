// The servers' connection loop: the admission check, the time limit of a
// request's head, bodies left unread, body limits and stopping.
#include "net/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>

#include "net/request_head.h"
#include "tests/support/eventually.h"
#include "tests/support/proc_status.h"
#include "tests/support/raw_http.h"
#include "tests/support/sink_socket.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Reads from `s` into `got` until `what` has come, the connection ends or
// nothing comes for 10 s; true when `what` came.
bool readUntil(sinksock::Socket s, const std::string& what, std::string& got) {
  char buf[512];
  while (got.find(what) == std::string::npos && !sinksock::readable({s}, 10s).empty()) {
    const long n = sinksock::receive(s, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got.find(what) != std::string::npos;
}

class HttpServerLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    httpServer::Limits limits;
    limits.header = 300ms;
    startWith(limits);
  }
  // A server of these limits in place of the one running.
  void startWith(const httpServer::Limits& limits,
                 ConnectionThreads::StartThread threads = startDetachedThread) {
    if (server) TearDown();
    released = false;
    server = std::make_unique<httpServer>(limits);
    server->setThreadStarter(std::move(threads));
    server->setNote([this](const std::string& what) {
      std::lock_guard lock(mu);
      notes += what + "\n";
    });
    server->setAdmission([this](socket_t) { return admit.load(); });
    server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      ++handled;
      if (req.path == "/read") {
        auto body = httpServer::readBody(req, 8);
        res.set_content(body ? "read " + *body : "refused: " + body.error().message(), "text/plain");
      } else if (req.path == "/hold") {
        std::unique_lock lock(mu);
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
        res.set_content("held", "text/plain");
      } else if (req.path == "/origin") {
        res.set_content("origin " + req.get_header_value("Origin"), "text/plain");
      } else {
        res.set_content("ok " + req.path, "text/plain");
      }
      return httplib::Server::HandlerResponse::Handled;
    });
    auto port = server->listenOn("127.0.0.1", 0);
    ASSERT_TRUE(port) << port.error().message();
    serving = std::thread([this] { (void)server->serve(); });
  }
  void TearDown() override {
    release();
    server->shutdown(10s);
    if (serving.joinable()) serving.join();
  }
  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  std::string exchange(const std::string& request) {
    auto r = rawExchange(server->port(), request, 10s);
    EXPECT_TRUE(r) << r.error().message();
    return r ? r->raw : "";
  }

  std::unique_ptr<httpServer> server;
  std::thread serving;
  std::atomic<int> handled{0};
  std::atomic<bool> admit{true};
  std::mutex mu;
  std::condition_variable cv;
  bool held = false, released = false;
  std::string notes;
};

const std::string kHead = "Host: x\r\n";

TEST_F(HttpServerLoop, AConnectionRefusedAtAdmissionIsClosedUnread) {
  admit = false;
  EXPECT_EQ(exchange("GET / HTTP/1.1\r\n" + kHead + "\r\n"), "");
  EXPECT_EQ(handled, 0);
}

TEST_F(HttpServerLoop, TheHeadMustArriveWithinItsLimitHoweverSlowlyItTrickles) {
  auto s = sinksock::connectLoopback(server->port());
  ASSERT_TRUE(s);
  const std::string head = "GET / HTTP/1.1\r\nX-Slow: " + std::string(400, 'a');
  std::size_t sent = 0;
  bool closed = false;
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!closed && std::chrono::steady_clock::now() < give_up) {
    if (sent < head.size()) (void)sinksock::sendAll(*s, head.substr(sent++, 1));
    if (!sinksock::readable({*s}, 50ms).empty()) {
      char buf[512];
      closed = sinksock::receive(*s, buf, sizeof buf) <= 0;
    }
  }
  sinksock::closeSocket(*s);
  EXPECT_TRUE(closed);
  EXPECT_LT(sent, head.size()) << "closed only once the trickle ended";
  EXPECT_EQ(handled, 0);
}

TEST_F(HttpServerLoop, ABodyLeftUnreadIsNeverTakenForTheNextRequest) {
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\n" + kHead + "\r\n";
  const std::string unread = "POST /ignore HTTP/1.1\r\n" + kHead +
                             "Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled;
  const std::string got = exchange(unread + "GET /after HTTP/1.1\r\n" + kHead + "Connection: close\r\n\r\n");
  EXPECT_EQ(count(got, "HTTP/1.1 200"), 1u) << got;
  EXPECT_EQ(got.find("smuggled"), std::string::npos) << got;

  // Read to its end, the next request on the connection is served.
  const std::string read = "POST /read HTTP/1.1\r\n" + kHead + "Content-Length: 8\r\n\r\n12345678";
  const std::string both = exchange(read + "GET /after HTTP/1.1\r\n" + kHead + "Connection: close\r\n\r\n");
  EXPECT_NE(both.find("read 12345678"), std::string::npos) << both;
  EXPECT_NE(both.find("ok /after"), std::string::npos) << both;
}

TEST_F(HttpServerLoop, BodiesAreReadThroughTheirLimit) {
  struct Case {
    std::string lengthHeaders, body, reply;
  };
  for (const Case& c : {Case{"", "", "read "}, Case{"Content-Length: 9\r\n", "123456789", "refused: body too large"},
                        Case{"Content-Length: 3\r\n", "abc", "read abc"}}) {
    const std::string got = exchange("POST /read HTTP/1.1\r\n" + kHead + c.lengthHeaders + "Connection: close\r\n\r\n" + c.body);
    EXPECT_NE(got.find("\r\n\r\n" + c.reply), std::string::npos) << got;
  }
}

// Each head breaks the framing; none reaches a route, each is answered 400
// and its connection closed (the request after it is never read).
TEST_F(HttpServerLoop, AHeadThatBreaksTheFramingIsAnswered400AndClosed) {
  const std::string after = "GET /after HTTP/1.1\r\nHost: x\r\n\r\n";
  std::string manyLines = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 100; ++i) manyLines += "X-" + std::to_string(i) + ": y\r\n";
  const std::string cases[] = {
      "POST /read HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 11\r\n\r\n",
      "POST /read HTTP/1.1\r\nHost: x\r\nContent-Length: +11\r\n\r\n",
      "POST /read HTTP/1.1\r\nHost: x\r\nContent-Length: %31%31\r\n\r\n",
      "POST /read HTTP/1.1\r\nHost: x\r\nContent-Length: 1 1\r\n\r\n",
      "POST /read HTTP/1.1\r\nHost: x\r\nContent-Length: 11, 11\r\n\r\n",
      "POST /read HTTP/1.1\r\nHost: x\r\nContent-Length:\r\n\r\n",
      "POST /read HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: x\r\nX-Folded: a\r\n b\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: x\nX-Bare: lf\r\n\r\n",
      "GET / HTTP/1.1\nHost: x\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: x\rX: y\r\n\r\n",
      "GET / HTTP/1.1\r\nHost : x\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: x\x01\r\n\r\n",
      "GET /\r\nHost: x\r\n\r\n",
      "GET  / HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET / HTTP/2.0\r\nHost: x\r\n\r\n",
      "garbage\r\n\r\n",
      manyLines + "\r\n",
      "GET / HTTP/1.1\r\nX-Big: " + std::string(kMaxHeadBytes, 'a') + "\r\n\r\n",
  };
  for (const std::string& c : cases) {
    const std::string got = exchange(c + after);
    EXPECT_EQ(got.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << c.substr(0, 80) << "\n" << got;
    EXPECT_EQ(count(got, "HTTP/1.1 "), 1u) << c.substr(0, 80) << "\n" << got;
  }
  EXPECT_EQ(handled, 0);
}

// A reply's head waits for its body, but nothing the client waits for
// stays behind: a 100 Continue goes out before the body is read, and a
// reply with no body (HEAD) comes whole, on a connection kept open.
TEST_F(HttpServerLoop, EveryReplyLeavesBeforeTheServerWaitsAgain) {
  auto s = sinksock::connectLoopback(server->port());
  ASSERT_TRUE(s);
  std::string got;
  ASSERT_TRUE(sinksock::sendAll(*s, "POST /read HTTP/1.1\r\n" + kHead + "Expect: 100-continue\r\nContent-Length: 3\r\n\r\n"));
  EXPECT_TRUE(readUntil(*s, "HTTP/1.1 100 Continue\r\n\r\n", got)) << got;
  ASSERT_TRUE(sinksock::sendAll(*s, "abc"));
  EXPECT_TRUE(readUntil(*s, "read abc", got)) << got;
  got.clear();
  ASSERT_TRUE(sinksock::sendAll(*s, "HEAD /x HTTP/1.1\r\n" + kHead + "\r\n"));
  EXPECT_TRUE(readUntil(*s, "\r\n\r\n", got)) << got;
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
  sinksock::closeSocket(*s);
}

TEST_F(HttpServerLoop, HeaderValuesReachTheRoutesAsSent) {
  const std::string got = exchange("GET /origin HTTP/1.1\r\nHost: x\r\nOrigin: http%3a//127.0.0.1:1\r\nConnection: close\r\n\r\n");
  EXPECT_NE(got.find("\r\n\r\norigin http%3a//127.0.0.1:1"), std::string::npos) << got;
}

// A head that never ends its line is cut off at the head's limit: the
// connection ends long before the sender is done, and the server holds no
// more than that limit for it.
TEST_F(HttpServerLoop, AHeaderWithNoLineEndIsCutOffAtTheLimit) {
  auto s = sinksock::connectLoopback(server->port());
  ASSERT_TRUE(s);
  const long before = statusKiB("VmRSS:");
  const std::string chunk(64 * 1024, 'a');
  std::size_t sent = 0;
  bool ended = !sinksock::sendAll(*s, "GET / HTTP/1.1\r\nX-Long: ");
  while (!ended && sent < 64u * 1024 * 1024) {
    ended = !sinksock::sendAll(*s, chunk);
    if (!ended) sent += chunk.size();
  }
  sinksock::closeSocket(*s);
  EXPECT_TRUE(ended) << "the server took 64 MiB of one header line";
  if (before > 0) EXPECT_LT(statusKiB("VmRSS:") - before, 1024) << "KiB grown";
  EXPECT_EQ(handled, 0);
}

TEST_F(HttpServerLoop, ConnectionsOverTheCapAreClosedAtOnceAndNoted) {
  httpServer::Limits limits;
  limits.maxConnections = 3;
  limits.keepAlive = 30s;
  startWith(limits);
  // Three connections, each served once and then idle (open).
  std::vector<sinksock::Socket> open;
  for (int i = 0; i < 3; ++i) {
    auto s = sinksock::connectLoopback(server->port());
    ASSERT_TRUE(s);
    ASSERT_TRUE(sinksock::sendAll(*s, "GET /open HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string got;
    ASSERT_TRUE(readUntil(*s, "ok /open", got)) << got;
    open.push_back(*s);
  }
  EXPECT_EQ(exchange("GET /over HTTP/1.1\r\nHost: x\r\n\r\n"), "");
  EXPECT_EQ(exchange("GET /over HTTP/1.1\r\nHost: x\r\n\r\n"), "");
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(notes, "closed a connection: 3 are open already\n") << "noted once a minute";
  }
  sinksock::closeSocket(open.back());
  open.pop_back();
  EXPECT_TRUE(eventually([&] {
    auto r = rawExchange(server->port(), "GET /again HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 10s);
    return r && r->raw.find("ok /again") != std::string::npos;
  }));
  for (auto s : open) sinksock::closeSocket(s);
}

TEST_F(HttpServerLoop, AThreadThatCannotStartClosesItsConnectionOnly) {
  std::atomic<bool> failing{true};
  startWith(httpServer::Limits{}, [&](std::function<void()> fn) {
    return !failing && startDetachedThread(std::move(fn));
  });
  EXPECT_EQ(exchange("GET /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"), "");
  failing = false;
  EXPECT_NE(exchange("GET /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").find("ok /x"), std::string::npos);
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(notes, "closed a connection: no thread could start for it\n");
  }
  EXPECT_TRUE(server->shutdown(10s)) << "waits only for threads that started";
}

// Many held connections (none sends a byte) keep their threads within the
// cap and leave the server answering once they time out or are turned away.
TEST_F(HttpServerLoop, AThousandHeldConnectionsStayWithinTheCap) {
  httpServer::Limits limits;
  limits.keepAlive = 1s;
  startWith(limits);
  const long threadsBefore = statusKiB("Threads:");
  std::vector<sinksock::Socket> held;
  for (int i = 0; i < 1000; ++i)
    if (auto s = sinksock::connectLoopback(server->port())) held.push_back(*s);
  EXPECT_GT(held.size(), 900u);
  const long threadsHeld = statusKiB("Threads:");
  if (threadsBefore > 0) EXPECT_LE(threadsHeld - threadsBefore, 64 + 4);
  EXPECT_TRUE(eventually([&] {
    auto r = rawExchange(server->port(), "GET /page HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 5s);
    return r && r->raw.find("ok /page") != std::string::npos;
  }, 20s));
  for (auto s : held) sinksock::closeSocket(s);
}

// A client that resets its connection while it still waits to be accepted
// (on Windows the accept then fails) leaves the listener serving.
TEST_F(HttpServerLoop, ResetPendingConnectionsLeaveTheListenerServing) {
  for (int i = 0; i < 50; ++i) {
    auto s = sinksock::connectLoopback(server->port());
    ASSERT_TRUE(s);
    sinksock::resetSocket(*s);
  }
  EXPECT_NE(exchange("GET /after HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").find("ok /after"), std::string::npos);
}

TEST_F(HttpServerLoop, ShutdownEndsIdleConnectionsAndWaitsOnlyAsLongAsAllowedForOthers) {
  auto idle = sinksock::connectLoopback(server->port());
  ASSERT_TRUE(idle);
  ASSERT_TRUE(sinksock::sendAll(*idle, "GET /first HTTP/1.1\r\n" + kHead + "\r\n"));
  // Reads until `done` holds of what came, the connection ends or nothing comes for 10 s.
  std::string got;
  long last = 1;
  auto readUntil = [&](const std::function<bool()>& done) {
    char buf[512];
    while (!done() && !sinksock::readable({*idle}, 10s).empty() &&
           (last = sinksock::receive(*idle, buf, sizeof buf)) > 0)
      got.append(buf, static_cast<std::size_t>(last));
  };
  // Served first, so that the connection is idle, not a request not yet read.
  readUntil([&] { return got.find("ok /first") != std::string::npos; });
  ASSERT_NE(got.find("ok /first"), std::string::npos) << got;
  got.clear();

  std::thread holding([&] { (void)exchange("GET /hold HTTP/1.1\r\n" + kHead + "Connection: close\r\n\r\n"); });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return held; }));
  }
  EXPECT_FALSE(server->shutdown(200ms));  // the held request is still in progress
  // The idle connection got its end, and nothing more.
  readUntil([] { return false; });
  EXPECT_EQ(last, 0) << "the idle connection was not closed";
  EXPECT_EQ(got, "");
  sinksock::closeSocket(*idle);
  release();
  EXPECT_TRUE(server->shutdown(10s));
  holding.join();
}

}  // namespace
}  // namespace navo
