// The servers' connection loop: the admission check, the time limit of a
// request's head, bodies left unread, body limits and stopping.
#include "net/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>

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

class HttpServerLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    httpServer::Limits limits;
    limits.header = 300ms;
    server = std::make_unique<httpServer>(limits);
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
    serving.join();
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
                        Case{"Transfer-Encoding: chunked\r\n", "1\r\na\r\n0\r\n\r\n", "refused: a body without a length"}}) {
    const std::string got = exchange("POST /read HTTP/1.1\r\n" + kHead + c.lengthHeaders + "Connection: close\r\n\r\n" + c.body);
    EXPECT_NE(got.find("\r\n\r\n" + c.reply), std::string::npos) << got;
  }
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
