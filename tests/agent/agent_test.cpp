// The agent against the Navo Hub simulator: pairing, the session loops, jobs
// and their reports.
#include "tests/agent/agent_fixture.h"
#include "tests/support/tcp_sink.h"

#include <condition_variable>

namespace navo {
namespace {

const PrinterRef kZebra{"system", "Zebra ZD421", "", 0};

TEST_F(AgentFixture, PrintsJobsAndReportsEveryResult) {
  hub.setPrinter(kZebra);
  pairInFile();
  startAgent();
  auto hellos = hub.waitForHellos(1, 20s);
  ASSERT_EQ(hellos.size(), 1u);
  EXPECT_EQ(hellos[0].machineName, "PC-TEST");
  EXPECT_EQ(hellos[0].printers, localPrinters);
  ASSERT_TRUE(eventually([&] { return agent->Status().Printer == kZebra; }));

  const std::string label = std::string("^XA^FDbytes ") + '\0' + "\r\n\xC3\xA9 as sent^FS^XZ";
  hub.queueJob({101, "zpl", label, std::nullopt});
  hub.queueJob({102, "ZPL", "^XA^XZ", std::nullopt});
  hub.queueJob({103, "", "^XA^XZ", PrinterRef{"network", "", "10.9.9.9", 0}});
  auto results = hub.waitForResults(3, 20s);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].status, "printed");
  EXPECT_EQ(results[1].status, "failed");
  EXPECT_EQ(results[1].error, "unsupported job format ZPL");
  EXPECT_EQ(results[2].status, "printed");
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(printed.size(), 2u);  // the unsupported format never reached a printer
    EXPECT_EQ(printed[0], std::make_pair(std::string("Zebra ZD421"), label));
    EXPECT_EQ(printed[1].first, "10.9.9.9:9100 (network)");
  }

  const ordered_json st = toJSON(agent->Status());
  EXPECT_EQ(st["paired"], true);
  EXPECT_EQ(st["connected"], true);
  EXPECT_EQ(st["printer_label"], "Zebra ZD421");
  EXPECT_TRUE(st.contains("last_contact"));
  ASSERT_EQ(st["jobs"].size(), 3u);
  EXPECT_EQ(st["jobs"][0]["id"], 103);  // newest first
  EXPECT_EQ(st["jobs"][1]["error"], "unsupported job format ZPL");
  EXPECT_FALSE(st["jobs"][0].contains("error"));
  const std::string text = log();
  EXPECT_NE(text.find("job 101 printed on Zebra ZD421"), std::string::npos) << text;
  EXPECT_NE(text.find("job 102 failed: unsupported job format ZPL"), std::string::npos) << text;
}

// The real printing path: the label reaches a network printer byte for byte.
TEST_F(AgentFixture, LabelsReachANetworkPrinterUnchanged) {
  auto sink = TcpSink::start();
  ASSERT_TRUE(sink);
  hub.setPrinter(PrinterRef{"network", "", "127.0.0.1", (*sink)->port()});
  realPrinting = true;
  pairInFile();
  startAgent();
  ASSERT_TRUE(eventually([&] { return agent->Status().Printer.has_value(); }));
  const std::string first = "^XA^CI28^FO10,10^A0N,30,30^FDÖl \r\n wechseln^FS^XZ";
  const std::string second = "^XA^FDsecond^FS^XZ\r\n";
  hub.queueJob({1, "zpl", first, std::nullopt});
  hub.queueJob({2, "zpl", second, std::nullopt});
  auto got = (*sink)->waitForPayloads(2, std::chrono::milliseconds(20000));
  ASSERT_EQ(got, (std::vector<std::string>{first, second}));
  auto results = hub.waitForResults(2, 20s);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].status, "printed");
  EXPECT_EQ(agent->Status().Jobs[0].Printer, "127.0.0.1:" + std::to_string((*sink)->port()) + " (network)");
}

// A job that names no printer and waits at Navo Hub when the agent starts
// (the usual case after a restart) prints on the printer the first hello
// names; with none named, it fails with the printing text.
TEST_F(AgentFixture, JobWaitingAtStartUsesTheFirstHellosPrinter) {
  struct Case {
    std::optional<PrinterRef> hubPrinter;
    int runs;
    const char* status;
    const char* error;
  } cases[] = {
      {std::nullopt, 1, "failed", "no printer chosen — pick one in Navo Hub → Settings → Printers"},
      // The race is one of timing: a run that loses it only now and then
      // shows up over many.
      {kZebra, 30, "printed", ""},
  };
  std::size_t reported = 0;
  for (const auto& c : cases) {
    hub.setPrinter(c.hubPrinter);
    for (int run = 0; run < c.runs; ++run) {
      // A fresh start of the hub ends the poll the last agent left behind,
      // which would otherwise take the next job.
      hub.stop();
      ASSERT_TRUE(hub.start());
      pairInFile();
      const auto id = hub.queueJob({0, "zpl", "^XA^XZ", std::nullopt});
      startAgent();
      auto results = hub.waitForResults(++reported, 20s);
      EXPECT_TRUE(settled()) << log();
      stopAgent();
      ASSERT_EQ(results.size(), reported) << "run " << run;
      EXPECT_EQ(results.back().id, id);
      EXPECT_EQ(results.back().status, c.status) << "run " << run;
      EXPECT_EQ(results.back().error, c.error) << "run " << run;
    }
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(printed.back().first, "Zebra ZD421");
}

// A first hello that fails is tried again until it gets through, and a job
// without a printer of its own waits for it. A failure that outlasts the
// wait fails the job with what happened, not with "no printer chosen".
TEST_F(AgentFixture, AFailedFirstHelloIsRetriedAndJobsWaitForIt) {
  struct Case {
    SimFault fault;
    int times;
    const char* firstStatus;
    const char* firstError;  // a prefix
  } cases[] = {
      {SimFault::serverErrorHtml(), 1, "printed", ""},
      // Two hellos that hang outlast the job's wait by a whole hello.
      {SimFault::hang(), 2, "failed", "couldn't learn this PC's label printer from Navo Hub yet: "},
  };
  helloDeadline = 500ms;
  hub.setPrinter(kZebra);
  std::size_t reported = 0;
  for (const auto& c : cases) {
    hub.stop();
    ASSERT_TRUE(hub.start());
    hub.injectFault("/api/print-agent/hello", c.fault, c.times);
    pairInFile();
    const std::size_t hellos = hub.hellos().size();
    hub.queueJob({0, "zpl", "^XA^FDwaiting^FS^XZ", std::nullopt});
    startAgent();
    auto results = hub.waitForResults(++reported, 20s);
    ASSERT_EQ(results.size(), reported);
    EXPECT_EQ(results.back().status, c.firstStatus);
    EXPECT_EQ(results.back().error.rfind(c.firstError, 0), 0u) << results.back().error;
    // The retried hello got through; the next job prints on its printer.
    ASSERT_EQ(hub.waitForHellos(hellos + 1, 20s).size(), hellos + 1);
    hub.queueJob({0, "zpl", "^XA^FDnext^FS^XZ", std::nullopt});
    results = hub.waitForResults(++reported, 20s);
    ASSERT_EQ(results.size(), reported);
    EXPECT_EQ(results.back().status, "printed");
    EXPECT_TRUE(settled());
    stopAgent();
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(printed.back().first, "Zebra ZD421");
  const std::string text = log();
  EXPECT_NE(text.find("saying hello to Navo Hub: Navo Hub answered 500"), std::string::npos) << text;
}

// A batch may be as large as a shop's largest label: a 5 MiB label and a
// small one arrive in one reply, and both print and are reported.
TEST_F(AgentFixture, ABatchOverFourMiBPrintsWhole) {
  const std::string big = "^XA^GFA,1,1,1," + std::string(5 << 20, 'F') + "^FS^XZ";
  hub.setPrinter(kZebra);
  hub.queueJob({1, "zpl", big, std::nullopt});
  hub.queueJob({2, "zpl", "^XA^FDsmall^FS^XZ", std::nullopt});
  pairInFile();
  startAgent();
  auto results = hub.waitForResults(2, 20s);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].status, "printed");
  EXPECT_EQ(results[1].status, "printed");
  std::lock_guard lock(mu);
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_TRUE(printed[0].second == big);
  EXPECT_EQ(printed[1].second, "^XA^FDsmall^FS^XZ");
}

// Results that could not be reported (three failed tries; a print that
// finished after its session ended) go to Navo Hub first thing in the next
// session, in order, once each.
TEST_F(AgentFixture, UnreportedResultsReachTheNextSessionOnce) {
  hub.addPairingCode("NEWCODE", "token-2", 7);
  hub.setPrinter(kZebra);
  hub.injectFault("/api/print-agent/jobs/1", SimFault::reply(503, R"({"error":"busy"})"), 3);
  hub.queueJob({1, "zpl", "^XA^FDone^FS^XZ", std::nullopt});
  hub.queueJob({2, "zpl", "^XA^FDtwo^FS^XZ", std::nullopt});
  std::mutex gate;
  std::condition_variable opened;
  bool open = false, printingTwo = false;
  beforePrint = [&](std::string_view data) {
    if (data != "^XA^FDtwo^FS^XZ") return;
    std::unique_lock lock(gate);
    printingTwo = true;
    opened.notify_all();
    opened.wait(lock, [&] { return open; });
  };
  pairInFile();
  startAgent();
  {
    // Job 1's three reports have failed; job 2 is on the printer.
    std::unique_lock lock(gate);
    ASSERT_TRUE(opened.wait_for(lock, 20s, [&] { return printingTwo; }));
  }
  ASSERT_TRUE(eventually([&] {
    int tries = 0;
    for (const auto& q : hub.requests()) tries += q.target == "/api/print-agent/jobs/1";
    return tries == 3;
  }));
  EXPECT_TRUE(hub.results().empty());
  auto [ctx, cancel] = Context::withTimeout(Context::background(), 30s);
  ASSERT_TRUE(agent->Pair(ctx, hub.baseURL(), "NEWCODE"));
  {
    std::lock_guard lock(gate);
    open = true;
  }
  opened.notify_all();
  auto results = hub.waitForResults(2, 20s);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].id, 1);
  EXPECT_EQ(results[1].id, 2);
  for (const auto& r : results) {
    EXPECT_EQ(r.token, "token-2");
    EXPECT_EQ(r.status, "printed");
  }
  // Each went once: a job queued now is reported after them, and nothing
  // else came in between.
  hub.queueJob({3, "zpl", "^XA^FDthree^FS^XZ", std::nullopt});
  results = hub.waitForResults(3, 20s);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[2].id, 3);
  EXPECT_NE(log().find("keeping the result of job 2 to report later"), std::string::npos);
}

// A wall clock stepped a day ahead while results wait does not make them
// look old: within a run their age is counted on the monotonic clock.
TEST_F(AgentFixture, AClockStepDropsNoFreshResult) {
  hub.addPairingCode("NEWCODE", "token-2", 7);
  hub.setPrinter(kZebra);
  // Three tries and the one before the next poll fail.
  hub.injectFault("/api/print-agent/jobs/1", SimFault::reply(503, R"({"error":"busy"})"), 4);
  hub.queueJob({1, "zpl", "^XA^XZ", std::nullopt});
  pairInFile();
  startAgent();
  ASSERT_TRUE(eventually([&] {
    int tries = 0;
    for (const auto& q : hub.requests()) tries += q.target == "/api/print-agent/jobs/1";
    return tries == 4;
  }));
  clockAhead = std::chrono::hours(25);
  auto [ctx, cancel] = Context::withTimeout(Context::background(), 30s);
  ASSERT_TRUE(agent->Pair(ctx, hub.baseURL(), "NEWCODE"));
  auto results = hub.waitForResults(1, 20s);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status, "printed");
  EXPECT_EQ(log().find("not reported for a day"), std::string::npos);
}

// Results that wait for Navo Hub outlast a restart, and go once each. Across
// runs only the saved wall time tells their age, and it is trusted only
// after the first minutes of a run: a result saved 25 hours "ago" by a clock
// set ahead is sent, unless the run is past that grace.
TEST_F(AgentFixture, KeptResultsOutlastARestart) {
  struct Case {
    std::chrono::hours ahead;
    Duration grace;
    bool sent;
  } cases[] = {{std::chrono::hours(0), 10min, true},
               {std::chrono::hours(25), 10min, true},
               {std::chrono::hours(25), 0s, false}};
  hub.setPrinter(kZebra);
  std::int64_t next = 1;
  for (const auto& c : cases) {
    // A fresh start of the hub ends the poll the last agent left behind.
    hub.stop();
    ASSERT_TRUE(hub.start());
    hub.injectFault("/api/print-agent/jobs/*", SimFault::reply(503, R"({"error":"busy"})"), 1000);
    clockAhead = std::chrono::system_clock::duration{};
    outboxGrace = c.grace;
    pairInFile();
    startAgent();
    const std::int64_t first = next;
    for (int i = 0; i < 3; ++i) hub.queueJob({next++, "zpl", "^XA^XZ", std::nullopt});
    // Three tries each, then the outbox's first try before the next poll.
    // Stopped only once that one is answered: a request cut off in flight
    // may still reach Navo Hub after the faults are gone, and would go as
    // a result this test says never goes.
    const std::string firstReport = format("/api/print-agent/jobs/%d", first);
    ASSERT_TRUE(eventually([&] {
      int answered = 0;
      for (const auto& q : hub.requests()) answered += q.target == firstReport && q.status == 503;
      return answered >= 4;
    })) << log();
    stopAgent();
    const std::size_t before = distinctResults(0).size();
    hub.clearFaults();
    clockAhead = c.ahead;
    startAgent();
    if (c.sent) {
      auto results = distinctResults(before + 3);
      ASSERT_EQ(results.size(), before + 3);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(results[before + i].id, first + i);
        EXPECT_EQ(results[before + i].status, "printed");
      }
      EXPECT_TRUE(settled());
    } else {
      ASSERT_TRUE(eventually([&] {
        return log().find(format("result of job %d dropped: not reported for a day", next - 1)) !=
               std::string::npos;
      }));
      EXPECT_EQ(distinctResults(0).size(), before);
    }
    stopAgent();
  }
  // Nothing came in after: no result went twice with another outcome, and
  // the dropped ones never went.
  EXPECT_EQ(distinctResults(0).size(), 6u);
}

// A quit in the middle of a batch: the label on the printer finishes, no
// other starts, and every job of the batch gets its one true result, sent
// by the quit when Navo Hub answers and by the next start when it doesn't.
// Nothing prints twice.
TEST_F(AgentFixture, AQuitEndsABatchHonestly) {
  hub.setPrinter(kZebra);
  for (bool hubAnswers : {true, false}) {
    hub.stop();
    ASSERT_TRUE(hub.start());
    const std::size_t before = hub.results().size();
    const std::int64_t first = before + 1;
    for (std::int64_t id = first; id < first + 5; ++id)
      hub.queueJob({id, "zpl", format("^XA^FDjob %d^FS^XZ", id), std::nullopt});
    beforePrint = [&, quitAt = format("^XA^FDjob %d^FS^XZ", first + 1)](std::string_view data) {
      if (data != quitAt) return;
      if (!hubAnswers) hub.injectFault("/api/print-agent/jobs/*", SimFault::reply(503, "{}"), 1000);
      quit();
    };
    pairInFile();
    startAgent();
    // The quit came from the print of the second job; the run loop ends by
    // itself once its results are sent or kept.
    ASSERT_TRUE(eventually([&] { return log().find(format("job %d failed", first + 4)) != std::string::npos; }));
    stopAgent();
    beforePrint = nullptr;
    if (!hubAnswers) {
      EXPECT_EQ(hub.results().size(), before + 1);  // only the first, before the quit
      hub.clearFaults();
      startAgent();
    }
    auto results = hub.waitForResults(before + 5, 20s);
    ASSERT_EQ(results.size(), before + 5);
    for (int i = 0; i < 5; ++i) {
      const SimResult& r = results[before + i];
      EXPECT_EQ(r.id, first + i);
      EXPECT_EQ(r.status, i < 2 ? "printed" : "failed") << r.id;
      EXPECT_EQ(r.error, i < 2 ? "" : kStoppedBeforePrinting) << r.id;
    }
    EXPECT_TRUE(settled());
    stopAgent();
    EXPECT_EQ(hub.results().size(), before + 5);
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(printed.size(), 4u);  // jobs 1 and 2 of each round, once each
}

TEST_F(AgentFixture, TenNewestJobsAreKept) {
  hub.setPrinter(kZebra);
  for (int i = 1; i <= 11; ++i) hub.queueJob({i, "zpl", "^XA^XZ", kZebra});
  pairInFile();
  startAgent();
  ASSERT_EQ(hub.waitForResults(11, 20s).size(), 11u);
  const auto jobs = agent->Status().Jobs;
  ASSERT_EQ(jobs.size(), 10u);
  for (std::size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(jobs[i].ID, 11 - static_cast<int>(i));
}

// A refused token anywhere unpairs with the note and keeps the address.
class RefusedToken : public AgentFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedToken, Unpairs) {
  hub.injectFault(GetParam(), SimFault::unauthorized());
  hub.queueJob({9, "zpl", "^XA^XZ", kZebra});
  pairInFile();
  startAgent();
  // The settings are saved before the note is set: wait for the note.
  ASSERT_TRUE(eventually([&] { return agent->Status().UnpairedNote == kRefusedTokenNote; }));
  const ordered_json st = toJSON(agent->Status());
  EXPECT_EQ(st["paired"], false);
  EXPECT_EQ(st["base_url"], hub.baseURL());
  EXPECT_EQ(st["connected"], false);
  EXPECT_EQ(st["printer"], nullptr);
  const Config saved = decodeConfig(readFile(store->path()).value()).value();
  EXPECT_EQ(saved.BaseURL, hub.baseURL());
  EXPECT_TRUE(saved.Token.empty());
  EXPECT_EQ(saved.AgentID, 0);
  // The log line follows the state change; wait for it rather than race it.
  EXPECT_TRUE(eventually([&] {
    return log().find(std::string("unpaired: ") + kRefusedTokenNote) != std::string::npos;
  }));
}

INSTANTIATE_TEST_SUITE_P(Anywhere, RefusedToken,
                         ::testing::Values("/api/print-agent/hello", "/api/print-agent/jobs",
                                           "/api/print-agent/jobs/9"));

TEST_F(AgentFixture, PairingAgainEndsTheOldSessionAtOnce) {
  hub.addPairingCode("NEWCODE", "token-2", 8);
  pairInFile();
  startAgent();
  // After its hello the first session sits in its long poll, which the hub
  // holds for 25 seconds.
  ASSERT_EQ(hub.waitForHellos(1, 20s).size(), 1u);
  std::this_thread::sleep_for(300ms);
  auto [ctx, cancel] = Context::withTimeout(Context::background(), 30s);
  ASSERT_TRUE(agent->Pair(ctx, hub.baseURL(), "new-code"));
  // The new session says hello with the new token well before the old poll
  // would have ended by itself.
  const auto start = Clock::now();
  ASSERT_TRUE(eventually([&] {
    for (const auto& h : hub.hellos())
      if (h.token == "token-2") return true;
    return false;
  }));
  EXPECT_LT(Clock::now() - start, 20s);
  const Status st = agent->Status();
  EXPECT_EQ(st.ShopName, "Navo Test Shop");
  EXPECT_TRUE(st.Jobs.empty());
  EXPECT_TRUE(st.UnpairedNote.empty());
  EXPECT_EQ(store->Get().Token, "token-2");
}

// A refusal that the old session heard just before a new pairing was saved
// reaches handleErr after it: it must not unpair the new pairing, nor mark
// its link down; the current session's refusal still unpairs.
TEST_F(AgentFixture, AnEndedSessionsRefusalNeverUnpairs) {
  hub.addPairingCode("NEWCODE", "token-2", 8);
  pairInFile();
  startAgent();
  ASSERT_EQ(hub.waitForHellos(1, 20s).size(), 1u);
  const client old(hub.baseURL(), "token-1", nullptr);
  auto [ctx, cancel] = Context::withTimeout(Context::background(), 30s);
  ASSERT_TRUE(agent->Pair(ctx, hub.baseURL(), "NEWCODE"));
  EXPECT_TRUE(agent->handleErr(errNoLongerPaired(), old));
  EXPECT_TRUE(agent->handleErr(Error("connection reset"), old));
  EXPECT_EQ(store->Get().Token, "token-2");
  Status st = agent->Status();
  EXPECT_TRUE(st.Paired);
  EXPECT_TRUE(st.UnpairedNote.empty());
  EXPECT_TRUE(st.LastError.empty());

  const client current(hub.baseURL(), "token-2", nullptr);
  EXPECT_TRUE(agent->handleErr(errNoLongerPaired(), current));
  EXPECT_FALSE(store->Get().Paired());
  EXPECT_EQ(agent->Status().UnpairedNote, kRefusedTokenNote);
}

TEST_F(AgentFixture, PairingFromUnpairedStartsASession) {
  startAgent();
  auto [ctx, cancel] = Context::withTimeout(Context::background(), 30s);
  // Too short a code never reaches Navo Hub.
  auto shortCode = agent->Pair(ctx, hub.baseURL(), "AB-12");
  ASSERT_FALSE(shortCode);
  EXPECT_EQ(shortCode.error().message(), "enter the pairing code shown in Navo Hub → Settings → Printers");
  // A refusal from Navo Hub changes nothing.
  auto refused = agent->Pair(ctx, hub.baseURL(), "WRONG1");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(store->Get().Paired());

  ASSERT_TRUE(agent->Pair(ctx, " " + hub.baseURL() + "/settings ", "abc-123"));
  auto hellos = hub.waitForHellos(1, 20s);
  ASSERT_EQ(hellos.size(), 1u);
  EXPECT_EQ(hellos[0].token, "token-1");
  EXPECT_EQ(hellos[0].printers.size(), 2u);
  const ordered_json st = toJSON(agent->Status());
  EXPECT_EQ(st["paired"], true);
  EXPECT_EQ(st["shop_name"], "Navo Test Shop");
  EXPECT_EQ(st["jobs"], ordered_json::array());
  EXPECT_FALSE(st.contains("last_error"));
  EXPECT_FALSE(st.contains("unpaired_note"));
  EXPECT_NE(log().find("paired with " + hub.baseURL() + " (Navo Test Shop) as agent 7"), std::string::npos);
}

TEST_F(AgentFixture, FailedPollsBackOffAndASuccessResets) {
  hub.injectFault("/api/print-agent/jobs", SimFault::serverErrorHtml(), 7);
  pairInFile();
  startAgent();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mu);
    return sleeps.size() == 7;
  }));
  // Give the eighth poll time to reach the hub and be held; the one after it
  // fails again.
  std::this_thread::sleep_for(300ms);
  hub.injectFault("/api/print-agent/jobs", SimFault::serverErrorHtml());
  hub.queueJob({1, "zpl", "^XA^XZ", kZebra});
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mu);
    return sleeps.size() == 8;
  }));
  std::vector<std::string> shown;
  {
    std::lock_guard lock(mu);
    for (auto d : sleeps) shown.push_back(formatDuration(d));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"1s", "2s", "4s", "8s", "16s", "30s", "30s", "1s"}));
  EXPECT_NE(log().find("polling for jobs: Navo Hub answered 500 (retry in 16s)"), std::string::npos);
  EXPECT_FALSE(agent->Status().Connected);
}

TEST_F(AgentFixture, PrinterChangesAndOutagesBringAHelloAtTheNextCheck) {
  checkPeriod = 50ms;
  pairInFile();
  startAgent();
  ASSERT_EQ(hub.waitForHellos(1, 20s).size(), 1u);
  {
    std::lock_guard lock(mu);
    localPrinters.push_back({"Zebra GK420", false});
  }
  auto hellos = hub.waitForHellos(2, 20s);
  ASSERT_EQ(hellos.size(), 2u);
  EXPECT_EQ(hellos[1].printers.size(), 3u);
  // A failed listing keeps the last list and is logged.
  {
    std::lock_guard lock(mu);
    listError = Error("spooler not running");
  }
  ASSERT_TRUE(eventually([&] { return log().find("listing printers: spooler not running") != std::string::npos; }));
  EXPECT_EQ(agent->Status().Printers.size(), 3u);

  // The same failure at every check is logged once (not even as a repeat
  // count, which the log would write before the next line); another one is
  // logged at once.
  const auto checksPass = [&](int n) {
    int until;
    {
      std::lock_guard lock(mu);
      until = listings + n;
    }
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(mu);
      return listings >= until;
    }));
  };
  checksPass(3);
  {
    std::lock_guard lock(mu);
    listError = Error("access denied");
  }
  ASSERT_TRUE(eventually([&] { return log().find("listing printers: access denied") != std::string::npos; }));
  const std::string text = log();
  const std::string line = "listing printers: spooler not running";
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << text;
  EXPECT_EQ(text.find("more like it"), std::string::npos) << text;
}

TEST_F(AgentFixture, UnpairKeepsAddressAndAlwaysSaves) {
  startAgent();
  agent->Unpair(kUserUnpairedNote);
  agent->Unpair(kUserUnpairedNote);
  EXPECT_EQ(readFile(store->path()).value(), "{}");
  EXPECT_EQ(agent->Status().UnpairedNote, kUserUnpairedNote);
}

}  // namespace
}  // namespace navo
