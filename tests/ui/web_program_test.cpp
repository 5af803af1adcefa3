// The local page of the built program over real HTTP: the guard, every
// route with its replies, the body limits, the single-instance rule and the
// shutdown.
#include <gtest/gtest.h>

#include "base/json.h"
#include "base/version.h"
#include "printing/sticker.h"
#include "tests/support/agent_process.h"
#include "tests/support/sink_socket.h"
#include "tests/support/tcp_sink.h"
#include "tools/hubsim/hubsim.h"
#include "ui/icon.h"
#include "ui/web.h"

namespace navo {
namespace {

const char* kUnpairedNote =
    "Unpaired on this PC. To remove it from Navo Hub too, click Unpair in Settings → Printers.";

json bodyJSON(const RawReply& r) { return parseJSON(r.body).value_or(json()); }
std::string errorOf(const RawReply& r) { return bodyJSON(r).value("error", std::string("<none>")); }

// A JSON object of exactly `size` bytes whose other members are `members`.
std::string padded(const std::string& members, std::size_t size) {
  std::string head = "{" + members + (members.empty() ? "" : ",") + "\"pad\":\"";
  return head + std::string(size - head.size() - 2, 'x') + "\"}";
}

void expectPageHeaders(const RawReply& r, bool present, const std::string& what) {
  for (const char* h : {"Cache-Control", "X-Frame-Options", "Content-Security-Policy"})
    EXPECT_EQ(r.has(h), present) << what << ": " << h;
  if (present) {
    EXPECT_EQ(r.header("Cache-Control"), "no-store") << what;
    EXPECT_EQ(r.header("X-Frame-Options"), "DENY") << what;
    EXPECT_EQ(r.header("Content-Security-Policy"),
              "default-src 'self'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; frame-ancestors 'none'")
        << what;
  }
}

class WebProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub.start());
    hub.addPairingCode("ABC123", "token-1", 7);
  }
  void startAgent() {
    agent.start();
    ASSERT_NE(agent.port(), 0) << agent.log();
  }
  std::string settings() const { return readFile(agent.configPath()).value_or(""); }
  // A "Navo Hub" that takes a pairing request and never answers it.
  static Result<std::unique_ptr<TcpSink>> silentHub() {
    TcpSink::Options stall;
    stall.stall = true;
    return TcpSink::start(stall);
  }

  TestDir dir;
  HubSim hub;
  AgentProcess agent{dir};
};

TEST_F(WebProgram, GuardAdmitsOnlyThisServerByNameAndChangesOnlyFromThePage) {
  startAgent();
  const int p = agent.port();
  const std::string own = format("http://127.0.0.1:%d", p), ownByName = format("http://localhost:%d", p);
  const std::string host = format("127.0.0.1:%d", p);
  struct Case {
    std::string method, path, host;
    std::optional<std::string> origin;
    std::optional<std::string> marker;  // X-NavoPrint
    int status;
  };
  const Case cases[] = {
      // Host: exactly one of the two names with the port.
      {"GET", "/api/status", host, {}, {}, 200},
      {"GET", "/api/status", format("localhost:%d", p), {}, {}, 200},
      {"GET", "/api/status", format("LOCALHOST:%d", p), {}, {}, 403},
      {"GET", "/api/status", "127.0.0.1", {}, {}, 403},
      {"GET", "/api/status", "localhost", {}, {}, 403},
      {"GET", "/api/status", format("[::1]:%d", p), {}, {}, 403},
      {"GET", "/api/status", format("evil.example:%d", p), {}, {}, 403},
      {"GET", "/api/status", "", {}, {}, 403},
      {"POST", "/api/unpair", format("evil.example:%d", p), own, {}, 403},
      {"HEAD", "/", format("127.0.0.2:%d", p), {}, {}, 403},
      // Reads pass whatever the Origin.
      {"GET", "/", host, "https://evil.example", {}, 200},
      {"GET", "/api/status", host, "null", {}, 200},
      {"HEAD", "/", host, "https://evil.example", {}, 200},
      // Changes only from the page's own origin, in either form.
      {"POST", "/api/unpair", host, {}, {}, 403},
      {"POST", "/api/unpair", host, "", {}, 403},
      {"POST", "/api/unpair", host, "https://evil.example", {}, 403},
      {"POST", "/api/unpair", host, "null", {}, 403},
      {"POST", "/api/unpair", host, own + "/", {}, 403},
      {"POST", "/api/unpair", host, format("https://127.0.0.1:%d", p), {}, 403},
      {"POST", "/api/unpair", host, own, {}, 200},
      {"POST", "/api/unpair", format("localhost:%d", p), ownByName, {}, 200},
      {"POST", "/api/unpair", host, ownByName, {}, 200},
      {"PUT", "/api/unpair", host, "https://evil.example", {}, 403},
      {"DELETE", "/", host, {}, {}, 403},
      // The marker admits only /quit, only without an Origin, only with its value.
      {"POST", "/api/unpair", host, {}, kQuitMarker, 403},
      {"POST", "/quit", host, {}, {}, 403},
      {"POST", "/quit", host, {}, "2", 403},
      {"POST", "/quit", host, {}, "", 403},
      {"POST", "/quit", host, "https://evil.example", kQuitMarker, 403},
      {"POST", "/quit", host, "null", kQuitMarker, 403},
      {"POST", "/quit/", host, {}, kQuitMarker, 403},
  };
  const std::string pageStart(pageText().substr(0, 15));
  for (const Case& c : cases) {
    AgentProcess::Headers h;
    if (!c.host.empty()) h.emplace_back("Host", c.host);
    if (c.origin) h.emplace_back("Origin", *c.origin);
    if (c.marker) h.emplace_back("X-NavoPrint", *c.marker);
    const RawReply r = agent.askWith(c.method, c.path, h);
    const std::string what = c.method + " " + c.path + " Host=" + c.host + " Origin=" + c.origin.value_or("-") +
                             " marker=" + c.marker.value_or("-");
    EXPECT_EQ(r.status, c.status) << what;
    expectPageHeaders(r, c.status != 403, what);
    if (c.status == 403) {
      EXPECT_EQ(r.body, c.method == "HEAD" ? "" : "forbidden\n") << what;
      EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << what;
      EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff") << what;
    }
  }
  EXPECT_FALSE(agent.exited()) << agent.log();
}

TEST_F(WebProgram, QuitFromThePageOrAnotherCopyStopsTheAgent) {
  for (const bool fromPage : {true, false}) {
    AgentProcess a(dir, fromPage ? "page" : "copy");
    a.start();
    AgentProcess::Headers h = {{"Host", format("127.0.0.1:%d", a.port())}};
    h.emplace_back(fromPage ? "Origin" : "X-NavoPrint", fromPage ? format("http://localhost:%d", a.port()) : kQuitMarker);
    const RawReply r = a.askWith("POST", "/quit", h);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"ok\":true}\n");
    EXPECT_EQ(a.waitExit(), 0);
    const std::string log = a.log();
    EXPECT_NE(log.find(" quit requested\n"), std::string::npos) << log;
    ASSERT_GE(log.size(), 21u);
    EXPECT_EQ(log.substr(log.size() - 21), " Navo Print stopping\n") << log;
  }
}

TEST_F(WebProgram, RoutesAnswerAsThePageExpects) {
  startAgent();
  // The page: without the pairing section while unpaired without a note.
  const std::string text(pageText()), cut = withoutPairing(text);
  ASSERT_NE(cut, text);
  for (const auto& [target, full] : std::vector<std::pair<std::string, bool>>{
           {"/", false}, {"/?pair=1", true}, {"/?pair=2", false}, {"/?pair=1&pair=0", true}, {"/?pair=0&pair=1", false}}) {
    const RawReply r = agent.ask("GET", target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8") << target;
    EXPECT_EQ(r.body, full ? text : cut) << target;
  }
  const RawReply head = agent.ask("HEAD", "/");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("Content-Type"), "text/html; charset=utf-8");
  expectPageHeaders(head, true, "HEAD /");

  const RawReply status = agent.ask("GET", "/api/status");
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(status.header("Content-Type"), "application/json");
  EXPECT_EQ(status.body.back(), '\n');
  // The suite's builds are development builds, and say so.
  EXPECT_EQ(bodyJSON(status)["version"], "1.2.0-dev");
  EXPECT_EQ(bodyJSON(status)["dev_build"], true);
  EXPECT_EQ(agent.ask("HEAD", "/api/status").body, "");

  // Unknown paths and methods, after the guard.
  struct Odd {
    std::string method, path;
    int status;
    std::string allow;
  };
  for (const Odd& o : {Odd{"GET", "/nope", 404, ""}, Odd{"POST", "/api/status/", 404, ""},
                       Odd{"GET", "/api/pair", 405, "POST"}, Odd{"HEAD", "/quit", 405, "POST"},
                       Odd{"POST", "/", 405, "GET, HEAD"}, Odd{"PUT", "/api/sticker-printer", 405, "GET, HEAD, POST"}}) {
    const RawReply r = agent.ask(o.method, o.path);
    const std::string what = o.method + " " + o.path;
    EXPECT_EQ(r.status, o.status) << what;
    EXPECT_EQ(r.header("Allow"), o.allow) << what;
    const std::string text = o.status == 404 ? "404 page not found\n" : "Method Not Allowed\n";
    EXPECT_EQ(r.body, o.method == "HEAD" ? "" : text) << what;
    expectPageHeaders(r, true, what);
  }

  // Uninstalling really uninstalls: that runs for a private user in the
  // install tests, never here against the user running the tests.
}

TEST_F(WebProgram, PairingThroughThePageAndItsRefusals) {
  startAgent();
  const std::string base = hub.baseURL();
  // Bodies the route refuses before pairing is tried.
  for (const std::string& body : {std::string(), std::string("   "), std::string("{\"base\": 5}"),
                                  std::string("[]"), std::string("{\"base\":"), std::string("\"text\""),
                                  padded("\"base\":\"" + base + "\",\"code\":\"ABC123\"", 4097)}) {
    const RawReply r = agent.ask("POST", "/api/pair", body);
    EXPECT_EQ(r.status, 400) << body.substr(0, 40);
    EXPECT_EQ(r.body, "{\"error\":\"bad request\"}\n") << body.substr(0, 40);
  }
  EXPECT_TRUE(hub.pairings().empty());

  const RawReply refused = agent.ask("POST", "/api/pair", "{\"base\":\"" + base + "\",\"code\":\"WRONG-CODE\"}");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(errorOf(refused), "That pairing code isn't valid. Check it and try again.");
  // The page words a failure by its kind: a refusal names its status, an
  // address that isn't served is a failed connection.
  EXPECT_EQ(bodyJSON(refused)["kind"], "http");
  EXPECT_EQ(bodyJSON(refused)["status"], 400);
  const RawReply unreachable = agent.ask("POST", "/api/pair", "{\"base\":\"http://127.0.0.1:1\",\"code\":\"ABC123\"}");
  EXPECT_EQ(unreachable.status, 400);
  EXPECT_EQ(bodyJSON(unreachable)["kind"], "connect") << unreachable.body;
  EXPECT_FALSE(bodyJSON(unreachable).contains("status"));
  const RawReply typo = agent.ask("POST", "/api/pair", "{\"base\":\"\",\"code\":\"ABC123\"}");
  EXPECT_EQ(typo.body, "{\"error\":\"enter your Navo Hub address\"}\n");

  // Exactly at the limit, keys in any case, and what follows the first value unread.
  const RawReply paired = agent.ask("POST", "/api/pair", padded("\"BASE\":\"" + base + "\",\"Code\":\"abc-123\"", 4094) + "]]");
  EXPECT_EQ(paired.status, 200) << paired.body;
  EXPECT_EQ(bodyJSON(paired)["paired"], true);
  EXPECT_NE(settings().find("\"token\": \"token-1\""), std::string::npos) << settings();
  // Paired: the whole page.
  EXPECT_EQ(agent.ask("GET", "/").body, std::string(pageText()));

  const RawReply unpaired = agent.ask("POST", "/api/unpair", "ignored");
  EXPECT_EQ(unpaired.status, 200);
  EXPECT_EQ(bodyJSON(unpaired)["paired"], false);
  EXPECT_EQ(bodyJSON(unpaired)["unpaired_note"], kUnpairedNote);
  // A note: the whole page again, so the form is there.
  EXPECT_EQ(agent.ask("GET", "/").body, std::string(pageText()));
}

TEST_F(WebProgram, SupportTextOnlyForThePageAndWithoutTheToken) {
  startAgent();
  ASSERT_EQ(agent.ask("POST", "/api/pair", "{\"base\":\"" + hub.baseURL() + "\",\"code\":\"ABC123\"}").status, 200);
  // Even a token that found its way into the log stays out.
  {
    auto log = AppendFile::open(dir.file("agent/navo-print.log"));
    ASSERT_TRUE(log);
    ASSERT_TRUE(log->write("2026/12/31 10:00:00 a line that quotes token-1 by mistake\n"));
  }
  const int p = agent.port();
  const std::string host = format("127.0.0.1:%d", p), own = format("http://127.0.0.1:%d", p);
  struct Case {
    const char* what;
    std::string method;
    AgentProcess::Headers headers;
    int status;
  };
  const Case cases[] = {
      {"the page's fetch", "GET", {{"Host", host}, {kPageHeader, "1"}}, 200},
      {"the page's fetch, marked same-origin", "GET",
       {{"Host", host}, {kPageHeader, "1"}, {"Sec-Fetch-Site", "same-origin"}}, 200},
      {"the page's fetch naming its origin", "GET", {{"Host", host}, {kPageHeader, "1"}, {"Origin", own}}, 200},
      {"without the page's header", "GET", {{"Host", host}}, 403},
      {"with another value", "GET", {{"Host", host}, {kPageHeader, "yes"}}, 403},
      {"from another site", "GET", {{"Host", host}, {kPageHeader, "1"}, {"Origin", "http://127.0.0.1:1"}}, 403},
      {"marked cross-site", "GET", {{"Host", host}, {kPageHeader, "1"}, {"Sec-Fetch-Site", "cross-site"}}, 403},
      {"marked same-site", "GET", {{"Host", host}, {kPageHeader, "1"}, {"Sec-Fetch-Site", "same-site"}}, 403},
      {"a preflight", "OPTIONS",
       {{"Host", host}, {"Origin", "http://127.0.0.1:1"}, {"Access-Control-Request-Method", "GET"},
        {"Access-Control-Request-Headers", kPageHeader}}, 403},
      {"a preflight without an origin", "OPTIONS", {{"Host", host}, {"Access-Control-Request-Method", "GET"}}, 403},
  };
  for (const Case& c : cases) {
    const RawReply r = agent.askWith(c.method, "/api/diagnostics", c.headers);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_FALSE(r.has("Access-Control-Allow-Origin")) << c.what;
    if (r.status != 200) continue;
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << c.what;
    EXPECT_EQ(r.body.find("token-1"), std::string::npos) << r.body;
    const std::string version = bodyJSON(agent.ask("GET", "/api/status"))["version"].get<std::string>();
    const std::vector<std::string> parts = {
        "Navo Print " + version + " on " + osName() + ", PC ", "paired with http://127.0.0.1:", "Navo Test Shop",
        "== Recent labels ==", "== Scanned invoices ==", "== Log (last lines) ==",
        "local page at http://127.0.0.1:", "a line that quotes [hidden] by mistake"};
    for (const std::string& part : parts)
      EXPECT_NE(r.body.find(part), std::string::npos) << c.what << ": " << part << "\n" << r.body;
  }

  const RawReply icon = agent.ask("GET", "/favicon.ico");
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(icon.header("Content-Type"), "image/x-icon");
  EXPECT_EQ(icon.body, makeIcon(0x1e, 0x8e, 0x5a, 0xff));
}

TEST_F(WebProgram, WatchSwitchSavesAndReportsSaveFailures) {
  startAgent();
  for (const std::string& body : {std::string("{\"on\":\"yes\"}"), std::string("{\"on\":1}"), padded("\"on\":true", 1025)}) {
    const RawReply r = agent.ask("POST", "/api/watch", body);
    EXPECT_EQ(r.status, 400) << body.substr(0, 20);
    EXPECT_EQ(errorOf(r), "bad request");
  }
  EXPECT_EQ(agent.ask("POST", "/api/watch", "{}").status, 200);
  EXPECT_NE(settings().find("\"watch_off\": true"), std::string::npos) << settings();
  const RawReply on = agent.ask("POST", "/api/watch", padded("\"On\":true", 1024));
  EXPECT_EQ(on.status, 200);
  EXPECT_EQ(bodyJSON(on)["version"], "1.2.0-dev");
  EXPECT_EQ(settings().find("watch_off"), std::string::npos) << settings();
  EXPECT_NE(agent.log().find("folder watch turned on"), std::string::npos);

  // A settings file that can't be replaced: the save's own error, 500.
  ASSERT_TRUE(removeFile(agent.configPath()));
  ASSERT_TRUE(makePrivateDirs(agent.configPath()));
  const RawReply failed = agent.ask("POST", "/api/watch", "{\"on\":false}");
  EXPECT_EQ(failed.status, 500);
  EXPECT_NE(errorOf(failed), "bad request");
  EXPECT_NE(errorOf(failed), "<none>");
}

TEST_F(WebProgram, StickerPrinterChoiceAndTestSticker) {
  startAgent();
  const RawReply empty = agent.ask("GET", "/api/sticker-printer");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "{\"printer\":null,\"label\":\"\",\"printers\":[]}\n");
  const RawReply untried = agent.ask("POST", "/api/sticker-printer/test");
  EXPECT_EQ(untried.status, 400);
  EXPECT_EQ(errorOf(untried), "choose a sticker printer and save it first");

  struct Refusal {
    std::string body;
    std::string error;
  };
  for (const Refusal& c : {Refusal{"{\"kind\":\"system\",\"name\":\"Nope\"}", "pick a printer from this PC's list"},
                           Refusal{"{\"kind\":\"network\",\"host\":\"a..b\",\"port\":70000}",
                                   "enter the printer's IP address (like 192.168.1.50) or its network name"},
                           Refusal{"{\"kind\":\"network\",\"host\":\"10.0.0.1\",\"port\":-1}",
                                   "the port must be between 1 and 65535 (label printers use 9100)"},
                           Refusal{"{}", "choose a printer on this PC or a network printer"},
                           Refusal{"{\"kind\":\"network\",\"port\":\"9100\"}", "bad request"},
                           Refusal{"{\"kind\":\"network\",\"port\":9100.5}", "bad request"},
                           Refusal{padded("\"kind\":\"network\",\"host\":\"10.0.0.1\"", 2049), "bad request"}}) {
    const RawReply r = agent.ask("POST", "/api/sticker-printer", c.body);
    EXPECT_EQ(r.status, 400) << c.body.substr(0, 50);
    EXPECT_EQ(errorOf(r), c.error) << c.body.substr(0, 50);
  }
  EXPECT_EQ(settings().find("sticker_printer"), std::string::npos);

  auto sink = TcpSink::start();
  ASSERT_TRUE(sink);
  const RawReply saved = agent.ask("POST", "/api/sticker-printer",
      padded(format("\"KIND\":\"network\",\"host\":\" [::FFFF:127.0.0.1] \",\"port\":%d", (*sink)->port()), 2048));
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(bodyJSON(saved)["label"], format("127.0.0.1:%d (network)", (*sink)->port()));
  EXPECT_EQ(bodyJSON(saved)["printer"]["host"], "127.0.0.1");
  EXPECT_NE(settings().find("\"sticker_printer\""), std::string::npos);
  EXPECT_NE(agent.log().find(format("sticker printer set to 127.0.0.1:%d (network)", (*sink)->port())), std::string::npos);

  const RawReply test = agent.ask("POST", "/api/sticker-printer/test");
  EXPECT_EQ(test.status, 200);
  EXPECT_EQ(test.body, "{\"ok\":true}\n");
  const auto got = (*sink)->waitForPayloads(1, 10s);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], kTestSticker);

  // A printer that isn't there: the printing error as it is, and a log line.
  auto taken = sinksock::bindLoopback(0);
  ASSERT_TRUE(taken);
  const int dead = sinksock::localPort(*taken);
  ASSERT_EQ(agent.ask("POST", "/api/sticker-printer", format("{\"kind\":\"network\",\"host\":\"127.0.0.1\",\"port\":%d}", dead)).status, 200);
  const RawReply failed = agent.ask("POST", "/api/sticker-printer/test");
  EXPECT_EQ(failed.status, 400);
  EXPECT_NE(errorOf(failed), "<none>");
  EXPECT_NE(agent.log().find(format("test sticker on 127.0.0.1:%d (network) failed: %s", dead, errorOf(failed))),
            std::string::npos) << agent.log();
  sinksock::closeSocket(*taken);
}

TEST_F(WebProgram, ASecondStartLeavesTheRunningCopyAlone) {
  startAgent();
  // The second copy's settings can't be read: it must not get that far.
  AgentProcess second(dir, "second");
  ASSERT_TRUE(makePrivateDirs(second.configPath()));
  second.start({"-port", std::to_string(agent.port())});
  EXPECT_EQ(second.waitExit(), 0);
  EXPECT_EQ(second.messages(), "");
  EXPECT_EQ(second.log().find("reading config"), std::string::npos) << second.log();
  EXPECT_EQ(agent.ask("GET", "/api/status").status, 200);

  // A port that is taken but where nothing answers.
  auto taken = sinksock::bindLoopback(0);
  ASSERT_TRUE(taken);
  const int port = sinksock::localPort(*taken);
  AgentProcess third(dir, "third");
  third.start({"-port", std::to_string(port)});
  EXPECT_EQ(third.waitExit(), 1);
  const std::string shown = third.messages();
  EXPECT_TRUE(startsWith(shown, format("Navo Print couldn't start: port %d is unavailable (", port))) << shown;
  EXPECT_TRUE(endsWith(shown, ").\n")) << shown;
  EXPECT_NE(third.log().find(format("can't open local port %d: ", port)), std::string::npos) << third.log();
  sinksock::closeSocket(*taken);
}

TEST_F(WebProgram, QuitDoesNotWaitLongForARequestInProgress) {
  startAgent();
  auto silent = silentHub();
  ASSERT_TRUE(silent);
  std::thread pairing([&] {
    (void)rawExchange(agent.port(), rawRequest("POST", "/api/pair", agent.pageHeaders("POST"),
                                               format("{\"base\":\"http://%s\",\"code\":\"ABC123\"}", (*silent)->address())));
  });
  ASSERT_TRUE(eventually([&] { return (*silent)->connections() > 0; }));
  const int port = agent.port();
  EXPECT_EQ(agent.ask("POST", "/quit").status, 200);
  EXPECT_EQ(agent.waitExit(), 0) << agent.log();
  // The port is free again, and the pairing never finished.
  auto rebound = sinksock::listenLoopback(port);
  EXPECT_TRUE(rebound) << rebound.error().message();
  if (rebound) sinksock::closeSocket(*rebound);
  pairing.join();
  EXPECT_EQ(agent.log().find("paired with"), std::string::npos);
}

// A pairing read only after its browser has gone is dropped before it
// starts: Navo Hub never hears of it. Two pairings go on one connection at
// once; the first waits on a Navo Hub that never answers until the browser
// goes, which ends it, so the second is read only after the browser left.
TEST_F(WebProgram, APairingWhoseBrowserHasGoneIsDroppedBeforeItStarts) {
  startAgent();
  auto silent = silentHub();
  ASSERT_TRUE(silent);
  const int p = agent.port();
  const auto pairing = [p](const std::string& base) {
    const std::string body = format("{\"base\":\"%s\",\"code\":\"ABC123\"}", base);
    return format("POST /api/pair HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: http://127.0.0.1:%d\r\n"
                  "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n%s",
                  p, p, static_cast<int>(body.size()), body);
  };
  auto conn = sinksock::connectLoopback(p);
  ASSERT_TRUE(conn) << conn.error().message();
  ASSERT_TRUE(sinksock::sendAll(*conn, pairing("http://" + (*silent)->address()) + pairing(hub.baseURL())));
  ASSERT_TRUE(eventually([&] { return (*silent)->connections() > 0; })) << agent.log();
  sinksock::endSending(*conn);
  std::string got;
  char buf[4096];
  while (!sinksock::readable({*conn}, 20s).empty()) {
    const long n = sinksock::receive(*conn, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  sinksock::closeSocket(*conn);
  // The first pairing's answer, and none for the second.
  EXPECT_TRUE(startsWith(got, "HTTP/1.1 400 ")) << got;
  EXPECT_EQ(got.find("HTTP/1.1 ", 1), std::string::npos) << got;
  EXPECT_TRUE(hub.requests().empty());
  EXPECT_EQ(settings().find("token-1"), std::string::npos) << settings();
  EXPECT_EQ(agent.log().find("paired with"), std::string::npos) << agent.log();
}

}  // namespace
}  // namespace navo
