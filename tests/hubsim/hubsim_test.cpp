// The Navo Hub simulator over real HTTP: the print-agent API it serves, its
// records, its injected faults and its prompt stop.
#include "hubsim/hubsim.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "base/text.h"

#include "net/http.h"
#include "base/json.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

// Gives each test its own simulator on its own address, with the token "tok" already accepted, and
// a client to reach it.
class HubSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto b = sim.start();
    ASSERT_TRUE(b) << b.error().message();
    base = *b;
    sim.acceptToken("tok");
  }

  // Sends one request and blocks until the reply or the timeout. An empty token leaves out the
  // Authorization header, as pairing and the no-token case need. Transport failures come back as
  // an error in the Result, while an HTTP error status is still a value.
  Result<HttpResponse> call(const std::string& method, const std::string& target,
                            std::optional<std::string> body = std::nullopt,
                            const std::string& token = "tok",
                            std::chrono::milliseconds timeout = 10s) {
    HttpRequest req;
    req.method = method;
    req.url = base + target;
    req.body = std::move(body);
    req.timeout = timeout;
    if (!token.empty()) req.headers.emplace_back("Authorization", "Agent " + token);
    return http->send(Context::background(), req);
  }

  // A failed request or a body that isn't JSON is recorded as a test failure and gives a null
  // value, so the test can go on without touching a missing reply. It is static so that the
  // captureless checks in the fault table can call it.
  static json parsed(const Result<HttpResponse>& r) {
    EXPECT_TRUE(r) << r.error().message();
    if (!r) return json();
    auto v = parseJSON(r->body);
    EXPECT_TRUE(v) << r->body;
    return v ? *v : json();
  }

  static constexpr const char* kHello =
      R"({"version":"1.2.0","os":"windows","machine_name":"FRONT-DESK","printers":[{"name":"Zebra ZD421","is_default":true}]})";

  // Declared before the client, so it is destroyed after it.
  HubSim sim;
  std::string base;
  std::shared_ptr<HttpClient> http = newHttpClient();
};

TEST_F(HubSimTest, PairsKnownCodesOnly) {
  sim.addPairingCode("ABC123", "paired-token", 42);
  sim.setShopName("Fix-It Corner");
  auto r = call("POST", "/api/print-agent/pair",
                R"({"code":"ABC123","machine_name":"FRONT-DESK","os":"windows","version":"1.2.0"})", "");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(parsed(r), json::parse(R"({"agent_id":42,"token":"paired-token","shop_name":"Fix-It Corner"})"));
  // Only the good code has been tried so far; the pairing record holds what the PC sent about
  // itself.
  ASSERT_EQ(sim.pairings().size(), 1u);
  EXPECT_EQ(sim.pairings()[0].machineName, "FRONT-DESK");
  // The new token is accepted from then on.
  EXPECT_EQ(call("POST", "/api/print-agent/hello", kHello, "paired-token")->status, 200);

  auto bad = call("POST", "/api/print-agent/pair", R"({"code":"ZZZ999"})", "");
  // An unknown code is a bad request with a readable error, not a 401: pairing happens before the
  // PC has any token.
  EXPECT_EQ(bad->status, 400);
  EXPECT_FALSE(parsed(bad)["error"].get<std::string>().empty());
}

TEST_F(HubSimTest, HelloNeedsAnAcceptedTokenAndRecordsThePC) {
  EXPECT_EQ(call("POST", "/api/print-agent/hello", kHello, "")->status, 401);
  EXPECT_EQ(call("POST", "/api/print-agent/hello", kHello, "unknown")->status, 401);

  auto first = call("POST", "/api/print-agent/hello", kHello);
  // No printer has been chosen yet, so the field is there but null.
  EXPECT_EQ(parsed(first), json::parse(R"({"shop_name":"Navo Test Shop","printer":null,"latest_version":"1.2.0","download_url":""})"));
  // The empty name and the zero port are left out of the JSON, so only kind and host are expected
  // back.
  sim.setPrinter(PrinterRef{"network", "", "192.168.1.50", 0});
  EXPECT_EQ(parsed(call("POST", "/api/print-agent/hello", kHello))["printer"],
            json::parse(R"({"kind":"network","host":"192.168.1.50"})"));

  // Exactly two, although four hellos were sent: the two refused with 401 leave no record, so
  // hellos[0] is the first one with "tok".
  auto hellos = sim.waitForHellos(2, 5s);
  ASSERT_EQ(hellos.size(), 2u);
  EXPECT_EQ(hellos[0].token, "tok");
  EXPECT_EQ(hellos[0].machineName, "FRONT-DESK");
  EXPECT_EQ(hellos[0].printers, (std::vector<LocalPrinter>{{"Zebra ZD421", true}}));

  // Takes effect on the next request, even for a token that worked a moment ago.
  sim.revokeToken("tok");
  EXPECT_EQ(call("GET", "/api/print-agent/jobs?wait=0")->status, 401);
}

TEST_F(HubSimTest, LongPollReturnsJobsAsTheyCome) {
  const auto id = sim.queueJob({0, "zpl", "^XA^FDone^FS^XZ", PrinterRef{"system", "Zebra", "", 0}});
  // The job is queued before the poll, so the answer must come at once: waiting out the 25 seconds
  // would pass the client's limit of 10.
  auto r = call("GET", "/api/print-agent/jobs?wait=25");
  EXPECT_EQ(parsed(r), json::parse(format(
      R"({"jobs":[{"id":%d,"format":"zpl","data":"^XA^FDone^FS^XZ","printer":{"kind":"system","name":"Zebra"}}]})", id)));
  // Handing a job out takes it off the queue.
  EXPECT_EQ(sim.queuedJobs(), 0u);

  // With nothing queued, the wait runs out and the answer is an empty list with a normal status.
  EXPECT_EQ(parsed(call("GET", "/api/print-agent/jobs?wait=1")), json::parse(R"({"jobs":[]})"));

  // A job queued during the wait ends it; without the wake-up this poll
  // would outlast the request's 10-second limit.
  std::thread later([&] {
    std::this_thread::sleep_for(200ms);
    sim.queueJob({77, "", "^XA^XZ", std::nullopt});
  });
  auto woken = call("GET", "/api/print-agent/jobs?wait=30");
  // Joined before the assertions below: a fatal one returns from the test, and destroying a thread
  // that is still joinable ends the whole program.
  later.join();
  const json jobs = parsed(woken)["jobs"];
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["id"], 77);
  // A job queued without a printer says so with null.
  EXPECT_TRUE(jobs[0]["printer"].is_null());
}

TEST_F(HubSimTest, StopEndsHeldPollsAndStartComesBack) {
  // Written by the poller thread and read only after join(), so it needs no lock.
  Result<HttpResponse> held = fail("not run");
  // The client gives up after 20 seconds, well before the 60 of the poll. If stop() didn't end the
  // poll, the call would fail with the deadline error that is ruled out below.
  std::thread poller([&] { held = call("GET", "/api/print-agent/jobs?wait=60", std::nullopt, "tok", 20s); });
  std::this_thread::sleep_for(200ms);  // let the poll arrive
  sim.stop();
  poller.join();
  // Either the empty answer or a closed connection, but not the time limit.
  if (held) {
    EXPECT_EQ(parsed(held), json::parse(R"({"jobs":[]})"));
  } else {
    EXPECT_FALSE(held.error().is(errDeadlineExceeded())) << held.error().message();
  }

  // Gone, then back on the same address, as a hub that restarts.
  EXPECT_FALSE(call("GET", "/api/print-agent/jobs?wait=0"));
  // Asks for the port used before, so that the address in base stays good for call().
  auto again = sim.start(sim.port());
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, base);
  // "tok" is not accepted anew here: accepted tokens outlast a stop and start.
  EXPECT_EQ(call("GET", "/api/print-agent/jobs?wait=0")->status, 200);
}

TEST_F(HubSimTest, RecordsResultsAndAssemblesUploads) {
  std::vector<std::string> sunk;
  // Guards sunk, which the sink fills while the simulator handles requests and the test reads at
  // the end.
  std::mutex sunkMu;
  sim.setFileSink([&](const SimFile& f) {
    std::lock_guard lock(sunkMu);
    sunk.push_back(f.name + "=" + f.data);
  });
  EXPECT_EQ(call("POST", "/api/print-agent/jobs/7", R"({"status":"failed","error":"paper out"})")->status, 200);
  auto results = sim.waitForResults(1, 5s);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].id, 7);
  EXPECT_EQ(results[0].status, "failed");
  EXPECT_EQ(results[0].error, "paper out");

  EXPECT_EQ(call("PUT", "/api/print-agent/files/u1?index=0", "first-")->status, 200);
  // Piece 1 is left out on purpose, so the finish request finds a gap.
  EXPECT_EQ(call("PUT", "/api/print-agent/files/u1?index=2", "third")->status, 200);
  const std::string finish = R"({"upload_id":"u1","chunks":3,"name":"scan.pdf"})";
  auto missing = call("POST", "/api/print-agent/files", finish);
  EXPECT_EQ(missing->status, 409);
  // Pieces 0 and 2 are there, yet the count is 1: it covers the unbroken run from the start, which
  // ends at the gap.
  EXPECT_EQ(parsed(missing)["received"], 1);

  // Filling the gap is enough; the same finish request then succeeds without sending pieces 0 and
  // 2 again.
  EXPECT_EQ(call("PUT", "/api/print-agent/files/u1?index=1", "second-")->status, 200);
  auto done = parsed(call("POST", "/api/print-agent/files", finish));
  EXPECT_EQ(done["duplicate"], false);
  EXPECT_EQ(done["received"], 3);
  auto files = sim.waitForFiles(1, 5s);
  ASSERT_EQ(files.size(), 1u);
  // Joined by index, not in the order of arrival, which was 0, 2, 1.
  EXPECT_EQ(files[0].data, "first-second-third");
  EXPECT_EQ(files[0].name, "scan.pdf");

  // The same bytes under a new upload id are a duplicate of the same file.
  call("PUT", "/api/print-agent/files/u2?index=0", "first-second-third");
  auto again = parsed(call("POST", "/api/print-agent/files", R"({"upload_id":"u2","chunks":1,"name":"scan (2).pdf"})"));
  EXPECT_EQ(again["duplicate"], true);
  EXPECT_EQ(again["id"], done["id"]);
  // Three pieces of u1 and one of u2: a duplicate's pieces are recorded too.
  EXPECT_EQ(sim.pieces().size(), 4u);
  std::lock_guard lock(sunkMu);
  // The sink hears of the duplicate as well, under the name it was sent with.
  EXPECT_EQ(sunk, (std::vector<std::string>{"scan.pdf=first-second-third", "scan (2).pdf=first-second-third"}));
}

// A dropped reply: the request was handled, the client hears nothing.
TEST_F(HubSimTest, ADroppedReplyKeepsWhatTheRequestDid) {
  sim.injectFault("/api/print-agent/files/*", SimFault::dropReply());
  auto put = call("PUT", "/api/print-agent/files/u1?index=0", "only");
  // The Result is tested first because status can be read only when a reply exists.
  EXPECT_FALSE(put && put->status == 200);
  ASSERT_EQ(sim.pieces().size(), 1u);
  EXPECT_EQ(sim.pieces()[0].data, "only");
}

TEST_F(HubSimTest, RandomFaultsComeAtTheirShare) {
  sim.injectRandomFaults("/api/print-agent/hello", 0.25, {SimFault::refusal(503, "busy")}, 7);
  int refused = 0;
  for (int i = 0; i < 40; ++i) {
    auto r = call("POST", "/api/print-agent/hello", kHello);
    // A refusal is still an HTTP reply, so the call itself must succeed.
    ASSERT_TRUE(r);
    if (r->status == 503) ++refused;
  }
  // The draws follow the seed; about 10 of 40.
  EXPECT_GE(refused, 4);
  EXPECT_LE(refused, 18);
}

TEST_F(HubSimTest, InjectedFaultsComeInOrderThenStop) {
  const std::string hello = "/api/print-agent/hello";
  // One fault, the status the client should then see, and a closer look at the reply where the
  // status doesn't say enough.
  struct Case {
    SimFault fault;
    int status;
    std::function<void(const Result<HttpResponse>&)> check;
  } cases[] = {
      {SimFault::unauthorized(), 401, nullptr},
      {SimFault::serverErrorHtml(), 500,
       [](auto& r) { EXPECT_NE(r->body.find("<html>"), std::string::npos); }},
      {SimFault::conflict(2), 409, [](auto& r) { EXPECT_EQ(parsed(r)["received"], 2); }},
      {SimFault::malformedJSON(), 200, [](auto& r) { EXPECT_FALSE(parseJSON(r->body)); }},
      {SimFault::truncatedJSON(), 200, [](auto& r) { EXPECT_FALSE(parseJSON(r->body)); }},
      {SimFault::hugeBody(), 200,
       [](auto& r) {
         // The client cuts the oversized body at its own limit and flags it, rather than failing
         // the call.
         EXPECT_TRUE(r->truncated);
         EXPECT_EQ(r->body.size(), kDefaultMaxBody);
       }},
      {SimFault::delay(300ms), 200, [](auto& r) { EXPECT_TRUE(parseJSON(r->body)); }},
  };
  // All are queued on one path before the first request. Each hello then uses up one, so the
  // replies follow the table's order.
  for (auto& c : cases) sim.injectFault(hello, c.fault);
  for (auto& c : cases) {
    auto r = call("POST", hello, kHello);
    ASSERT_TRUE(r) << c.fault.name << ": " << r.error().message();
    EXPECT_EQ(r->status, c.status) << c.fault.name;
    if (c.check) c.check(r);
  }
  EXPECT_EQ(call("POST", hello, kHello)->status, 200);  // all used up
  // Only the delayed one and the last were handled as hellos.
  EXPECT_EQ(sim.hellos().size(), 2u);

  // A dropped connection gets no reply at all. Twice, because a client may
  // send again at once when a reused connection closes without a word
  // (libcurl does).
  sim.injectFault(hello, SimFault::drop(), 2);
  auto dropped = call("POST", hello, kHello);
  ASSERT_FALSE(dropped);
  EXPECT_FALSE(dropped.error().is(errDeadlineExceeded())) << dropped.error().message();
  // If the client didn't send again, one of the two drops is still waiting and would hit a later
  // hello.
  sim.clearFaults();
  const auto seen = sim.requests();
  // The log keeps a dropped request with the fault's name, and status 0 stands for no reply sent.
  EXPECT_EQ(seen.back().fault, "drop");
  EXPECT_EQ(seen.back().status, 0);

  // A prefix pattern, several times; other paths are untouched.
  sim.injectFault("/api/print-agent/jobs/*", SimFault::serverErrorHtml(), 2);
  EXPECT_EQ(call("POST", "/api/print-agent/jobs/1", R"({"status":"printed"})")->status, 500);
  // "jobs?wait=0" has no slash after "jobs", so the pattern doesn't cover it and this poll uses up
  // neither of the two faults. The second is left for jobs/2, and jobs/3 goes through.
  EXPECT_EQ(call("GET", "/api/print-agent/jobs?wait=0")->status, 200);
  EXPECT_EQ(call("POST", "/api/print-agent/jobs/2", R"({"status":"printed"})")->status, 500);
  EXPECT_EQ(call("POST", "/api/print-agent/jobs/3", R"({"status":"printed"})")->status, 200);

  // A hung request gets nothing until the client gives up.
  sim.injectFault(hello, SimFault::hang());
  // A short limit, since the request can end only by the client's timeout.
  auto hung = call("POST", hello, kHello, "tok", 500ms);
  ASSERT_FALSE(hung);
  EXPECT_TRUE(hung.error().is(errDeadlineExceeded())) << hung.error().message();

  const auto log = sim.requests();
  ASSERT_FALSE(log.empty());
  // The log covers the whole test, so its front is the first hello, which met the table's 401.
  EXPECT_EQ(log.front().fault, "401");
  EXPECT_EQ(log.front().status, 401);
}

}  // namespace
}  // namespace navo

namespace navo {
namespace {

// The names the command line takes for its random faults.
TEST(HubSimFaultNames, ListsReadInOrderAndUnknownNamesAreRefused) {
  auto named = faultsNamed("drop,500,delay,401,huge");
  ASSERT_TRUE(named) << named.error().message();
  std::vector<std::string> names;
  for (const SimFault& f : *named) names.push_back(f.name);
  // A fault's own name can say more than the word that chose it: "delay" carries its 3 seconds,
  // "huge" its 5 * 1024 * 1024 = 5242880 bytes.
  EXPECT_EQ(names, (std::vector<std::string>{"drop", "500 html", "delay 3s", "401", "huge body 5242880"}));
  EXPECT_EQ((*named)[2].kind, SimFault::Kind::delay);
  // The empty list, the trailing comma and the doubled comma each hold an empty name, which is
  // refused like any unknown one. Case counts, so "DROP" is unknown too.
  for (const char* bad : {"", "drop,", "drop,,500", "DROP", "slow"}) {
    auto refused = faultsNamed(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_TRUE(startsWith(refused.error().message(), "unknown fault ")) << refused.error().message();
    EXPECT_NE(refused.error().message().find("(known: drop, drop-reply, delay, hang, 500,"), std::string::npos);
  }
}

}  // namespace
}  // namespace navo
