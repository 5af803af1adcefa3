// The platform HTTP client against a real server on 127.0.0.1: what goes on
// the wire, the body cap, time limits, cancellation, redirects, failures
// and simultaneous use.
#include "net/http.h"
#include "net/http_backend.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "base/json.h"
#include "base/text.h"
#include "tests/support/testenv.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

// One server for the whole suite. /slow holds its reply until the suite
// ends or 20 seconds pass, standing in for a long poll.
class HttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new httplib::Server;
    server->set_keep_alive_timeout(1);
    server->set_tcp_nodelay(true);
    auto echo = [](const httplib::Request& q, httplib::Response& r) {
      {
        std::lock_guard lock(mu);
        ports.insert(q.remote_port);
      }
      ordered_json headers = ordered_json::object();
      for (const auto& [k, v] : q.headers) headers[toLowerASCII(k)] = v;
      r.status = q.has_param("status") ? std::stoi(q.get_param_value("status")) : 200;
      r.set_header("X-Reply", "yes");
      r.set_content(dumpJSON(ordered_json{{"method", q.method}, {"headers", headers},
                                          {"body", q.body}}),
                    "application/json");
    };
    server->Get("/echo", echo);
    server->Post("/echo", echo);
    server->Put("/echo", echo);
    server->Delete("/echo", echo);
    server->Get("/big", [](const httplib::Request& q, httplib::Response& r) {
      r.set_content(std::string(std::stoul(q.get_param_value("n")), 'b'), "text/plain");
    });
    server->Get("/slow", [](const httplib::Request&, httplib::Response& r) {
      std::unique_lock lock(mu);
      cv.wait_for(lock, 20s, [] { return ending; });
      r.set_content("late", "text/plain");
    });
    auto redirect = [](const httplib::Request& q, httplib::Response& r) {
      r.status = std::stoi(q.get_param_value("code"));
      r.set_header("Location", q.get_param_value("to"));
    };
    server->Get("/redirect", redirect);
    server->Get("/cut", [](const httplib::Request&, httplib::Response& r) {
      // Promises 100 bytes, sends 10, then closes the connection.
      r.set_content_provider(100, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
        sink.write("0123456789", 10);
        return false;
      });
    });
    // A body that comes a byte every 50 ms (`drip`) or stops after its
    // first byte (`stall`), until the suite ends or 20 s pass.
    for (const char* path : {"/drip", "/stall"}) {
      const bool drip = std::string(path) == "/drip";
      server->Get(path, [drip](const httplib::Request&, httplib::Response& r) {
        r.set_content_provider(400, "text/plain", [drip](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset > 0) {
            std::unique_lock lock(mu);
            if (cv.wait_for(lock, drip ? 50ms : 20s, [] { return ending; })) return false;
          }
          return sink.write("x", 1);
        });
      });
    }
    server->Get("/forever", [](const httplib::Request&, httplib::Response& r) {
      r.status = 302;
      r.set_header("Location", "/forever");
    });
    server->Post("/redirect", redirect);
    port = server->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    listener = new std::thread([] { server->listen_after_bind(); });
    while (!server->is_running()) std::this_thread::sleep_for(1ms);
  }

  static void TearDownTestSuite() {
    {
      std::lock_guard lock(mu);
      ending = true;
    }
    cv.notify_all();
    server->stop();
    listener->join();
    delete listener;
    delete server;
  }

  static std::string url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  // The client ports that /echo has seen: one per connection.
  static std::set<int> clientPorts() {
    std::lock_guard lock(mu);
    return ports;
  }

  static HttpRequest get(const std::string& path) {
    HttpRequest r;
    r.url = url(path);
    return r;
  }

  static inline httplib::Server* server = nullptr;
  static inline std::thread* listener = nullptr;
  static inline int port = 0;
  static inline std::mutex mu;
  static inline std::condition_variable cv;
  static inline bool ending = false;
  static inline std::set<int> ports;

  std::shared_ptr<HttpClient> http = newHttpClient();
};

json echoed(const HttpResponse& r) {
  auto v = parseJSON(r.body);
  EXPECT_TRUE(v) << r.body;
  return v ? *v : json::object();
}

TEST_F(HttpTest, SendsMethodHeadersAndBodyAsGiven) {
  struct Case {
    const char* method;
    std::optional<std::string> body;
    const char* contentType;
  } cases[] = {
      {"GET", std::nullopt, nullptr},
      {"POST", R"({"code":"ABC123"})", "application/json"},
      {"PUT", std::string("\x00\x01raw", 5), "application/octet-stream"},
      {"POST", std::string(), nullptr},  // an empty body is still a body
      {"DELETE", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    HttpRequest req = get("/echo?status=201");
    req.method = c.method;
    req.body = c.body;
    req.headers = {{"User-Agent", "NavoPrint/1.2.0"}, {"Authorization", "Agent tok"}};
    if (c.contentType) req.headers.emplace_back("Content-Type", c.contentType);
    auto r = http->send(Context::background(), req);
    ASSERT_TRUE(r) << c.method << ": " << r.error().message();
    EXPECT_EQ(r->status, 201);
    EXPECT_EQ(r->header("x-reply"), "yes");
    const json e = echoed(*r);
    EXPECT_EQ(e["method"], c.method);
    EXPECT_EQ(e["body"].get<std::string>(), c.body.value_or(""));
    const json& h = e["headers"];
    EXPECT_EQ(h["user-agent"], "NavoPrint/1.2.0");
    EXPECT_EQ(h["authorization"], "Agent tok");
    // Nothing the caller didn't ask for: no made-up content type, no Expect.
    if (c.contentType) {
      EXPECT_EQ(h["content-type"], c.contentType);
    } else {
      EXPECT_FALSE(h.contains("content-type")) << c.method << " " << h.dump();
    }
    EXPECT_FALSE(h.contains("expect"));
    if (c.body) {
      EXPECT_EQ(h["content-length"], std::to_string(c.body->size()));
    }
  }
}

TEST_F(HttpTest, ReadsAtMostMaxBodyWithoutFailing) {
  struct Case {
    std::size_t served, maxBody, want;
    bool truncated;
  } cases[] = {
      {5 * 1024 * 1024, kDefaultMaxBody, 4194304, true},
      {4194304, kDefaultMaxBody, 4194304, false},
      {1000, 10, 10, true},
      {0, kDefaultMaxBody, 0, false},
  };
  for (const auto& c : cases) {
    HttpRequest req = get("/big?n=" + std::to_string(c.served));
    req.maxBody = c.maxBody;
    auto r = http->send(Context::background(), req);
    ASSERT_TRUE(r) << c.served << ": " << r.error().message();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body.size(), c.want) << c.served;
    EXPECT_EQ(r->truncated, c.truncated) << c.served;
  }
  // The connection cut short by the cap does not spoil the next request.
  auto again = http->send(Context::background(), get("/echo"));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->status, 200);
}

TEST_F(HttpTest, CancelEndsAWaitingRequestAtOnce) {
  auto [ctx, cancel] = Context::withCancel(Context::background());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  const auto start = Clock::now();
  auto r = http->send(ctx, get("/slow"));
  const auto took = Clock::now() - start;
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(errCanceled())) << r.error().message();
  EXPECT_EQ(r.error().message(), format("Get %q: context canceled", url("/slow")));
  // The server would answer after 20 s; a cancel must not wait for that.
  EXPECT_LT(took, 10s);

  // Already cancelled: fails without a request.
  auto [done, cancelNow] = Context::withCancel(Context::background());
  cancelNow();
  auto early = http->send(done, get("/echo"));
  ASSERT_FALSE(early);
  EXPECT_TRUE(early.error().is(errCanceled()));
}

TEST_F(HttpTest, TimeLimitsEndWithADeadlineError) {
  // The request's own limit.
  HttpRequest req = get("/slow");
  req.timeout = 300ms;
  auto r = http->send(Context::background(), req);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(errDeadlineExceeded())) << r.error().message();
  EXPECT_EQ(r.error().message(),
            format("Get %q: timed out after 300ms: context deadline exceeded", url("/slow")));

  // The caller's deadline, when it comes first.
  auto [ctx, cancel] = Context::withTimeout(Context::background(), 300ms);
  auto r2 = http->send(ctx, get("/slow"));
  cancel();
  ASSERT_FALSE(r2);
  EXPECT_TRUE(r2.error().is(errDeadlineExceeded())) << r2.error().message();
  EXPECT_EQ(r2.error().message(), format("Get %q: context deadline exceeded", url("/slow")));
}

// Bytes that keep coming, too slowly, or that stop after the reply began,
// never hold a request past its limit.
TEST_F(HttpTest, ADrippingOrStalledBodyEndsAtTheLimit) {
  for (const char* path : {"/drip", "/stall"}) {
    HttpRequest req = get(path);
    req.timeout = 1s;
    const auto start = std::chrono::steady_clock::now();
    auto r = http->send(Context::background(), req);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r) << path << ": " << r->body.size() << " bytes";
    EXPECT_TRUE(r.error().is(errDeadlineExceeded())) << r.error().message();
    EXPECT_EQ(r.error().message(), format("Get %q: timed out after 1s: context deadline exceeded", url(path)));
    EXPECT_LT(took, 3s) << path;
  }
}

TEST_F(HttpTest, TransportFailuresReadWell) {
  HttpRequest refused;
  refused.url = "http://127.0.0.1:1/x";
  auto r = http->send(Context::background(), refused);
  ASSERT_FALSE(r);
  EXPECT_TRUE(startsWith(r.error().message(), "Get \"http://127.0.0.1:1/x\": connect to 127.0.0.1:1: "))
      << r.error().message();
  EXPECT_FALSE(r.error().is(errCanceled()) || r.error().is(errDeadlineExceeded()));

  struct Case {
    HttpRequest req;
    const char* want;
  } cases[] = {
      {{.url = "ftp://127.0.0.1/x"}, "Get \"ftp://127.0.0.1/x\": unsupported protocol scheme \"ftp\""},
      {{.url = "http://exa mple/"}, "parse \"http://exa mple/\": invalid character \" \" in host name"},
      {{.url = url("/echo"), .headers = {{"X-Bad", "a\r\nInjected: yes"}}},
       "invalid header field value for \"X-Bad\""},
  };
  for (const auto& c : cases) {
    auto bad = http->send(Context::background(), c.req);
    ASSERT_FALSE(bad) << c.want;
    EXPECT_NE(bad.error().message().find(c.want), std::string::npos) << bad.error().message();
  }
}

// The local page words a failure by its kind, so each transport must name
// the kinds it can tell.
TEST_F(HttpTest, FailuresNameTheirKind) {
  HttpRequest refused{.url = "http://127.0.0.1:1/x"};
  HttpRequest slow = get("/slow");
  slow.timeout = 200ms;
  // TLS spoken to a server that answers in plain HTTP.
  HttpRequest plainTls{.url = "https://127.0.0.1:" + std::to_string(port) + "/echo"};
  const struct {
    const char* what;
    HttpRequest req;
    const char* kind;
  } cases[] = {{"refused", refused, "connect"}, {"time limit", slow, "timeout"}, {"tls", plainTls, "tls"}};
  for (const auto& c : cases) {
    auto r = http->send(Context::background(), c.req);
    ASSERT_FALSE(r) << c.what;
    EXPECT_STREQ(errorKindName(r.error()), c.kind) << c.what << ": " << r.error().message();
  }
}

TEST_F(HttpTest, ABodyCutShortKeepsWhatCame) {
  auto r = http->send(Context::background(), get("/cut"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "0123456789");
  ASSERT_TRUE(r->bodyError);
  EXPECT_FALSE(r->bodyError->message().empty());
  // A whole reply has no such error.
  auto whole = http->send(Context::background(), get("/echo"));
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->bodyError);
}

TEST_F(HttpTest, FollowsRedirectsUnlessTheHookSaysNo) {
  // 302 turns a POST into a GET without its body; 307 repeats it as it was.
  struct Case {
    int code;
    const char *method, *body;
  } cases[] = {{302, "GET", ""}, {303, "GET", ""}, {307, "POST", "payload"}, {308, "POST", "payload"}};
  for (const auto& c : cases) {
    HttpRequest req = get("/redirect?code=" + std::to_string(c.code) + "&to=/echo");
    req.method = "POST";
    req.body = "payload";
    req.headers = {{"Content-Type", "text/plain"}};
    std::vector<std::string> seen;
    req.onRedirect = [&](const std::string& to, int) {
      seen.push_back(to);
      return true;
    };
    auto r = http->send(Context::background(), req);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status, 200);
    const json e = echoed(*r);
    EXPECT_EQ(e["method"], c.method) << c.code;
    EXPECT_EQ(e["body"], c.body) << c.code;
    EXPECT_EQ(seen, std::vector<std::string>{url("/echo")});
  }

  HttpRequest stop = get("/redirect?code=302&to=/echo");
  stop.onRedirect = [](const std::string&, int) { return false; };
  auto r = http->send(Context::background(), stop);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->header("Location"), "/echo");

  HttpRequest refuse = get("/redirect?code=302&to=/echo");
  refuse.onRedirect = [](const std::string&, int) -> Result<bool> { return fail("not there"); };
  auto refused = http->send(Context::background(), refuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), format("Get %q: not there", url("/echo")));

  // A redirect to another host name does not carry the credentials along.
  HttpRequest away = get("/redirect?code=302&to=http://localhost:" + std::to_string(port) + "/echo");
  away.headers = {{"Authorization", "Agent tok"}, {"X-Other", "kept"}};
  auto moved = http->send(Context::background(), away);
  ASSERT_TRUE(moved) << moved.error().message();
  const json h = echoed(*moved)["headers"];
  EXPECT_FALSE(h.contains("authorization"));
  EXPECT_EQ(h["x-other"], "kept");

  // Nor to the same host on another port; on the same one they stay.
  httplib::Server other;
  other.Get("/echo", [](const httplib::Request& q, httplib::Response& r) {
    r.set_header("Connection", "close");
    r.set_content(q.has_header("Authorization") ? "with" : "without", "text/plain");
  });
  const int otherPort = other.bind_to_any_port("127.0.0.1");
  ASSERT_GT(otherPort, 0);
  std::thread serving([&] { other.listen_after_bind(); });
  while (!other.is_running()) std::this_thread::sleep_for(1ms);
  struct Hop {
    std::string to, expect;
  } hops[] = {{"http://127.0.0.1:" + std::to_string(otherPort) + "/echo", "without"}, {"/echo", "with"}};
  for (const Hop& hop : hops) {
    HttpRequest req = get("/redirect?code=302&to=" + hop.to);
    req.headers = {{"Authorization", "Agent tok"}};
    auto got = http->send(Context::background(), req);
    ASSERT_TRUE(got) << got.error().message();
    if (hop.expect == "with") EXPECT_TRUE(echoed(*got)["headers"].contains("authorization")) << hop.to;
    else EXPECT_EQ(got->body, hop.expect) << hop.to;
  }
  other.stop();
  serving.join();

}

TEST_F(HttpTest, StopsAfterTenRedirects) {
  HttpRequest req = get("/forever");
  int asked = 0;
  req.onRedirect = [&](const std::string&, int requestsMade) {
    EXPECT_EQ(requestsMade, ++asked);
    return true;
  };
  auto r = http->send(Context::background(), req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), format("Get %q: stopped after 10 redirects", url("/forever")));
  EXPECT_EQ(asked, 10);
}

// A sink gets the returned reply's head once and its whole body in pieces,
// past maxBody; a redirect's body never reaches it; its errors end the
// request and come back unchanged.
TEST_F(HttpTest, StreamsTheBodyToASink) {
  struct Sink final : HttpBodySink {
    std::vector<int> heads;
    std::size_t bytes = 0;
    std::optional<std::string> failBegin, failWrite;
    Result<> begin(const HttpResponse& head) override {
      heads.push_back(head.status);
      if (failBegin) return fail(*failBegin);
      return {};
    }
    Result<> write(std::string_view b) override {
      bytes += b.size();
      if (failWrite) return fail(*failWrite);
      return {};
    }
  };
  const std::size_t big = 5 * 1024 * 1024;
  struct Case {
    std::string path;
    std::optional<std::string> failBegin, failWrite;
    std::size_t bytes;
    std::string error;
  } cases[] = {
      {"/big?n=" + std::to_string(big), {}, {}, big, ""},
      {"/big?n=0", {}, {}, 0, ""},
      {"/redirect?code=302&to=%2Fbig%3Fn%3D10", {}, {}, 10, ""},
      {"/big?n=10", "refused at the head", {}, 0, "refused at the head"},
      {"/big?n=" + std::to_string(big), {}, "disk full", 0, "disk full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Sink sink;
    sink.failBegin = c.failBegin;
    sink.failWrite = c.failWrite;
    HttpRequest req = get(c.path);
    req.sink = &sink;
    auto r = http->send(Context::background(), req);
    EXPECT_EQ(sink.heads, std::vector<int>{200});
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(r->body.empty());
    EXPECT_EQ(sink.bytes, c.bytes);
  }
}

TEST_F(HttpTest, ServesManyThreadsAtOnce) {
  constexpr int kThreads = 24, kEach = 8;
  std::atomic<int> good{0};
  std::mutex mu;
  std::vector<std::string> failures;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        HttpRequest req = get("/echo");
        req.method = "POST";
        req.body = format("thread %d request %d", t, i);
        // A copy twice is harmless here, so a kept-alive connection that the
        // server closes just then costs no request (Wine has no connection
        // of its own for a request sent once).
        req.repeatable = true;
        auto r = http->send(Context::background(), req);
        if (r && r->status == 200 && echoed(*r)["body"] == *req.body) {
          ++good;
        } else {
          std::lock_guard lock(mu);
          failures.push_back(r ? format("status %d", r->status) : r.error().message());
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), kThreads * kEach) << (failures.empty() ? "" : failures[0]);
}

TEST_F(HttpTest, ReusesConnections) {
  // The server closes a connection after 5 requests, so 6 in a row need at
  // most 2 new connections (fewer when earlier ones are still pooled);
  // without reuse there would be 6.
  const auto before = clientPorts();
  for (int i = 0; i < 6; ++i) {
    auto r = http->send(Context::background(), get("/echo"));
    ASSERT_TRUE(r) << r.error().message();
  }
  std::size_t fresh = 0;
  for (int p : clientPorts()) fresh += before.count(p) ? 0 : 1;
  EXPECT_LE(fresh, 2u);
}

TEST_F(HttpTest, ARequestSentOnceGetsAConnectionOfItsOwn) {
  if (underWine())
    GTEST_SKIP() << "Wine's WinHTTP keeps one connection pool for the whole process, so no "
                    "session gets a connection of its own there";
  // A GET leaves a kept-alive connection; a request that may not be sent
  // twice never takes it (a server may close it just then).
  for (std::optional<bool> repeatable : {std::optional<bool>(), std::optional<bool>(false)}) {
    ASSERT_TRUE(http->send(Context::background(), get("/echo")));
    const auto before = clientPorts();
    HttpRequest post = get("/echo");
    post.method = "POST";
    post.body = "once";
    post.repeatable = repeatable;
    auto r = http->send(Context::background(), post);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(clientPorts().size(), before.size() + 1);
  }
}

TEST_F(HttpTest, LoopbackIsNeverSentToAProxy) {
  // A proxy that does not exist: loopback requests must still go direct.
  ScopedEnv a("http_proxy", "http://127.0.0.1:1");
  ScopedEnv b("HTTP_PROXY", "http://127.0.0.1:1");
  ScopedEnv c("no_proxy", std::nullopt);
  ScopedEnv d("NO_PROXY", std::nullopt);
  auto proxied = newHttpClient();
  auto r = proxied->send(Context::background(), get("/echo"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 200);
}

}  // namespace
}  // namespace navo

namespace navo {
namespace {

// A transport that fails its first `losses` exchanges as a stale connection.
class LosingTransport : public HttpTransport {
 public:
  explicit LosingTransport(int losses) : losses_(losses) {}
  int calls = 0;
  std::vector<bool> repeatable;  // as each exchange was marked
  Result<HttpResponse> roundTrip(const Context&, const HttpExchange& x) override {
    repeatable.push_back(x.repeatable);
    if (calls++ < losses_) return fail(errConnectionLost());
    HttpResponse r;
    r.status = 204;
    return r;
  }

 private:
  int losses_;
};

TEST(HttpClientLayer, ResendsOnceWhenAConnectionBreaksBeforeAnyReply) {
  // Only a request whose second copy is harmless goes again, and only once.
  struct Case {
    const char* method;
    std::optional<bool> repeatable;
    int losses;
    int calls;
    bool ok;
  } cases[] = {
      {"GET", std::nullopt, 1, 2, true},
      {"GET", std::nullopt, 2, 2, false},  // one resend, no more
      {"POST", true, 1, 2, true},
      {"POST", std::nullopt, 1, 1, false},
      {"PUT", std::nullopt, 1, 1, false},
      {"GET", false, 1, 1, false},
  };
  for (const auto& c : cases) {
    HttpRequest req;
    req.method = c.method;
    req.url = "http://127.0.0.1:1/api";
    if (std::string_view(c.method) != "GET") req.body = "{}";
    req.repeatable = c.repeatable;
    auto t = std::make_shared<LosingTransport>(c.losses);
    auto r = newHttpClient(t)->send(Context::background(), req);
    const std::string what = std::string(c.method) + " " + std::to_string(c.losses);
    EXPECT_EQ(t->calls, c.calls) << what;
    EXPECT_EQ(t->repeatable[0], c.calls == 2) << what;  // the transport is told
    if (c.ok) {
      ASSERT_TRUE(r) << what << ": " << r.error().message();
      EXPECT_EQ(r->status, 204);
    } else {
      ASSERT_FALSE(r) << what;
      EXPECT_TRUE(r.error().is(errConnectionLost())) << r.error().message();
    }
  }
}

// Answers the first exchange with a redirect to `to` and records the
// headers of every exchange.
class RedirectingTransport final : public HttpTransport {
 public:
  explicit RedirectingTransport(std::string to) : to_(std::move(to)) {}
  Result<HttpResponse> roundTrip(const Context&, const HttpExchange& x) override {
    seen.push_back(x.headers);
    HttpResponse r;
    r.status = seen.size() == 1 ? 302 : 200;
    if (seen.size() == 1) r.headers = {{"Location", to_}};
    return r;
  }
  std::vector<HttpHeaders> seen;

 private:
  std::string to_;
};

TEST(HttpClientLayer, CredentialsFollowARedirectOnlyToTheSameServer) {
  struct Case {
    const char *from, *to;
    bool kept;
  } cases[] = {
      {"https://hub.example/a", "/b", true},
      {"https://hub.example/a", "https://HUB.example:443/b", true},
      {"https://hub.example/a", "http://hub.example/b", false},  // never in the clear
      {"https://hub.example/a", "https://hub.example:8443/b", false},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8081/b", false},
      {"https://hub.example/a", "https://other.example/b", false},
  };
  for (const Case& c : cases) {
    auto t = std::make_shared<RedirectingTransport>(c.to);
    HttpRequest req;
    req.url = c.from;
    req.headers = {{"Authorization", "Agent tok"}, {"Cookie", "a=b"}, {"X-Other", "kept"}};
    ASSERT_TRUE(newHttpClient(t)->send(Context::background(), req));
    ASSERT_EQ(t->seen.size(), 2u);
    HttpHeaders expected = c.kept ? req.headers : HttpHeaders{{"X-Other", "kept"}};
    EXPECT_EQ(t->seen[1], expected) << c.from << " -> " << c.to;
  }
}

}  // namespace
}  // namespace navo
